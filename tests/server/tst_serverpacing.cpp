// Pacing of each connection's input in a running room: a flooder's packets wait for their turn,
// in order and none lost, while the others are served at once; what waits stays in the socket.
#include "RoomFixture.h"

#include "ChatPacket.h"
#include "ServerCipher.h"
#include "SocketReactor.h"
#include "clsSerpent.h"

#include <QLineEdit>

#include <sys/socket.h>

using namespace ModServer;

namespace {
QByteArray ChatFrom(const QByteArray &Nickname, const QByteArray &Text)
{
    const QByteArray cipherText = Cipher().EncryptString(Text, "pw", false);
    return BuildChatPacket(Nickname, cipherText, NeedsEscape(cipherText));
}

// A room under Rule with the chat password set, a watcher "w" and a flooder "fl" joined.
// The rule is read as each packet comes, so setting it after the room is up is early enough.
struct PacedRoom : Room {
    explicit PacedRoom(const PacingRule &Rule)
    {
        Pacing = Rule;
        Console->txtPassword->setText("pw");
        Watcher = Join("w");
        Flooder = Join("fl");
    }
    bool Ready() const { return Watcher && Flooder; }

    std::unique_ptr<RawPeer> Watcher;
    std::unique_ptr<RawPeer> Flooder;
};
} // namespace

class TestServerPacing : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Pacing = PacingRule{}; }
    void flooderWaitsItsTurnOthersDoNot();
    void heldInputStaysInTheSocket();
    void nextConnectionOnTheSlotStartsAfresh();
};

void TestServerPacing::flooderWaitsItsTurnOthersDoNot()
{
    // Four short packets at once, then one every 150 ms.
    PacedRoom room(PacingRule{150, 64, 450});
    RawPeer *watcher = room.Watcher.get(), *flooder = room.Flooder.get();
    auto bob = room.Join("bob");
    QVERIFY(room.Ready() && bob);
    const qsizetype before = watcher->Received.size();

    QList<QByteArray> flood;
    QByteArray burst;
    for (int i = 0; i < 12; ++i) {
        flood << ChatFrom("fl", "flood " + QByteArray::number(i));
        burst += flood.last();
    }
    flooder->Send(burst);
    const QByteArray fromBob = ChatFrom("bob", "hello");
    bob->Send(fromBob);

    QTRY_VERIFY_WITH_TIMEOUT(watcher->Received.size() - before
                                 == burst.size() + fromBob.size(), 15000);
    const QByteArray relayed = watcher->Received.mid(before);
    // Every flood packet once, in order; Bob's message did not wait behind the last ones.
    QByteArray floodOnly = relayed;
    floodOnly.replace(fromBob, "");
    QCOMPARE(floodOnly, burst);
    QVERIFY2(relayed.indexOf(fromBob) < relayed.indexOf(flood.last()), relayed.constData());
    QTRY_VERIFY(room.Transcript().endsWith("fl: flood 11\n"));
}

void TestServerPacing::heldInputStaysInTheSocket()
{
    PacedRoom room(PacingRule{600000, 64, 0}); // the join, then nothing for ten minutes
    RawPeer *watcher = room.Watcher.get(), *flooder = room.Flooder.get();
    QVERIFY(room.Ready());
    const int index = SlotOf("fl");
    QVERIFY(index > 0);
    Winsock *element = room.Console->sckServer->Element(index);

    const QByteArray one = ChatFrom("fl", "x");
    const QByteArray lots = one.repeated(16 * 1024 * 1024 / one.size());
    flooder->Send(lots);
    // The server stops reading once its socket holds its limit; the kernel holds back the rest.
    QTRY_VERIFY_WITH_TIMEOUT(element->BytesReceived() >= Winsock::INPUT_HIGH_WATER, 15000);
    QTest::qWait(200);
    QVERIFY(element->BytesReceived() <= Winsock::INPUT_HIGH_WATER + Winsock::READ_BUDGET);
    QVERIFY(flooder->Socket.bytesToWrite() > 0);
    const ClientSession *session = LiveSession(index);
    QVERIFY(session && session->Held);
    qsizetype pendingBytes = 0;
    for (const QByteArray &packet : session->Buffer.Pending)
        pendingBytes += packet.size() + 1;
    QVERIFY(pendingBytes <= INPUT_PIECE);
    QVERIFY(!watcher->Received.contains(one));

    // The others are served meanwhile, and the flooder's leave is handled as any.
    auto bob = room.Join("bob");
    QVERIFY(bob);
    // A reset, since a close would wait in the kernel behind the flooder's unread data.
    const linger reset{1, 0};
    setsockopt(int(flooder->Socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
               sizeof reset);
    flooder->Socket.abort();
    QTRY_VERIFY(watcher->Received.endsWith(BuildPacket(CMD_LEA, {"fl"})));
    QVERIFY(!watcher->Received.contains(one));
}

void TestServerPacing::nextConnectionOnTheSlotStartsAfresh()
{
    PacedRoom room(PacingRule{300, 64, 0}); // one packet, then one every 300 ms
    RawPeer *watcher = room.Watcher.get(), *flooder = room.Flooder.get();
    QVERIFY(room.Ready());
    const int index = SlotOf("fl");
    const QByteArray a = ChatFrom("fl", "a"), b = ChatFrom("fl", "b");
    flooder->Send(a + b);
    QTRY_VERIFY(watcher->Received.contains(a));
    QTRY_VERIFY(LiveSession(index) && LiveSession(index)->Held); // b waits its turn
    flooder->Socket.abort();
    QTRY_VERIFY(watcher->Received.endsWith(BuildPacket(CMD_LEA, {"fl"})));

    auto next = room.Join("nx");
    QVERIFY(next);
    QCOMPARE(SlotOf("nx"), index);
    QVERIFY(!LiveSession(index)->Held);
    QTest::qWait(400); // past the turn the old connection was waiting for
    QVERIFY(!watcher->Received.contains(b));
    QCOMPARE(watcher->Received.count(a), 1);
    QVERIFY(LiveSession(index)->Buffer.Pending.isEmpty());
}

QTEST_MAIN(TestServerPacing)
#include "tst_serverpacing.moc"
