// The room seen from its clients' side: raw peers on loopback write and read exact bytes.
#include "RoomFixture.h"

#include "ChatPacket.h"
#include "ServerCipher.h"
#include "clsSerpent.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ModServer;

namespace {
// Shorthand for BuildPacket, so that each expected byte string reads as a command followed by its
// fields.
QByteArray P(const char *Command, QList<QByteArray> Fields)
{
    return BuildPacket(Command, Fields);
}
// A text whose ciphertext under Key holds a byte that the plain chat packet cannot carry.
QByteArray TextNeedingEscape(const QByteArray &Key)
{
    // Tries "message 0", "message 1" and so on in a fixed order, so every run picks the same text;
    // the loop has no bound and returns the first text whose ciphertext needs escaping.
    for (int i = 0;; ++i) {
        const QByteArray text = "message " + QByteArray::number(i);
        if (NeedsEscape(Cipher().EncryptString(text, Key, false)))
            return text;
    }
}
// The match is exact, so the name must appear in the console list just as given; on failure
// QVERIFY returns from this helper only, and the failure is still recorded for the running test.
void SelectUser(frmChat &Console, const QString &Name)
{
    const auto items = Console.lstUsers->findItems(Name, Qt::MatchExactly);
    QVERIFY(!items.isEmpty());
    Console.lstUsers->setCurrentItem(items.first());
}
} // namespace

// Each slot builds its own Room and talks to it through raw peers, comparing whole byte strings
// rather than parsed packets.
class TestServerRoom : public QObject {
    Q_OBJECT
private slots:
    void startLineAndOperatorListed();
    void joinGoesToEveryoneListToJoinerOnly();
    void secondConKeepsOldName();
    void emptyNickname();
    void memberTakesOperatorsNameInOtherCase();
    void twoConnectionsUnderOneName();
    void chatRelayedByteForByte_data();
    void chatRelayedByteForByte();
    void chatFromWrongSenderDropped_data();
    void chatFromWrongSenderDropped();
    void malformedEscapeDroppedWhole();
    void closeBeforeCon();
    void slotsAreReused();
    void notices_data();
    void notices();
    void bootedClientThatStaysIsClosed();
    void operatorMessage();
    void operatorBlankMessageNotSent();
    void unfinishedPacketOverLimitCloses();
    void clientThatDoesNotReadIsClosed();
    void listenFailureStartsNothing();
};

void TestServerRoom::startLineAndOperatorListed()
{
    Room room;
    QVERIFY(room.Console);
    // Only the start and the end of the first line are compared; the part in between is not
    // checked.
    QVERIFY(room.Transcript().startsWith("> Server started on local IP ("));
    QVERIFY(room.Transcript().endsWith(":0).\n"));
    // Before anyone joins, the console list holds the operator's own name only.
    QCOMPARE(room.Users(), QStringList{"Server"});
    QCOMPARE(room.Console->windowTitle(), QStringLiteral("Rudurov Server : ONLINE"));
}

void TestServerRoom::joinGoesToEveryoneListToJoinerOnly()
{
    Room room;
    // A connection that never sends CON still receives every ENT broadcast, but it never gets an
    // LST and is never listed.
    auto idle = room.Connect(); // never sends CON
    QVERIFY(idle);
    QVERIFY(room.Transcript().contains("> 127.0.0.1 connected!\n"));
    auto ann = room.Join("ann");
    QVERIFY(ann);
    // The broadcast reaches idle asynchronously, hence the retrying compare, while ann's bytes on
    // the next line are compared at once.
    QTRY_COMPARE(idle->Received, P("ENT", {"ann"}));
    QCOMPARE(ann->Received, P("ENT", {"ann"}) + P("LST", {"Server\r\nann"}));
    QTRY_VERIFY(room.Transcript().contains("ann has joined the room.\n"));
    QCOMPARE(room.Users(), (QStringList{"Server", "ann"}));

    auto bob = room.Join("bob");
    QVERIFY(bob);
    // The list is sent only to the joiner: the operator first, then the joined names separated by
    // CRLF, here in order of joining.
    QCOMPARE(bob->Received, P("ENT", {"bob"}) + P("LST", {"Server\r\nann\r\nbob"}));
    // ann gets bob's ENT but no second LST.
    QTRY_COMPARE(ann->Received,
                 P("ENT", {"ann"}) + P("LST", {"Server\r\nann"}) + P("ENT", {"bob"}));
    QCOMPARE(idle->Received, P("ENT", {"ann"}) + P("ENT", {"bob"}));
}

void TestServerRoom::secondConKeepsOldName()
{
    Room room;
    auto peer = room.Join("ann");
    QVERIFY(peer);
    // A second CON on the same connection renames it in the list it is sent, yet the console list
    // keeps the old entry beside the new one.
    peer->Send(P("CON", {"anna"}));
    QTRY_VERIFY(peer->Received.endsWith(P("LST", {"Server\r\nanna"})));
    QCOMPARE(room.Users(), (QStringList{"Server", "ann", "anna"}));
}

void TestServerRoom::emptyNickname()
{
    Room room;
    auto blank = room.Join("");
    QVERIFY(blank);
    // The empty name is broadcast in ENT, but it is left out of LST, while the console list shows
    // an empty entry.
    QCOMPARE(blank->Received, P("ENT", {""}) + P("LST", {"Server"}));
    QCOMPARE(room.Users(), (QStringList{"", "Server"}));
    auto ann = room.Join("ann");
    QVERIFY(ann);
    // A later joiner's list leaves the empty name out as well.
    QVERIFY(ann->Received.endsWith(P("LST", {"Server\r\nann"})));
}

void TestServerRoom::memberTakesOperatorsNameInOtherCase()
{
    Room room;
    auto impostor = room.Join("server");
    QVERIFY(impostor);
    // Joining as "server" leaves only that entry in the console list, with no separate entry for
    // the operator's "Server".
    QCOMPARE(room.Users(), QStringList{"server"});
    impostor->Socket.disconnectFromHost();
    QTRY_VERIFY(room.Transcript().contains("server has left the room.\n"));
    // When the impostor leaves, its removal leaves the console list empty.
    QCOMPARE(room.Users(), QStringList{});
}

void TestServerRoom::twoConnectionsUnderOneName()
{
    Room room;
    auto first = room.Join("ann");
    auto second = room.Join("ann");
    QVERIFY(first && second);
    // Two connections with one name share a single console entry, while the list sent to the
    // second one names ann twice.
    QCOMPARE(room.Users(), (QStringList{"Server", "ann"}));
    QCOMPARE(second->Received, P("ENT", {"ann"}) + P("LST", {"Server\r\nann\r\nann"}));
    first->Socket.disconnectFromHost();
    // The first one's leave still reaches the second as an LEA for ann and removes the shared
    // entry.
    QTRY_VERIFY(second->Received.endsWith(P("LEA", {"ann"})));
    QTRY_COMPARE(room.Users(), QStringList{"Server"});
}

void TestServerRoom::chatRelayedByteForByte_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("line");
    const QByteArray key = "pw";
    // The ciphertext is made with the same key that the test sets in the console, so the console
    // can show the decrypted text.
    const QByteArray plain = Cipher().EncryptString("hello", key, false);
    QTest::newRow("MSG, field 3 included")
        << P("MSG", {"ann", plain, CHAT_TRAILER}) << "ann: hello";
    // A text whose ciphertext needs escaping, so that this row goes through the MSGE path.
    const QByteArray hard = TextNeedingEscape(key);
    QTest::newRow("MSGE shown decrypted")
        << BuildChatPacket("ann", Cipher().EncryptString(hard, key, false), true)
        << "ann: " + QString::fromLatin1(hard);
    QTest::newRow("MSGX shown as it came") << P("MSGX", {"ann", "raw text", "x"}) << "ann: raw text";
    // A fourth field does not stop the relay, and the shown line is the same as without it.
    QTest::newRow("further fields relayed too")
        << P("MSG", {"ann", plain, CHAT_TRAILER, "extra"}) << "ann: hello";
}

void TestServerRoom::chatRelayedByteForByte()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, line);
    Room room;
    // Without this password the console could not decrypt the MSG and MSGE rows.
    room.Console->txtPassword->setText("pw");
    auto idle = room.Connect();
    auto ann = room.Join("ann");
    auto bob = room.Join("bob");
    QVERIFY(idle && ann && bob);
    const QByteArray annBefore = ann->Received, bobBefore = bob->Received,
                     idleBefore = idle->Received;
    // The packet goes back to its sender and to the idle connection too, unchanged, so each peer's
    // bytes must grow by exactly the packet.
    ann->Send(packet);
    QTRY_COMPARE(bob->Received, bobBefore + packet);
    QTRY_COMPARE(ann->Received, annBefore + packet);
    QTRY_COMPARE(idle->Received, idleBefore + packet);
    QVERIFY2(room.Transcript().endsWith(line + "\n"), qPrintable(room.Transcript()));
}

void TestServerRoom::chatFromWrongSenderDropped_data()
{
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("another member's name") << true << P("MSG", {"bob", "0123456789abcdef", "x"});
    QTest::newRow("name in another case") << true << P("MSG", {"ANN", "0123456789abcdef", "x"});
    QTest::newRow("not joined, a name given") << false << P("MSG", {"ann", "0123456789abcdef", "x"});
    QTest::newRow("no field 2") << true << P("MSG", {"ann"});
    // The command and the name run together with no field separator, followed by "\x04".
    QTest::newRow("no separator at all") << true << QByteArray("MSGann\x04");
}

void TestServerRoom::chatFromWrongSenderDropped()
{
    QFETCH(bool, joined);
    QFETCH(QByteArray, packet);
    Room room;
    // Unjoined rows send from a connection that never sent CON; the trailing CON then makes it
    // join as "after".
    auto sender = joined ? room.Join("ann") : room.Connect();
    auto witness = room.Join("bob");
    QVERIFY(sender && witness);
    const QString transcript = room.Transcript();
    const QByteArray seen = witness->Received;
    sender->Send(packet + P("CON", {"after"}));
    // The CON that follows shows that the packet before it has been handled.
    QTRY_VERIFY(witness->Received.endsWith(P("ENT", {"after"})));
    // bob's bytes grow by the ENT alone and the transcript by the join line alone, so the chat
    // packet was neither relayed nor shown.
    QCOMPARE(witness->Received, seen + P("ENT", {"after"}));
    QCOMPARE(room.Transcript(), transcript + "after has joined the room.\n");
}

void TestServerRoom::malformedEscapeDroppedWhole()
{
    Room room;
    auto ann = room.Join("ann");
    auto bob = room.Join("bob");
    QVERIFY(ann && bob);
    const QByteArray seen = bob->Received;
    const QString transcript = room.Transcript();
    // Both MSGE packets carry a \x10 in a form the server rejects: one at the very end, one
    // followed by Z. The CON that follows, with ann's own name, re-broadcasts ENT and serves as
    // the marker.
    ann->Send(P("MSGE", {"ann", "abc\x10", "x"}) + P("MSGE", {"ann", "a\x10Zb", "x"}) +
              P("CON", {"ann"}));
    QTRY_VERIFY(bob->Received.endsWith(P("ENT", {"ann"})));
    QCOMPARE(bob->Received, seen + P("ENT", {"ann"}));
    QCOMPARE(room.Transcript(), transcript + "ann has joined the room.\n");
}

void TestServerRoom::closeBeforeCon()
{
    Room room;
    auto ann = room.Join("ann");
    auto idle = room.Connect();
    QVERIFY(ann && idle);
    idle->Socket.disconnectFromHost();
    // A connection that leaves without joining still causes an LEA with an empty name and a
    // transcript line that starts with the empty name.
    QTRY_VERIFY(ann->Received.endsWith(P("LEA", {""})));
    QVERIFY(room.Transcript().endsWith("\n has left the room.\n"));
    QCOMPARE(room.Users(), (QStringList{"Server", "ann"}));
}

void TestServerRoom::slotsAreReused()
{
    Room room;
    auto one = room.Connect();
    QVERIFY(one);
    QVERIFY(LiveSession(1));
    one->Socket.disconnectFromHost();
    // The server frees slot 1 only once it has seen the close, hence the retry.
    QTRY_VERIFY(!LiveSession(1));
    auto again = room.Connect();
    QVERIFY(again);
    QVERIFY(LiveSession(1));
    // The reused slot does not grow the array: UBound stays 1.
    QCOMPARE(room.Console->sckServer->UBound(), 1);

    auto two = room.Connect();
    auto three = room.Connect();
    QVERIFY(two && three);
    QVERIFY(LiveSession(2) && LiveSession(3));
    two->Socket.disconnectFromHost();
    QTRY_VERIFY(!LiveSession(2));
    // Of the free slots, 2 is the one taken; the array stays at 3.
    auto fresh = room.Connect();
    QVERIFY(fresh);
    QVERIFY(LiveSession(2));
    QCOMPARE(room.Console->sckServer->UBound(), 3);
}

void TestServerRoom::notices_data()
{
    QTest::addColumn<bool>("boot");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("boot, empty box") << true << "" << "User ann has been booted!";
    QTest::newRow("boot with text") << true << "go away" << "User ann has been booted!";
    QTest::newRow("warn with text") << false << "calm down" << "User ann has been warned!";
}

void TestServerRoom::notices()
{
    QFETCH(bool, boot);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Room room;
    auto idle = room.Connect();
    auto ann = room.Join("ann");
    QVERIFY(idle && ann);
    room.Console->txtMsg->setText(text);
    SelectUser(*room.Console, "ann");
    // The selected user is the target; the text box content becomes the notice's second field,
    // even when it is empty.
    boot ? room.Console->mnuBoot_Click() : room.Console->mnuWarn_Click();
    const QByteArray notice = P(boot ? "BOT" : "WAR", {"ann", text.toUtf8()});
    // The boot ends ann's connection: its LEA, written in the pass after the notice's, may come
    // in the same read.
    const QByteArray leave = boot ? P("LEA", {"ann"}) : QByteArray();
    // Either ending is accepted, because for a boot the LEA may already follow the notice.
    QTRY_VERIFY(idle->Received.endsWith(notice) || idle->Received.endsWith(notice + leave));
    // The target receives its own notice too.
    QTRY_VERIFY(ann->Received.contains(notice));
    QCOMPARE(room.Messages, QStringList{message});
    QCOMPARE(room.Console->txtMsg->text(), text); // neither read for anything else nor emptied
}

void TestServerRoom::bootedClientThatStaysIsClosed()
{
    Room room;
    auto ann = room.Join("ann");
    auto bob = room.Join("bob");
    QVERIFY(ann && bob);
    QSignalSpy closed(&ann->Socket, &QTcpSocket::disconnected);
    SelectUser(*room.Console, "ann");
    room.Console->mnuBoot_Click();
    QTRY_COMPARE(closed.count(), 1);
    // The notice arrives before the server closes the connection of a client that did not leave by
    // itself.
    QVERIFY(ann->Received.endsWith(P("BOT", {"ann", ""}))); // it got its notice first
    QTRY_VERIFY(bob->Received.endsWith(P("LEA", {"ann"})));
    // The boot leads to exactly one LEA and one leave line, even though the server both sends the
    // notice and closes the connection.
    QCOMPARE(bob->Received.count(P("LEA", {"ann"})), 1);
    QCOMPARE(room.Users(), (QStringList{"Server", "bob"}));
    QCOMPARE(room.Transcript().count("ann has left the room."), 1);
}

void TestServerRoom::operatorMessage()
{
    Room room;
    auto ann = room.Join("ann");
    QVERIFY(ann);
    room.Console->txtPassword->setText("pw");
    // The leading and trailing spaces are kept in what is sent and in what is shown.
    room.Console->txtMsg->setText("  hi there ");
    const QByteArray before = ann->Received;
    room.Console->cmdSend_Click();
    QTRY_VERIFY(ann->Received.size() > before.size());
    const QList<QByteArray> packets = ann->Packets();
    const auto chat = ReadChatPacket(packets.last());
    QVERIFY(chat);
    // The operator's packet has exactly three fields, with no trailer such as members send.
    QCOMPARE(SplitPacket(packets.last()).size(), 3); // command, nickname, ciphertext
    QCOMPARE(chat->Nickname, QByteArray("Server"));
    QCOMPARE(Cipher().DecryptString(*chat->CipherText, "pw", false),
             QByteArray("  hi there ").leftJustified(16, '\0'));
    QVERIFY(room.Transcript().endsWith("Server:   hi there \n"));
    QCOMPARE(room.Transcript().count("hi there"), 1);
    // Sending empties the text box, unlike boot and warn.
    QVERIFY(room.Console->txtMsg->text().isEmpty());
}

void TestServerRoom::operatorBlankMessageNotSent()
{
    Room room;
    auto ann = room.Join("ann");
    QVERIFY(ann);
    room.Console->txtMsg->setText("   ");
    const QString transcript = room.Transcript();
    // Text that is only spaces is not sent: the box keeps it and the transcript stays unchanged.
    room.Console->cmdSend_Click();
    QCOMPARE(room.Console->txtMsg->text(), QStringLiteral("   "));
    QCOMPARE(room.Transcript(), transcript);
}

void TestServerRoom::unfinishedPacketOverLimitCloses()
{
    Room room;
    auto flood = room.Join("flood");
    auto bob = room.Join("bob");
    QVERIFY(flood && bob);
    QSignalSpy closed(&flood->Socket, &QTcpSocket::disconnected);
    // A packet with no end, 1000 bytes past the limit on unfinished input, so the server must
    // close rather than keep buffering.
    flood->Send("MSG\x02" "flood\x02" + QByteArray(MAX_UNFINISHED_PACKET + 1000, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);
    QTRY_VERIFY(bob->Received.endsWith(P("LEA", {"flood"})));
}

void TestServerRoom::clientThatDoesNotReadIsClosed()
{
    // The talker sends far faster than the input pacing lets through; this is about the output.
    Pacing.PacketCostMs = 0;
    // The guard restores the default rule on every exit, including the early return of a failed
    // check.
    const auto restore = qScopeGuard([] { Pacing = PacingRule{}; });
    Room room;
    // A member that never reads, with a small receive buffer so that the output backs up fast.
    const int sleeper = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(sleeper, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(room.Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect to the room's port on loopback.
    QCOMPARE(::connect(sleeper, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray con = P("CON", {"sleeper"});
    QCOMPARE(::write(sleeper, con.constData(), size_t(con.size())), ssize_t(con.size()));
    // Waits for Server and sleeper to be listed, so sleeper has joined before the flood begins.
    QTRY_COMPARE(room.Users().size(), 2);

    auto talker = room.Join("talker");
    auto reader = room.Join("reader");
    QVERIFY(talker && reader);
    // Field 3 is relayed but neither decrypted nor shown, which keeps the console's work small.
    const QByteArray bulky = P("MSG", {"talker", "0123456789abcdef", QByteArray(64 * 1024, 'z')});
    // 300 packets of a little over 64 KiB each come to roughly 19.7 MB in all.
    const int count = 300; // about 19 MB, far past what the kernel buffers and the output cap hold
    for (int i = 0; i < count; ++i)
        talker->Send(bulky);
    // The server gives up on sleeper and closes it, which every member sees as an LEA.
    QTRY_VERIFY_WITH_TIMEOUT(reader->Received.contains(P("LEA", {"sleeper"})), 30000);
    // reader still gets every packet, so the member that does not read holds up nobody else.
    QTRY_COMPARE_WITH_TIMEOUT(reader->Received.count(bulky), count, 30000);
    // sleeper is gone from the list, while talker and reader remain.
    QTRY_COMPARE(room.Users(), (QStringList{"Server", "reader", "talker"}));
    ::close(sleeper);
}

void TestServerRoom::listenFailureStartsNothing()
{
    QTcpServer blocker;
    // Port 0 takes any free port; blocker keeps it bound, so the room cannot listen on it.
    QVERIFY(blocker.listen(QHostAddress::Any, 0));
    QString reason;
    QVERIFY(!ModChat::StartRoom(nullptr, "Server", blocker.serverPort(),
                                QString::number(blocker.serverPort()), &reason));
    // The failure reason is passed back through the last argument.
    QVERIFY2(reason.contains("in use"), qPrintable(reason));
    QVERIFY(!TheConsole.Window);
    // A failed start leaves neither a console window nor a server socket behind.
    QVERIFY(!TheConsole.sckServer);
}

QTEST_MAIN(TestServerRoom)
#include "tst_serverroom.moc"
