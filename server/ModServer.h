// The server's connection core: the table of accepted connections, the choice of a socket slot
// for a new one, the broadcast to all, and what happens when a connection comes, sends or goes.
#pragma once

#include "InputPace.h"
#include "PacketReader.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <vector>

class QLineEdit;
class QListWidget;
class QTextEdit;
class QWidget;
class WinsockArray;

namespace ModServer {

// Socket indexes are 16-bit and signed; the listener is 0, so a room holds at most 32766 clients.
inline constexpr int MAX_SOCKET_INDEX = 32766;
// A connection whose unfinished packet grows past this is closed: no packet is that long.
inline constexpr qsizetype MAX_UNFINISHED_PACKET = 1024 * 1024;
// A client that does not read is closed once this much waits to be sent to it.
inline constexpr qint64 MAX_QUEUED_OUTPUT = 4 * 1024 * 1024;
// Input is taken from a connection in pieces of at most this size, so that a connection whose
// packets wait for their turn holds no more than this in cut packets; the rest waits in the
// socket, and past the socket's own limit in the kernel, which then holds back the sender.
inline constexpr qint64 INPUT_PIECE = 64 * 1024;

struct ClientSession {
    QByteArray Nickname; // as announced with CON; empty until then
    QString RemoteIP;    // empty: no live connection on this slot
    PacketReader Buffer;
    InputPace Pace;
    bool Held = false; // its next packet waits for its turn under the pacing rule
    // Told apart from every connection before it on any slot, so that handling that was
    // interrupted by a close or a reuse of the slot can see that its connection is gone.
    quint64 Generation = 0;
};

// Indexed by socket index; element 0 is never used. Empty when it does not exist (never sized,
// or erased).
extern std::vector<ClientSession> SessionTable;

// How fast each connection's packets are handled.
extern PacingRule Pacing;

// The operator's nickname, set when listening starts.
extern QString ServerNickname;

// The console's controls the connection core works on. Set by the console when it is made;
// each goes null when its control is destroyed.
struct Console {
    QPointer<QWidget> Window;
    QPointer<WinsockArray> sckServer;
    QPointer<QTextEdit> rtbChat;
    QPointer<QListWidget> lstUsers;
    QPointer<QLineEdit> txtPassword;
};
extern Console TheConsole;

// The operator's nickname as it goes on the wire.
QByteArray ServerNicknameBytes();

// What the choice of a slot needs to know of a socket array.
class SocketSlots {
public:
    virtual ~SocketSlots() = default;
    virtual int UBound() const = 0;
    virtual bool IsClosed(int Index) const = 0;
    virtual bool Create(int Index) = 0; // a new element is closed
};

// The first closed element from 1 up, else a new element past the highest, else 0 when the
// array is full.
int AllocateSocketSlot(SocketSlots &Slots);
// The same over the console's sockets.
int AllocateSocketSlot();

int SessionUpperBound();

// The record of a live connection on Index, or nullptr. Look it up again after anything that
// can let events run.
ClientSession *LiveSession(int Index);

// Queues the packet (PACKET_END included) on every connected socket in index order, then lets
// pending events run once. Connections that have not sent CON get it too.
void Broadcast(const QByteArray &Packet);

void CloseAllSockets();

// The listener's and the connections' events.
void HandleConnectionRequest(qintptr RequestID);
void HandleDataArrival(int Index);
// Hands the connection's waiting packets, then what waits in its socket, to the handlers, until
// the pacing rule holds it back; it goes on by itself once its turn comes.
void ServeInput(int Index);
// The peer closed, the connection broke, or the server ended it: the element is closed and,
// once per connection, everybody is told that its user left.
void HandleClose(int Index);

} // namespace ModServer
