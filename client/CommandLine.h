// The client's command line: it can fill the connect window and press its Connect button, so that
// a launcher or a log-in script brings a member into a room without anybody at the keyboard.
#pragma once

#include "CommandLineEnding.h"

#include <QString>
#include <QStringList>

#include <optional>

class frmConnect;

struct ClientCommandLine : CommandLineEnding {
    std::optional<QString> Server;   // into txtServer, as given
    std::optional<QString> Port;     // into txtPort, as given: the window's own checks judge it
    std::optional<QString> Nickname; // into txtNickname, as given
    bool Connect = false;            // press Connect once the boxes are filled
};

// Arguments as QCoreApplication::arguments() gives them, the program's name first.
ClientCommandLine ParseClientCommandLine(const QStringList &Arguments);

// Fills the window's boxes, shows it and, when asked, presses Connect. A value that the window
// refuses gets the window's own message box, and the window stays open as after a click.
void ApplyClientCommandLine(frmConnect &Window, const ClientCommandLine &Line);
