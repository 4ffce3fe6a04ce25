// The server's receive path from raw bytes to handled packets, without sockets: bytes for three
// connections are fed the way DataArrival feeds them, and at the yields of the cipher and the
// broadcast more data, closes and new connections on the freed slots arrive, nested.
//
// Input: a list of steps, each one byte (connection and kind) and, for data, a length byte and the
// bytes. Checks: every connection's packets are handled once, in order, and exactly the ones that
// its bytes hold; what is left in its buffer is its unfinished tail; no packet of a closed
// connection is handled as its successor's; a join records the nickname it announced; a chat
// packet that does not carry the sender's own nickname shows nothing.
#include "FuzzSupport.h"

#include "ChatPacket.h"
#include "ModProtocol.h"
#include "ModServer.h"
#include "Protocol.h"
#include "PumpEvents.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTextCursor>
#include <QTextEdit>

#include <deque>
#include <map>

using namespace ModServer;

namespace {

constexpr int CONNECTIONS = 3;

struct Connection {
    QByteArray Fed;
    QList<QByteArray> Handled;
};
std::map<quint64, Connection> Connections; // by generation
quint64 LastGeneration = 1ull << 40;       // far from any the server hands out itself

struct Step {
    enum Kind { Data, CloseAndReopen } kind;
    int Slot;
    QByteArray Bytes;
};
std::deque<Step> AtNextYield;

QTextEdit *Transcript;

void Open(int Slot)
{
    if (SessionUpperBound() < Slot)
        SessionTable.resize(std::size_t(Slot) + 1);
    ClientSession &session = SessionTable[std::size_t(Slot)];
    session.RemoteIP = QStringLiteral("127.0.0.1");
    session.Nickname.clear();
    session.Buffer.Reset();
    session.Generation = ++LastGeneration;
    Connections[session.Generation] = {};
}

void Handle(int Slot, quint64 Generation, const QByteArray &Packet)
{
    // FeedPackets looked the connection up again just before: it must be the one that sent.
    const ClientSession *session = LiveSession(Slot);
    FUZZ_CHECK(session && session->Generation == Generation);
    Connections[Generation].Handled << Packet;

    const QByteArray command = CommandOf(Packet);
    if (command == CMD_MSG) {
        const std::optional<ChatFields> chat = ReadChatPacket(Packet);
        const bool silent = !chat || chat->Nickname != session->Nickname || !chat->CipherText;
        const int before = Transcript->document()->characterCount();
        ModProtocol::HandleChatPacket(Slot, Packet);
        if (silent)
            FUZZ_CHECK(Transcript->document()->characterCount() == before);
    } else if (command == CMD_CON) {
        ModProtocol::HandleJoin(Slot, Packet);
        const ClientSession *after = LiveSession(Slot);
        if (HasFields(Packet) && after && after->Generation == Generation)
            FUZZ_CHECK(after->Nickname == SplitPacket(Packet).at(1));
    }
}

// What DataArrival does with the bytes it took, with the handled packets recorded.
void Deliver(int Slot, const QByteArray &Bytes)
{
    const ClientSession *session = LiveSession(Slot);
    if (!session)
        return; // closed and not yet reopened: no socket would deliver anything
    const quint64 generation = session->Generation;
    Connections[generation].Fed += Bytes;
    auto lookup = [Slot, generation]() -> PacketReader * {
        ClientSession *s = LiveSession(Slot);
        return s && s->Generation == generation ? &s->Buffer : nullptr;
    };
    FeedPackets(lookup, Bytes,
                [Slot, generation](const QByteArray &Packet) { Handle(Slot, generation, Packet); });
}

void Run(const Step &S)
{
    if (S.kind == Step::Data) {
        Deliver(S.Slot, S.Bytes);
    } else {
        HandleClose(S.Slot);
        Open(S.Slot);
    }
}

// The stream cut the way CutPackets is documented to cut it: complete pieces of four or more
// characters are packets, shorter ones are dropped, and the unfinished tail stays.
struct Expected {
    QList<QByteArray> Packets;
    qsizetype DroppedBytes = 0;
    QByteArray Tail;
};
Expected Cut(const QByteArray &Stream)
{
    Expected e;
    qsizetype from = 0;
    for (qsizetype at; (at = Stream.indexOf(PACKET_END, from)) >= 0; from = at + 1) {
        const QByteArray piece = Stream.mid(from, at - from);
        if (piece.size() >= 4)
            e.Packets << piece;
        else
            e.DroppedBytes += piece.size() + 1;
    }
    e.Tail = Stream.mid(from);
    return e;
}

void SetUp()
{
    EnsureApplication();
    // The console's controls without the console: the handlers reach them through TheConsole.
    // Read-only and without undo, as the console's own; it is kept from run to run (only what a
    // handler adds is checked), and emptied now and then so that it stays small.
    Transcript = new QTextEdit;
    Transcript->setReadOnly(true);
    Transcript->setUndoRedoEnabled(false);
    TheConsole.rtbChat = Transcript;
    TheConsole.lstUsers = new QListWidget;
    TheConsole.txtPassword = new QLineEdit(QStringLiteral("pw"));
    ServerNickname = QStringLiteral("Op");
    SetPumpHook([] {
        if (AtNextYield.empty())
            return;
        const Step step = AtNextYield.front();
        AtNextYield.pop_front();
        Run(step);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    static const bool ready = (SetUp(), true);
    (void)ready;

    static int runs = 0;
    if (++runs % 256 == 0)
        Transcript->clear();
    // One edit block for the whole run: the control lays the new lines out once at its end
    // instead of after every insert (that halved a run's cost). The text, and so every check on
    // it, is the same either way.
    QTextCursor editBlock(Transcript->document());
    editBlock.beginEditBlock();
    SessionTable.clear();
    Connections.clear();
    AtNextYield.clear();
    TheConsole.lstUsers->clear();
    for (int slot = 1; slot <= CONNECTIONS; ++slot)
        Open(slot);

    FuzzInput input(Data, Size);
    while (!input.AtEnd()) {
        const std::uint8_t head = input.Byte();
        const int slot = 1 + head % CONNECTIONS;
        const int kind = (head / CONNECTIONS) % 4;
        Step step{kind % 2 == 0 ? Step::Data : Step::CloseAndReopen, slot, {}};
        if (step.kind == Step::Data)
            step.Bytes = input.Bytes(input.Byte());
        if (kind < 2)
            Run(step);
        else
            AtNextYield.push_back(step); // runs inside whatever handler yields next
    }
    while (!AtNextYield.empty()) {
        const Step step = AtNextYield.front();
        AtNextYield.pop_front();
        Run(step);
    }

    editBlock.endEditBlock();

    for (const auto &[generation, connection] : Connections) {
        const Expected expected = Cut(connection.Fed);
        // Handling stops where the connection closed; up to there it is exact.
        FUZZ_CHECK(connection.Handled.size() <= expected.Packets.size());
        FUZZ_CHECK(expected.Packets.mid(0, connection.Handled.size()) == connection.Handled);
    }
    for (int slot = 1; slot <= CONNECTIONS; ++slot) {
        const ClientSession *session = LiveSession(slot);
        FUZZ_CHECK(session);
        const Connection &connection = Connections[session->Generation];
        const Expected expected = Cut(connection.Fed);
        FUZZ_CHECK(connection.Handled == expected.Packets);
        FUZZ_CHECK(session->Buffer.Buffer == expected.Tail);
        FUZZ_CHECK(session->Buffer.Pending.isEmpty() && !session->Buffer.Dispatching);
        qsizetype handledBytes = 0;
        for (const QByteArray &packet : connection.Handled)
            handledBytes += packet.size() + 1;
        FUZZ_CHECK(handledBytes + expected.DroppedBytes + session->Buffer.Buffer.size() ==
                   connection.Fed.size());
    }
    return 0;
}
