// The client program's one-of-a-kind state and its shutdown, and the texts and packets of a
// connection's life.
#include "ModClient.h"

#include "ChatPacket.h"
#include "ModGeneral.h"
#include "Protocol.h"
#include "WireText.h"
#include "Winsock.h"
#include "WinsockControl.h"
#include "clsSerpent.h"
#include "frmAbout.h"
#include "frmChat.h"
#include "frmConnect.h"

#include <QCoreApplication>
#include <QPointer>

namespace ModClient {

// Read at every call by the join packet, the send packet, the caption, NamesMe and the transcript
// helpers, so a new value applies from the next use.
QString MyNickname;

namespace {
QPointer<frmConnect> TheConnectWindow;
QPointer<clsSerpent> TheSerpent;
bool CloseProgramHasRun = false;
} // namespace

void Init()
{
    // The lambda reads MyNickname each time it is called, not once at Init.
    ModGeneral::SetLocalNicknameSource([] { return MyNickname; });
}

clsSerpent &Serpent()
{
    // The QPointer goes null if the cipher object is destroyed, and the next call then makes a new
    // one. Its parent is the application object, so it lives as long as that object.
    if (!TheSerpent)
        TheSerpent = new clsSerpent(QCoreApplication::instance());
    return *TheSerpent;
}

void SetConnectWindow(frmConnect *Window)
{
    TheConnectWindow = Window;
}

frmConnect *ConnectWindow()
{
    return TheConnectWindow;
}

void CloseProgram()
{
    // Closing either window can reach CloseProgram again through its close handler; those nested
    // calls return here.
    if (CloseProgramHasRun)
        return;
    CloseProgramHasRun = true;
    // Each step looks the windows up afresh: closing one may run handlers of the other.
    if (TheConnectWindow && TheConnectWindow->ChatWindow())
        TheConnectWindow->ChatWindow()->sckClient->Socket().Close();
    if (TheConnectWindow && TheConnectWindow->ChatWindow())
        TheConnectWindow->ChatWindow()->close();
    if (TheConnectWindow)
        TheConnectWindow->close();
}

bool ProgramClosing()
{
    return CloseProgramHasRun;
}

void ExitProgram()
{
    CloseAbout();
    // The chat window's own close handler calls CloseProgram, so closing it also runs the shutdown
    // path; quit then ends the event loop.
    if (TheConnectWindow)
        TheConnectWindow->close();
    if (TheConnectWindow && TheConnectWindow->ChatWindow())
        TheConnectWindow->ChatWindow()->close();
    QCoreApplication::quit();
}

void ResetCloseProgramGuard()
{
    CloseProgramHasRun = false;
}

QString ConnectingLine(const QString &Server, const QString &PortText)
{
    return QStringLiteral("> Connecting to ") + Server + QLatin1Char(':') + PortText +
           QStringLiteral("...");
}

QString ErrorLine(int Number, const QString &Description)
{
    QString line = QStringLiteral("> Error (") + QString::number(Number) + QStringLiteral("): ") +
                   Description;
    // Example: Number 10 and "Host not found" give "> Error (10): Host not found."; a description
    // already ending in "." gets no second one.
    if (!line.endsWith(QLatin1Char('.')))
        line += QLatin1Char('.');
    return line;
}

QString CaptionSuffix()
{
    return QStringLiteral(" connected as : ") + MyNickname;
}

QByteArray JoinPacket()
{
    // The encoded nickname is the packet's only field.
    return BuildPacket(CMD_CON, {EncodeUserText(MyNickname)});
}

QByteArray SendPacket(const QByteArray &CipherText)
{
    return BuildChatPacket(EncodeUserText(MyNickname), CipherText, true);
}

} // namespace ModClient
