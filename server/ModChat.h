// The server program's life: one shutdown per console, and the way back to the setup window.
#pragma once

#include <QString>

class QWidget;
class frmChat;

namespace ModChat {

// Guard of one shutdown: set by CloseProgram, cleared whenever a console is shown.
extern bool ShuttingDown;

// Listens on Port (0: any free port) and opens the console for the operator Nickname, with the
// operator in the user list and the start line (showing PortText) in the transcript. When the port
// cannot be opened nothing is started and the reason is given back.
frmChat *StartRoom(QWidget *SetupWindow, const QString &Nickname, quint16 Port,
                   const QString &PortText, QString *Reason);

// Closes every socket, the console and the setup window that started it, once.
void CloseProgram();

} // namespace ModChat
