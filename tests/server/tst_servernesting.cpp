// Events that arrive while a handler lets pending events run (the cipher between blocks, the
// broadcast after its sends): nothing lost, doubled or reordered, and no packet of an old
// connection handled as a new one's.
#include "RoomFixture.h"

#include "ChatPacket.h"
#include "PumpEvents.h"
#include "ServerCipher.h"
#include "clsSerpent.h"

#include <QLineEdit>
#include <QScopeGuard>

using namespace ModServer;

namespace {
// Pads Text with dots to 200 characters and encrypts it with pw, the password each test sets in
// txtPassword, so the server can decrypt it. The tests look for these exact bytes in what the
// peers receive.
QByteArray Chat(const QByteArray &Nickname, const QByteArray &Text)
{
    // A long text, so that its decryption yields many times.
    return BuildChatPacket(Nickname, Cipher().EncryptString(Text.leftJustified(200, '.'), "pw", false),
                           true);
}

// Runs Step once, at the first yield after it is armed (or after Skip more yields).
class YieldScript {
public:
    // The hook is installed at once but does nothing until Arm; yields before that are ignored and
    // do not count against Skip.
    explicit YieldScript(std::function<void()> Step, int Skip = 0)
        : m_step(std::move(Step)), m_skip(Skip)
    {
        SetPumpHook([this] {
            if (!m_armed || m_fired)
                return;
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            // Set before Step runs, because Step's waits let server handlers run and yield again;
            // the flag stops Step from running a second time inside itself.
            m_fired = true;
            m_step();
        });
    }
    // Clears the hook, so that later yields do not reach a script whose captured references are
    // gone.
    ~YieldScript() { SetPumpHook({}); }
    void Arm() { m_armed = true; }
    bool Fired() const { return m_fired; }

private:
    std::function<void()> m_step;
    int m_skip;
    bool m_armed = false;
    bool m_fired = false;
};
} // namespace

class TestServerNesting : public QObject {
    Q_OBJECT
private slots:
    void otherConnectionsMessageDuringABroadcast();
    void ownDataDuringADecryption();
    void closeDuringADecryption();
    void newConnectionOnTheSameSlotDuringADecryption();
    void joinerLeavesDuringItsOwnBroadcast();
    void reconnectDuringADecryption();
};

// Every member sees the two messages in the same order.
void TestServerNesting::otherConnectionsMessageDuringABroadcast()
{
    Room room;
    room.Console->txtPassword->setText("pw");
    auto ann = room.Join("ann");
    auto bob = room.Join("bob");
    auto eve = room.Join("eve");
    QVERIFY(ann && bob && eve);
    const QByteArray fromAnn = Chat("ann", "first"), fromBob = Chat("bob", "second");
    // Armed once ann's text is decrypted; the yield after its last block is skipped, so the
    // script runs at the yield after the relay's sends.
    YieldScript script(
        [&] {
            bob->Send(fromBob);
            QVERIFY(QTest::qWaitFor([&] { return room.Transcript().contains("bob: second"); },
                                    5000));
        },
        1);
    const QMetaObject::Connection arming =
        connect(&Cipher(), &clsSerpent::Progress, this, [&](qint16 percent) {
            if (percent == 100)
                script.Arm();
        });
    // Disconnects on every exit, including a failed check that returns early, so the lambda never
    // runs after its captures are gone.
    const auto disarm = qScopeGuard([&] { disconnect(arming); });
    ann->Send(fromAnn);
    QTRY_VERIFY(script.Fired());
    for (RawPeer *peer : {ann.get(), bob.get(), eve.get()}) {
        QTRY_VERIFY(peer->Received.contains(fromBob));
        // ann's message was still being relayed when bob's arrived, so ann's must come first at
        // every peer, and each message appears exactly once, neither lost nor sent twice.
        QVERIFY(peer->Received.indexOf(fromAnn) < peer->Received.indexOf(fromBob));
        QCOMPARE(peer->Received.count(fromAnn), 1);
        QCOMPARE(peer->Received.count(fromBob), 1);
    }
}

void TestServerNesting::ownDataDuringADecryption()
{
    Room room;
    room.Console->txtPassword->setText("pw");
    auto ann = room.Join("ann");
    auto bob = room.Join("bob");
    QVERIFY(ann && bob);
    const QByteArray one = Chat("ann", "one"), two = Chat("ann", "two"), three = Chat("ann", "three");
    // While one is still being decrypted, two and three arrive in a single write, behind a packet
    // that is only half handled.
    YieldScript script([&] {
        ann->Send(two + three);
        // They wait in the server's socket for the loop that is handling "one".
        Winsock *element = room.Console->sckServer->Element(SlotOf("ann"));
        QVERIFY(QTest::qWaitFor(
            [&] { return element->BytesReceived() == (two + three).size(); }, 5000));
    });
    script.Arm();
    ann->Send(one);
    // Waiting for three is enough: after it, each packet must appear once and in sending order,
    // both at bob and in the transcript.
    QTRY_VERIFY(bob->Received.contains(three));
    QCOMPARE(bob->Received.count(one), 1);
    QCOMPARE(bob->Received.count(two), 1);
    QVERIFY(bob->Received.indexOf(one) < bob->Received.indexOf(two));
    QVERIFY(bob->Received.indexOf(two) < bob->Received.indexOf(three));
    const QString t = room.Transcript();
    QVERIFY(t.indexOf("ann: one") < t.indexOf("ann: two") && t.indexOf("ann: two") < t.indexOf("ann: three"));
}

void TestServerNesting::closeDuringADecryption()
{
    Room room;
    room.Console->txtPassword->setText("pw");
    auto ann = room.Join("ann");
    auto bob = room.Join("bob");
    QVERIFY(ann && bob);
    const QByteArray last = Chat("ann", "last words");
    const int slot = SlotOf("ann");
    // ann's connection drops while her last packet is being decrypted; the wait holds the handler
    // until her session is gone, so the handler resumes for a connection that no longer exists.
    YieldScript script([&] {
        ann->Socket.disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return !LiveSession(slot); }, 5000));
    });
    script.Arm();
    ann->Send(last);
    // bob must get ann's leave as his last packet; after a short grace period, neither a relay of
    // her last words nor a transcript line may follow.
    QTRY_VERIFY(bob->Received.endsWith(BuildPacket(CMD_LEA, {"ann"})));
    QTest::qWait(50);
    QVERIFY(!bob->Received.contains(last));
    QVERIFY(!room.Transcript().contains("last words"));
    QCOMPARE(room.Users(), (QStringList{"Server", "bob"}));
}

void TestServerNesting::newConnectionOnTheSameSlotDuringADecryption()
{
    Room room;
    room.Console->txtPassword->setText("pw");
    auto ann = room.Join("ann");
    auto bob = room.Join("bob");
    QVERIFY(ann && bob);
    const int slot = SlotOf("ann");
    const QByteArray first = Chat("ann", "first"), second = Chat("ann", "second");
    std::unique_ptr<RawPeer> carl;
    const QByteArray fromCarl = Chat("carl", "hello");
    // During the decryption of first, ann leaves and carl must take the slot she freed; carl's
    // join and chat are relayed before the script returns, so the resumed handler holds bytes of
    // ann's old connection on carl's slot.
    YieldScript script([&] {
        ann->Socket.disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return !LiveSession(slot); }, 5000));
        carl = std::make_unique<RawPeer>();
        carl->Socket.connectToHost(QStringLiteral("127.0.0.1"), room.Port);
        QVERIFY(QTest::qWaitFor([&] { return LiveSession(slot) != nullptr; }, 5000));
        carl->Send(BuildPacket(CMD_CON, {"carl"}) + fromCarl);
        QVERIFY(QTest::qWaitFor([&] { return bob->Received.contains(fromCarl); }, 5000));
    });
    script.Arm();
    ann->Send(first + second);
    QTRY_VERIFY(script.Fired());
    QTest::qWait(50);
    // Neither of ann's packets may be relayed or shown, and carl's chat must appear exactly once.
    QVERIFY(!bob->Received.contains(first));
    QVERIFY(!bob->Received.contains(second));
    QCOMPARE(bob->Received.count(fromCarl), 1);
    QCOMPARE(SlotOf("carl"), slot);
    QVERIFY(!room.Transcript().contains("ann: "));
    QCOMPARE(room.Transcript().count("carl: hello"), 1);
    QCOMPARE(room.Users(), (QStringList{"Server", "bob", "carl"}));
}

void TestServerNesting::joinerLeavesDuringItsOwnBroadcast()
{
    Room room;
    auto bob = room.Join("bob");
    auto ann = room.Connect();
    QVERIFY(bob && ann);
    // ann leaves while the server is still announcing her entry; a count of 1 means only bob is
    // left.
    YieldScript script([&] {
        ann->Socket.disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return Room::Live() == 1; }, 5000));
    });
    script.Arm();
    ann->Send(BuildPacket(CMD_CON, {"ann"}));
    QTRY_VERIFY(bob->Received.endsWith(BuildPacket(CMD_LEA, {"ann"})));
    // bob must still get ann's entry, with her leave as his last packet, and the user list and
    // transcript must show that she is gone.
    QVERIFY(bob->Received.contains(BuildPacket(CMD_ENT, {"ann"})));
    QCOMPARE(room.Users(), (QStringList{"Server", "bob"}));
    QVERIFY(room.Transcript().endsWith("ann has left the room.\n"));
}

void TestServerNesting::reconnectDuringADecryption()
{
    Room room;
    room.Console->txtPassword->setText("pw");
    auto ann = room.Join("ann");
    QVERIFY(ann);
    QPointer<frmChat> console = room.Console;
    // Reconnect is pressed while a decryption is under way; the console must close and every
    // session record must go, leaving the upper bound at 0.
    YieldScript script([&] { console->mnuReconnect_Click(); });
    script.Arm();
    ann->Send(Chat("ann", "in flight"));
    QTRY_VERIFY(script.Fired());
    QTRY_VERIFY(!console);
    QCOMPARE(SessionUpperBound(), 0);
    // Top-level windows left behind by the reconnect are scheduled for deletion, so they do not
    // stay on for the next test.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->deleteLater();
}

QTEST_MAIN(TestServerNesting)
#include "tst_servernesting.moc"
