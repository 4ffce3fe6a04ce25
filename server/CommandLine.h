// The server's command line: it can fill the setup window and press its Start button, so that a
// launcher, a log-in script or a benchmark starts a room without anybody at the keyboard.
#pragma once

#include "CommandLineEnding.h"

#include <QString>
#include <QStringList>

#include <optional>

class frmStart;

struct ServerCommandLine : CommandLineEnding {
    std::optional<QString> Nickname; // into txtNickname, as given
    std::optional<QString> Port;     // into txtPort, as given: the window's own checks judge it
    bool Start = false;              // press Start once the boxes are filled
};

// Arguments as QCoreApplication::arguments() gives them, the program's name first.
ServerCommandLine ParseServerCommandLine(const QStringList &Arguments);

// Fills the window's boxes, shows it and, when asked, presses Start. A value that the window
// refuses gets the window's own message box, and the window stays open as after a click.
void ApplyServerCommandLine(frmStart &Window, const ServerCommandLine &Line);

// main(): a fresh setup window with the command line applied.
void OpenSetupWindow(const ServerCommandLine &Line);
