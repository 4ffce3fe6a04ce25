/*
 * Keeps one ClientSession per socket slot beside the console's WinsockArray and carries each
 * connection from accept to leave. HandleConnectionRequest picks a slot with AllocateSocketSlot
 * and fills its record. HandleDataArrival and the Hold timer call ServeInput, which reads bounded
 * pieces, passes packets through the pacing rule and then to HandlePacket. HandleClose empties the
 * record and tells everybody. Broadcast lets events run, so any step after it may find its slot
 * closed or reused; each record's Generation comes from a counter that only grows, which lets
 * later code tell its own connection from a newer one on the same slot.
 */
#include "ModServer.h"

#include "ModGeneral.h"
#include "ModProtocol.h"
#include "Protocol.h"
#include "PumpEvents.h"
#include "Winsock.h"
#include "WinsockArray.h"
#include "WireText.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace ModServer {

std::vector<ClientSession> SessionTable;
PacingRule Pacing;
QString ServerNickname;
Console TheConsole;

namespace {
// Raised once per accepted connection, so the first gets 1 and no accepted record keeps the
// default 0.
quint64 LastGeneration = 0;

// Null once the console's socket array is gone, so callers check it.
Winsock *Element(int Index)
{
    return TheConsole.sckServer ? TheConsole.sckServer->Element(Index) : nullptr;
}

// One clock for every pacing time, started on the first call, so times count from about 0.
qint64 NowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// Any command other than CMD_MSG or CMD_CON is dropped here without an answer.
void HandlePacket(int Index, const QByteArray &Packet)
{
    const QByteArray command = CommandOf(Packet);
    if (command == CMD_MSG)
        ModProtocol::HandleChatPacket(Index, Packet);
    else if (command == CMD_CON)
        ModProtocol::HandleJoin(Index, Packet);
}

// Holds the connection until its turn comes, then serves it again if it is still the same one.
void Hold(int Index, ClientSession &Session)
{
    // Held makes ServeInput return at once, so none of this connection's packets are handled
    // before the timer fires.
    Session.Held = true;
    const quint64 generation = Session.Generation;
    // A ready time already past gives a wait of 0, and the timer still goes through the event
    // loop.
    const qint64 wait = std::max<qint64>(0, Session.Pace.ReadyAt(Pacing) - NowMs());
    // With sckServer as the context object, the callback is dropped if the socket array is
    // destroyed first.
    QTimer::singleShot(wait, TheConsole.sckServer, [Index, generation] {
        ClientSession *session = LiveSession(Index);
        // The slot closed, or a newer connection took it, while the timer ran.
        if (!session || session->Generation != generation)
            return;
        session->Held = false;
        ServeInput(Index);
    });
}
} // namespace

QByteArray ServerNicknameBytes()
{
    return EncodeUserText(ServerNickname);
}

int AllocateSocketSlot(SocketSlots &Slots)
{
    // Example: UBound 3 with element 2 closed gives 2, and with none closed it creates and gives
    // 4. An upper bound of 0 means only the listener exists, so slot 1 is made. 0 means failure
    // and is never a client slot, since the listener holds it.
    const int upper = Slots.UBound();
    if (upper == 0)
        return Slots.Create(1) ? 1 : 0;
    for (int i = 1; i <= upper; ++i) {
        if (Slots.IsClosed(i))
            return i;
    }
    if (upper + 1 <= MAX_SOCKET_INDEX && Slots.Create(upper + 1))
        return upper + 1;
    return 0;
}

int AllocateSocketSlot()
{
    // Adapts the console's WinsockArray to SocketSlots; an element that does not exist counts as
    // not closed.
    struct ConsoleSlots final : SocketSlots {
        WinsockArray &sck;
        explicit ConsoleSlots(WinsockArray &Array) : sck(Array) {}
        int UBound() const override { return sck.UBound(); }
        bool IsClosed(int Index) const override
        {
            const Winsock *element = sck.Element(Index);
            return element && element->State() == Winsock::Closed;
        }
        bool Create(int Index) override { return sck.Create(Index); }
    };
    if (!TheConsole.sckServer)
        return 0;
    ConsoleSlots consoleSlots(*TheConsole.sckServer);
    return AllocateSocketSlot(consoleSlots);
}

int SessionUpperBound()
{
    // Element 0 is unused, so a table of size 4 gives 3; an empty table gives 0, and LiveSession
    // then refuses every index.
    return SessionTable.empty() ? 0 : int(SessionTable.size()) - 1;
}

ClientSession *LiveSession(int Index)
{
    if (Index < 1 || Index > SessionUpperBound())
        return nullptr;
    ClientSession &session = SessionTable[std::size_t(Index)];
    // An empty RemoteIP marks a free slot, whatever else the record still holds.
    return session.RemoteIP.isEmpty() ? nullptr : &session;
}

void Broadcast(const QByteArray &Packet)
{
    if (WinsockArray *sck = TheConsole.sckServer) {
        const int upper = sck->UBound();
        for (int i = 1; i <= upper; ++i) {
            Winsock *element = sck->Element(i);
            if (element && element->State() == Winsock::Connected)
                element->SendData(Packet);
        }
    }
    // Events run here, so callers look up their session or window again afterwards.
    PumpEvents();
}

void CloseAllSockets()
{
    if (WinsockArray *sck = TheConsole.sckServer) {
        // The listener is closed before any client element is destroyed.
        sck->Element(0)->Close();
        const int upper = sck->UBound();
        for (int i = 1; i <= upper; ++i)
            sck->Destroy(i);
    }
    SessionTable.clear();
    SessionTable.shrink_to_fit();
}

void HandleConnectionRequest(qintptr RequestID)
{
    const int slot = AllocateSocketSlot();
    if (slot <= 0)
        return;
    Winsock *element = Element(slot);
    if (!element || !element->Accept(RequestID))
        return;
    element->SetMaxQueuedOutput(MAX_QUEUED_OUTPUT);
    // The table only grows here; a reused slot keeps its record, and the lines below overwrite all
    // six fields.
    if (SessionUpperBound() < slot)
        SessionTable.resize(std::size_t(slot) + 1);
    ClientSession &session = SessionTable[std::size_t(slot)];
    session.RemoteIP = element->RemoteHostIP();
    session.Nickname.clear();
    session.Buffer.Reset();
    session.Pace.Reset();
    session.Held = false;
    // A new generation makes any timer or loop left from the slot's last connection give up.
    session.Generation = ++LastGeneration;
    ModGeneral::AppendLine(TheConsole.rtbChat, COLOR_NAVY,
                           QStringLiteral("> ") + session.RemoteIP + QStringLiteral(" connected!"));
}

void HandleDataArrival(int Index)
{
    if (LiveSession(Index)) {
        ServeInput(Index);
        return;
    }
    // Nobody to hand it to: the connection's end is being handled.
    if (Winsock *element = Element(Index)) {
        QByteArray dropped;
        element->GetData(dropped);
    }
}

void ServeInput(int Index)
{
    const ClientSession *first = LiveSession(Index);
    if (!first)
        return;
    const quint64 generation = first->Generation;
    // Null once this connection is gone, even if another now lives on the same slot.
    auto lookup = [Index, generation]() -> PacketReader * {
        ClientSession *s = LiveSession(Index);
        return s && s->Generation == generation ? &s->Buffer : nullptr;
    };
    // When the pacing rule refuses a packet, the connection is held until its turn, and false
    // makes FeedPackets stop there.
    auto admit = [Index](const QByteArray &Packet) {
        ClientSession &session = SessionTable[std::size_t(Index)];
        if (session.Pace.Admit(Pacing, NowMs(), Packet.size()))
            return true;
        Hold(Index, session);
        return false;
    };
    // Each pass either goes on with packets left from before or takes at most INPUT_PIECE new
    // bytes from the socket.
    for (;;) {
        const PacketReader *reader = lookup();
        // A loop further up the stack that is handling this connection's packets comes back
        // for the rest itself.
        if (!reader || reader->Dispatching || SessionTable[std::size_t(Index)].Held)
            return;
        QByteArray piece;
        // Leftover packets are handled first, with an empty piece; the socket is read only when
        // none wait, and an empty socket ends the loop.
        if (reader->Pending.isEmpty()) {
            Winsock *element = Element(Index);
            if (!element || element->BytesReceived() == 0)
                return;
            element->GetData(piece, INPUT_PIECE);
        }
        FeedPackets(lookup, piece, admit, [Index](const QByteArray &Packet) {
            HandlePacket(Index, Packet);
        });
        const PacketReader *after = lookup();
        // A partial packet beyond MAX_UNFINISHED_PACKET closes the connection, which also ends
        // this loop.
        if (after && after->Buffer.size() > MAX_UNFINISHED_PACKET) {
            HandleClose(Index);
            return;
        }
    }
}

void HandleClose(int Index)
{
    if (Winsock *element = Element(Index))
        element->Close();
    ClientSession *session = LiveSession(Index);
    if (!session)
        return; // this connection's leave has been handled already
    // The record is emptied before anything can let events run, so that a new connection may
    // take the slot meanwhile and nothing of the old one is left in it.
    const QByteArray nickname = session->Nickname;
    session->Buffer.Reset();
    session->Held = false;
    session->RemoteIP.clear();
    session->Nickname.clear();

    // A connection that never sent CON is announced with an empty nickname.
    Broadcast(BuildPacket(CMD_LEA, {nickname}));
    // The wire form is decoded both for the transcript and for finding the user-list entry.
    const QString shown = DecodeWireText(nickname);
    ModGeneral::AppendPresenceLine(TheConsole.rtbChat, shown, false);
    ModGeneral::RemoveListEntry(TheConsole.lstUsers, shown, false);
}

} // namespace ModServer
