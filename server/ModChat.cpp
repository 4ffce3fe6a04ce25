#include "ModChat.h"

#include "ModGeneral.h"
#include "ModServer.h"
#include "Winsock.h"
#include "WinsockArray.h"
#include "frmChat.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

namespace ModChat {

bool ShuttingDown = false;

frmChat *StartRoom(QWidget *SetupWindow, const QString &Nickname, quint16 Port,
                   const QString &PortText, QString *Reason)
{
    // The console holds the listener, so it is made first, and thrown away again if the port
    // cannot be opened: nothing is left half-started.
    ModServer::CloseAllSockets();
    auto *console = new frmChat(SetupWindow);
    Winsock &listener = *console->sckServer->Element(0);
    listener.Close();
    listener.SetLocalPort(Port);
    if (!listener.Listen()) {
        if (Reason)
            *Reason = listener.LastErrorDescription();
        console->Discard();
        return nullptr;
    }
    ModServer::ServerNickname = Nickname;
    ShuttingDown = false;
    console->show();
    console->lstUsers->clear();
    console->lstUsers->addItem(Nickname);
    ModGeneral::AppendLine(console->rtbChat, COLOR_GREEN,
                           QStringLiteral("> Server started on local IP (") + listener.LocalIP() +
                               QLatin1Char(':') + PortText + QStringLiteral(")."));
    console->txtMsg->setFocus();
    return console;
}

void CloseProgram()
{
    if (ShuttingDown)
        return;
    ShuttingDown = true;
    ModServer::CloseAllSockets();
    ModServer::SessionTable.clear();
    // The console closes its setup window itself when it closes (frmChat::closeEvent).
    if (QWidget *console = ModServer::TheConsole.Window)
        console->close();
}

} // namespace ModChat
