// The client's command line: it can fill the connect window and press its Connect button, so that
// a launcher or a log-in script brings a member into a room without anybody at the keyboard.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class frmConnect;

struct ClientCommandLine {
    std::optional<QString> Server;   // into txtServer, as given
    std::optional<QString> Port;     // into txtPort, as given: the window's own checks judge it
    std::optional<QString> Nickname; // into txtNickname, as given
    bool Connect = false;            // press Connect once the boxes are filled

    // Set when the program is to end before any window opens: --help, or arguments that do not
    // parse. Output goes to stdout with ExitCode 0, to stderr otherwise.
    bool EndNow = false;
    int ExitCode = 0;
    QString Output;
};

// Arguments as QCoreApplication::arguments() gives them, the program's name first.
ClientCommandLine ParseClientCommandLine(const QStringList &Arguments);

// Fills the window's boxes, shows it and, when asked, presses Connect. A value that the window
// refuses gets the window's own message box, and the window stays open as after a click.
void ApplyClientCommandLine(frmConnect &Window, const ClientCommandLine &Line);

// main(): prints Output where it belongs and returns the exit code.
int EndWithCommandLine(const ClientCommandLine &Line);
