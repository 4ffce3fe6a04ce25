// What the client program holds once: the member's nickname, the cipher, and the program's
// shutdown; with the texts and packets of a connection's life, which need no window.
#pragma once

#include <QByteArray>
#include <QString>

class clsSerpent;
class frmConnect;

namespace ModClient {

// The nickname under which this client last started a connection; read at each use.
extern QString MyNickname;

// Ties the shared transcript helpers to MyNickname. Called once at start.
void Init();

// The program's one string cipher, made on first use and kept to the end.
clsSerpent &Serpent();

// The connect window that CloseProgram closes; set by the window itself.
void SetConnectWindow(frmConnect *Window);
frmConnect *ConnectWindow();

// Closes the chat window's socket, the chat window and then the connect window, the first time it
// is called; every later call returns at once. The program ends when no window is left.
void CloseProgram();
// Whether CloseProgram has run.
bool ProgramClosing();

// The Exit command: the About window, the connect window and the chat window are closed, in this
// order, and the event loop is told to end.
void ExitProgram();

// Tests only: forgets that CloseProgram has run, so that one test program can close several times.
void ResetCloseProgramGuard();

// Lines and packets of a connection.
inline constexpr char CONNECTED_LINE[] = "> Connected!";
inline constexpr char LOST_LINE[] =
    "> The connection to the server was lost! Press the [ESC] key to re-connect.";
inline constexpr char PRESS_ESC_LINE[] = "> Press the [ESC] key to re-connect.";
inline constexpr char NOT_CONNECTED_LINE[] = "> Not connected! Cannot send message.";
inline constexpr char DISCONNECTED_TEXT[] = "disconnected";

// The socket state that counts as connected; every other state counts as not connected.
inline constexpr int STATE_CONNECTED = 7;

// "> Connecting to server:port...", the port as it was typed.
QString ConnectingLine(const QString &Server, const QString &PortText);

// "> Error (number): description." with exactly one full stop at the end.
QString ErrorLine(int Number, const QString &Description);

// " connected as : " + MyNickname, added to the chat window's caption.
QString CaptionSuffix();

// "CON" + MyNickname: the announcement sent as soon as the connection is up.
QByteArray JoinPacket();

// The chat packet that carries CipherText under MyNickname, with the fixed third field; "MSGE"
// when the ciphertext holds a byte that the plain form cannot carry.
QByteArray SendPacket(const QByteArray &CipherText);

} // namespace ModClient
