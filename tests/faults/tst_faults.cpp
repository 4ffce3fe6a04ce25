// Faults with the real server as a separate process on loopback: the server killed under its
// members, a member's program killed, a member that stops reading, a storm of connections that
// come and go at once, and a server that runs out of descriptors.
#include "ChatPacket.h"
#include "ClientTestSupport.h"
#include "Protocol.h"
#include "RawMember.h"
#include "ServerProcess.h"
#include "Winsock.h"
#include "clsSerpent.h"

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Generous: the suite also runs under ASan on two busy cores.
constexpr int STEP_MS = 20000;

const QString LOST_LINE = QStringLiteral(
    "> The connection to the server was lost! Press the [ESC] key to re-connect.");

// The server closes a member once this much waits to be sent to it (ModServer's
// MAX_QUEUED_OUTPUT).
constexpr qint64 SERVER_OUTPUT_CAP = 4 * 1024 * 1024;

QString Names(const QList<QByteArray> &List)
{
    QStringList names;
    for (const QByteArray &name : List)
        names << QString::fromLatin1(name);
    return names.join(QLatin1Char(','));
}

// A user list as the room it shows: the operator first, then the members in name order. The
// server lists members by socket slot, and which slot a member gets depends on when the server
// saw earlier connections close.
template <typename NameList>
NameList Room(NameList List)
{
    if (List.size() > 1)
        std::sort(List.begin() + 1, List.end());
    return List;
}

// A socket of the test's own, closed with it.
struct TestSocket {
    int fd = -1;
    explicit TestSocket(int Value = -1) : fd(Value) {}
    ~TestSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TestSocket(const TestSocket &) = delete;
    TestSocket &operator=(const TestSocket &) = delete;
    TestSocket(TestSocket &&Other) noexcept : fd(Other.fd) { Other.fd = -1; }
    // Closes with a reset instead of the orderly close.
    void Abort()
    {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
        fd = -1;
    }
    void Close()
    {
        ::close(fd);
        fd = -1;
    }
};

bool SendAll(int Socket, const QByteArray &Bytes)
{
    return ::send(Socket, Bytes.constData(), size_t(Bytes.size()), MSG_NOSIGNAL) == Bytes.size();
}

// Big chat messages as a member's program makes them: encrypted under the empty password, which
// is what the console's password box holds, so that the console shows words. Each 16-byte block
// is encrypted on its own, so a message is its numbered first block followed by a filler that is
// encrypted once.
class BigMessages
{
public:
    explicit BigMessages(int Size)
    {
        QByteArray filler;
        while (filler.size() < Size - BLOCK)
            filler += "all work and no play makes a dull room ";
        filler.truncate(Size - BLOCK);
        m_filler = m_cipher.EncryptString(filler, {}, false);
    }

    QByteArray Packet(const QByteArray &Nickname, int Number)
    {
        const QByteArray header = "message " + QByteArray::number(Number).rightJustified(6, '0') +
                                  "  ";
        return BuildChatPacket(Nickname, m_cipher.EncryptString(header, {}, false) + m_filler,
                               true);
    }

private:
    static constexpr int BLOCK = 16;
    clsSerpent m_cipher;
    QByteArray m_filler;
};
} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void serverKilledUnderItsMembers();
    void memberProgramKilled();
    void memberThatStopsReading();
    void connectionStorm();
    void descriptorsExhausted();

private:
    std::unique_ptr<ServerProcess> NewServer() const
    {
        return std::make_unique<ServerProcess>(QStringLiteral(RUDUROV_SERVER_PROGRAM), m_operator);
    }

    QByteArray m_operator;
};

void TestFaults::initTestCase()
{
    ModClient::Init();
    // Told apart from a room that some other program might run on the same port.
    m_operator = "Olga" + QByteArray::number(QCoreApplication::applicationPid());
    // The storm holds a thousand sockets at once.
    rlimit files{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    files.rlim_cur = files.rlim_max;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
    QVERIFY2(files.rlim_cur >= 1200,
             qPrintable(QStringLiteral("the hard limit of open files (%1) is too low for the "
                                       "connection storm")
                            .arg(qulonglong(files.rlim_cur))));
}

// The server dies under a member's chat window: the window says the connection was lost and,
// once a server listens on the port again, Esc and Connect bring the member back into a room.
void TestFaults::serverKilledUnderItsMembers()
{
    auto server = NewServer();
    QVERIFY2(server->Start(), qPrintable(server->Failure()));
    const quint16 port = server->Port();

    RawMember bob("bob");
    QVERIFY2(bob.Join(port, STEP_MS), "bob did not get into the room");

    auto connectWindow = std::make_unique<frmConnect>();
    connectWindow->show();
    // Whatever happens below, the chat window goes the way of a member going back, so that the
    // windows are taken down in an order the client allows.
    const auto takeDown = qScopeGuard([&connectWindow] {
        EndClient(connectWindow);
        FlushDeletes();
    });
    frmChat *chat = StartClient(*connectWindow, QStringLiteral("127.0.0.1"),
                                QString::number(port), QStringLiteral("ann"));
    QVERIFY(chat);
    auto users = [&chat] {
        QStringList names;
        for (int i = 0; i < chat->lstUsers->count(); ++i)
            names << chat->lstUsers->item(i)->text();
        return names;
    };
    const QString olga = QString::fromLatin1(m_operator);
    QTRY_COMPARE_WITH_TIMEOUT(Room(users()), (QStringList{olga, "ann", "bob"}), STEP_MS);
    QVERIFY(bob.WaitToSee(CMD_ENT, "ann", STEP_MS));

    server->Kill();
    QTRY_VERIFY2_WITH_TIMEOUT(!Lines(chat->rtbChat).isEmpty() &&
                                  Lines(chat->rtbChat).last() == LOST_LINE,
                              qPrintable(Lines(chat->rtbChat).join(QStringLiteral(" / "))),
                              STEP_MS);
    QCOMPARE(chat->SocketState(), 0);
    // A lost connection leaves the list as it was.
    QCOMPARE(Room(users()), (QStringList{olga, "ann", "bob"}));
    QTRY_VERIFY_WITH_TIMEOUT(bob.IsClosed(), STEP_MS);

    // A server listens on the port again. The window does not reconnect by itself; Esc, taken
    // while the connection is down, leads back to the connect window with what was typed.
    QVERIFY2(server->StartOn(port), qPrintable(server->Failure()));
    QCOMPARE(Lines(chat->rtbChat).last(), LOST_LINE);
    QPointer<frmChat> lostWindow = chat;
    QTest::keyClick(chat->txtMsg, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(connectWindow->isVisible(), STEP_MS);
    FlushDeletes();
    QTRY_VERIFY_WITH_TIMEOUT(!lostWindow || !lostWindow->isVisible(), STEP_MS);
    QCOMPARE(connectWindow->txtPort->text(), QString::number(port));
    QCOMPARE(connectWindow->txtNickname->text(), QStringLiteral("ann"));

    QTest::mouseClick(connectWindow->cmdConnect, Qt::LeftButton);
    chat = connectWindow->ChatWindow();
    QVERIFY(chat);
    QVERIFY(chat != lostWindow);
    QTRY_COMPARE_WITH_TIMEOUT(users(), (QStringList{olga, "ann"}), STEP_MS);
    QCOMPARE(chat->SocketState(), ModClient::STATE_CONNECTED);
    const QStringList lines = Lines(chat->rtbChat);
    QVERIFY2(lines.contains(QStringLiteral("> Connected!")) &&
                 lines.contains(QStringLiteral("ann has joined the room.")),
             qPrintable(lines.join(QStringLiteral(" / "))));

    // The new room hears the member.
    RawMember cy("cy");
    QVERIFY2(cy.Join(port, STEP_MS), "cy did not get into the restarted room");
    QCOMPARE(Room(cy.UserList()), (QList<QByteArray>{m_operator, "ann", "cy"}));
}

// A member's program is killed: the room is told it left, and the next joiner's list is
// without it.
void TestFaults::memberProgramKilled()
{
    auto server = NewServer();
    QVERIFY2(server->Start(), qPrintable(server->Failure()));
    RawMember watcher("watcher");
    QVERIFY2(watcher.Join(server->Port(), STEP_MS), "the watcher did not get into the room");

    QProcess member;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    member.setProcessEnvironment(environment);
    member.setProcessChannelMode(QProcess::ForwardedChannels);
    member.start(QStringLiteral(RUDUROV_CLIENT_PROGRAM),
                 {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                  QString::number(server->Port()), QStringLiteral("--nickname"),
                  QStringLiteral("cy"), QStringLiteral("--connect")});
    QVERIFY2(member.waitForStarted(STEP_MS), qPrintable(member.errorString()));
    QVERIFY2(watcher.WaitToSee(CMD_ENT, "cy", STEP_MS),
             qPrintable("the client program never joined: " + watcher.Recent()));

    ::kill(pid_t(member.processId()), SIGKILL);
    QVERIFY(member.waitForFinished(STEP_MS));
    QCOMPARE(member.exitStatus(), QProcess::CrashExit);

    QVERIFY2(watcher.WaitToSee(CMD_LEA, "cy", STEP_MS),
             qPrintable("no leave for the killed member: " + watcher.Recent()));
    QCOMPARE(watcher.Count(CMD_LEA, "cy"), 1);
    RawMember late("late");
    QVERIFY2(late.Join(server->Port(), STEP_MS), "a later member did not get into the room");
    QCOMPARE(Room(late.UserList()), (QList<QByteArray>{m_operator, "late", "watcher"}));
    QVERIFY2(server->IsRunning(), qPrintable(server->Describe()));
}

// A member that never reads is put out once the server holds more than its cap for it; the room
// is told it left, and a member that reads gets every message, each publisher's in its order,
// none lost, in the same order as the publishers see their own come back.
void TestFaults::memberThatStopsReading()
{
    auto server = NewServer();
    QVERIFY2(server->Start(), qPrintable(server->Failure()));
    const quint16 port = server->Port();
    RawMember reader("reader");
    QVERIFY2(reader.Join(port, STEP_MS), "the reader did not get into the room");
    // Several publishers, so that the cap is reached soon even where the server paces what it
    // takes from each connection.
    constexpr int PUBLISHERS = 16;
    std::vector<std::unique_ptr<RawMember>> publishers;
    for (int i = 0; i < PUBLISHERS; ++i) {
        publishers.push_back(std::make_unique<RawMember>("pub" + QByteArray::number(i)));
        QVERIFY2(publishers.back()->Join(port, STEP_MS),
                 qPrintable(publishers.back()->Nickname() + " did not get into the room"));
    }

    // The non-reader's receive window stays small, so that what the server sends it piles up
    // in the server rather than in the kernel.
    TestSocket sloth(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    QVERIFY(sloth.fd >= 0);
    const int small = 4096;
    QVERIFY(setsockopt(sloth.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0);
    const sockaddr_in address = Loopback(port);
    QVERIFY(::connect(sloth.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(SendAll(sloth.fd, BuildPacket(CMD_CON, {"sloth"})));
    QVERIFY2(reader.WaitToSee(CMD_ENT, "sloth", STEP_MS), qPrintable(reader.Recent()));

    // Each publisher keeps one message on its way, sending the next when its last has come back,
    // until the room hears that the non-reader is gone (bounded, in case it never does). So the
    // server never has much to catch up on, whether it takes each connection's input at once
    // or paced.
    constexpr int MESSAGE_BYTES = 256 * 1024;
    constexpr int ON_ITS_WAY = 1;
    constexpr qint64 PUBLISH_LIMIT = 8 * SERVER_OUTPUT_CAP;
    BigMessages bigMessages(MESSAGE_BYTES);
    std::vector<QList<QByteArray>> published(PUBLISHERS);
    int messages = 0;
    qint64 publishedBytes = 0;
    qint64 publishedWhenClosed = -1;
    const bool closed = QTest::qWaitFor([&] {
        if (reader.Saw(CMD_LEA, "sloth")) {
            publishedWhenClosed = publishedBytes;
            return true;
        }
        for (int i = 0; i < PUBLISHERS && publishedBytes < PUBLISH_LIMIT; ++i) {
            RawMember &publisher = *publishers[size_t(i)];
            QList<QByteArray> &sent = published[size_t(i)];
            if (sent.size() - publisher.Count(CMD_MSG, publisher.Nickname()) >= ON_ITS_WAY)
                continue;
            const QByteArray packet = bigMessages.Packet(publisher.Nickname(), messages++);
            publisher.Send(packet);
            sent << packet.chopped(1); // received without its PACKET_END
            publishedBytes += packet.size();
        }
        return false;
    }, 60000);
    QVERIFY2(closed, qPrintable(QStringLiteral("the non-reader was not closed after %1 bytes were "
                                               "published; the reader got %2")
                                    .arg(publishedBytes)
                                    .arg(reader.BytesReceived())));
    // Not closed for less than the cap: everything published before the close was meant for it.
    QVERIFY2(publishedWhenClosed > SERVER_OUTPUT_CAP,
             qPrintable(QStringLiteral("closed after only %1 bytes").arg(publishedWhenClosed)));
    QCOMPARE(reader.Count(CMD_LEA, "sloth"), 1);

    // The non-reader's connection has ended on the server's side.
    pollfd p{sloth.fd, POLLRDHUP, 0};
    QTRY_VERIFY_WITH_TIMEOUT(::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)),
                             STEP_MS);

    QTRY_VERIFY2_WITH_TIMEOUT(reader.ChatPackets().size() >= messages,
                              qPrintable(QStringLiteral("the reader got %1 of %2 messages")
                                             .arg(reader.ChatPackets().size())
                                             .arg(messages)),
                              60000);
    const QList<QByteArray> received = reader.ChatPackets();
    QCOMPARE(received.size(), messages);
    for (int i = 0; i < PUBLISHERS; ++i) {
        QList<QByteArray> fromThisOne;
        for (const QByteArray &packet : received)
            if (RawMember::Field1(packet) == publishers[size_t(i)]->Nickname())
                fromThisOne << packet;
        const QList<QByteArray> &sent = published[size_t(i)];
        QCOMPARE(fromThisOne.size(), sent.size());
        for (qsizetype k = 0; k < sent.size(); ++k)
            QVERIFY2(fromThisOne.at(k) == sent.at(k),
                     qPrintable(QStringLiteral("message %1 of %2 differs: %3")
                                    .arg(k)
                                    .arg(QString::fromLatin1(publishers[size_t(i)]->Nickname()),
                                         QString::fromLatin1(fromThisOne.at(k).left(40)))));
    }
    for (const auto &publisher : publishers) {
        QTRY_COMPARE_WITH_TIMEOUT(publisher->ChatPackets().size(), messages, 60000);
        QVERIFY2(publisher->ChatPackets() == received,
                 qPrintable(publisher->Nickname() + " saw the messages in another order"));
        QVERIFY(!publisher->IsClosed());
    }
    QVERIFY(!reader.IsClosed());
    QVERIFY2(server->IsRunning(), qPrintable(server->Describe()));
}

// A thousand connections come at once, some join, some send half a packet, some nothing, and all
// go at once, half of them with a reset. The room is left with exactly the members still there.
void TestFaults::connectionStorm()
{
    auto server = NewServer();
    QVERIFY2(server->Start(), qPrintable(server->Failure()));
    const quint16 port = server->Port();
    RawMember watcher("watcher");
    QVERIFY2(watcher.Join(port, STEP_MS), "the watcher did not get into the room");
    RawMember stay("stay");
    QVERIFY2(stay.Join(port, STEP_MS), "stay did not get into the room");

    constexpr int STORM = 1000;
    auto stormName = [](int i) { return "storm" + QByteArray::number(i); };
    std::vector<TestSocket> storm;
    storm.reserve(STORM);
    const sockaddr_in address = Loopback(port);
    for (int i = 0; i < STORM; ++i) {
        TestSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        QVERIFY2(s.fd >= 0, qPrintable(QStringLiteral("socket %1: %2").arg(i).arg(errno)));
        const int r = ::connect(s.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        QVERIFY2(r == 0 || errno == EINPROGRESS,
                 qPrintable(QStringLiteral("connect %1: %2").arg(i).arg(strerror(errno))));
        storm.push_back(std::move(s));
    }
    // Every connection up before anything is sent.
    std::vector<bool> up(STORM, false);
    int upCount = 0;
    const bool allUp = QTest::qWaitFor([&] {
        for (int i = 0; i < STORM; ++i) {
            if (up[size_t(i)])
                continue;
            pollfd p{storm[size_t(i)].fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0) {
                    up[size_t(i)] = true;
                    ++upCount;
                }
            }
        }
        return upCount == STORM;
    }, STEP_MS);
    QVERIFY2(allUp,
             qPrintable(QStringLiteral("%1 of %2 connections came up").arg(upCount).arg(STORM)));

    int joiners = 0;
    for (int i = 0; i < STORM; ++i) {
        const int fd = storm[size_t(i)].fd;
        switch (i % 3) {
        case 0:
            QVERIFY(SendAll(fd, BuildPacket(CMD_CON, {stormName(i)})));
            ++joiners;
            break;
        case 1: // half a packet, never finished
            QVERIFY(SendAll(fd, BuildPacket(CMD_CON, {stormName(i)}).chopped(1)));
            break;
        default:
            break;
        }
    }
    // Some joins are through, many wait in the backlog, when all of them go.
    QVERIFY2(QTest::qWaitFor([&] { return watcher.Count(CMD_ENT, stormName(0)) > 0; }, STEP_MS),
             qPrintable(watcher.Recent()));
    for (int i = 0; i < STORM; ++i) {
        if (i % 2 == 0)
            storm[size_t(i)].Abort();
        else
            storm[size_t(i)].Close();
    }
    QVERIFY2(server->IsRunning(), qPrintable(server->Describe()));

    // Every storm member that the room saw join is seen to leave: joins less leaves, by name.
    auto stillIn = [&] {
        QHash<QByteArray, int> balance;
        for (const QByteArray &packet : watcher.Packets()) {
            const QByteArray command = CommandOf(packet);
            const QByteArray name = SplitPacket(packet).value(1);
            if (!name.startsWith("storm"))
                continue;
            if (command == CMD_ENT)
                ++balance[name];
            else if (command == CMD_LEA)
                --balance[name];
        }
        return balance;
    };
    auto unmatched = [&] {
        QStringList names;
        const QHash<QByteArray, int> balance = stillIn();
        for (auto it = balance.cbegin(); it != balance.cend(); ++it)
            if (it.value() != 0)
                names << QString::fromLatin1(it.key());
        return names;
    };
    // Closes still waiting in the backlog are taken one by one; a joiner that finds the room
    // holding exactly the members that are still there shows that all of them were handled.
    const QList<QByteArray> expected{m_operator, "late", "stay", "watcher"};
    QList<QByteArray> lastList;
    int attempts = 0;
    const bool settled = QTest::qWaitFor([&] {
        if (!unmatched().isEmpty())
            return false;
        RawMember late("late");
        ++attempts;
        if (!late.Join(port, STEP_MS))
            return false;
        lastList = Room(late.UserList());
        late.Leave();
        return lastList == expected;
    }, 60000);
    QVERIFY2(settled, qPrintable(QStringLiteral("after %1 joins the list is %2; joined and not "
                                                "left: %3")
                                     .arg(attempts)
                                     .arg(Names(lastList), unmatched().join(QLatin1Char(',')))));
    const int joined = int(stillIn().size());
    qInfo("%d of %d storm joiners were seen to join and leave", joined, joiners);
    QVERIFY(joined > 0);

    // The room still relays.
    RawMember late("late");
    QVERIFY2(late.Join(port, STEP_MS), "no joiner got in after the storm");
    QCOMPARE(Room(late.UserList()), expected);
    late.Say("after the storm");
    QVERIFY2(watcher.WaitToHear("late", "after the storm", STEP_MS) &&
                 stay.WaitToHear("late", "after the storm", STEP_MS),
             qPrintable(watcher.Recent() + " / " + stay.Recent()));
    QVERIFY(!watcher.IsClosed());
    QVERIFY(!stay.IsClosed());
    QVERIFY2(server->IsRunning(), qPrintable(server->Describe()));
}

// The server under a low hard limit of open files: the members it can take chat, the rest wait
// without being dropped and without the server spinning, and get in as others leave.
void TestFaults::descriptorsExhausted()
{
    constexpr int FILE_LIMIT = 96;
    // The server takes members until only its reserve of descriptors is left.
    constexpr int USABLE = FILE_LIMIT - Winsock::DESCRIPTOR_RESERVE;
    constexpr int WAITING = 4;
    auto server = NewServer();
    server->SetOpenFileLimit(FILE_LIMIT);
    QVERIFY2(server->Start(), qPrintable(server->Failure()));
    const quint16 port = server->Port();
    RawMember watcher("watcher");
    QVERIFY2(watcher.Join(port, STEP_MS), "the watcher did not get into the room");
    // The room chats once before the descriptors run out. In a sanitizer build the first check
    // of each class's objects opens a pipe to probe memory; with no descriptor left it would
    // report a sound object as broken.
    watcher.Say("warming up");
    QVERIFY2(watcher.WaitToHear("watcher", "warming up", STEP_MS), qPrintable(watcher.Recent()));

    const int capacity = USABLE - server->OpenDescriptors();
    QVERIFY2(capacity >= WAITING + 4,
             qPrintable(QStringLiteral("the server holds %1 descriptors of %2 before any member")
                            .arg(server->OpenDescriptors())
                            .arg(FILE_LIMIT)));
    const int count = capacity + WAITING;
    std::vector<std::unique_ptr<RawMember>> members;
    for (int i = 0; i < count; ++i) {
        members.push_back(std::make_unique<RawMember>("m" + QByteArray::number(i)));
        // The kernel completes the connection whether or not the server can take it.
        QVERIFY2(members.back()->ConnectTo(port, STEP_MS),
                 qPrintable(QStringLiteral("member %1 could not connect").arg(i)));
        members.back()->SendJoin();
    }
    auto inRoom = [&] {
        int n = 0;
        for (const auto &m : members)
            n += m->HasList();
        return n;
    };
    // Full: every descriptor but the reserve is taken, and each member the server took has its
    // list.
    QVERIFY2(QTest::qWaitFor([&] {
        if (!server->IsRunning())
            return true;
        if (server->OpenDescriptors() < USABLE)
            return false;
        for (const auto &m : members)
            if (watcher.Saw(CMD_ENT, m->Nickname()) && !m->HasList())
                return false;
        return true;
    }, STEP_MS),
             qPrintable(QStringLiteral("the server holds %1 of %2 descriptors; %3 members are in")
                            .arg(server->OpenDescriptors())
                            .arg(USABLE)
                            .arg(inRoom())));

    QVERIFY2(server->IsRunning(),
             qPrintable(server->Describe() + QStringLiteral(" when it ran out of descriptors")));

    // A second of waiting, the window of a measurement rather than a wait for something: what
    // the server spends meanwhile is what the waiting members cost it. A server that kept
    // retrying the accept would spend nearly all of it.
    const double cpuBefore = server->CpuSeconds();
    QVERIFY(cpuBefore >= 0);
    QTest::qWait(1000);
    const double cpuSpent = server->CpuSeconds() - cpuBefore;
    QVERIFY2(server->IsRunning(),
             qPrintable(server->Describe() + QStringLiteral(" while members waited")));
    QVERIFY2(cpuSpent < 0.3,
             qPrintable(QStringLiteral("the server used %1 s of CPU in a second of waiting")
                            .arg(cpuSpent)));

    std::vector<RawMember *> accepted;
    std::vector<RawMember *> waiting;
    for (const auto &m : members)
        (m->HasList() ? accepted : waiting).push_back(m.get());
    QVERIFY2(waiting.size() >= 1, "the server took every member: the limit did not bite");
    QVERIFY2(accepted.size() >= waiting.size() + 3,
             qPrintable(QStringLiteral("%1 members in, %2 waiting")
                            .arg(accepted.size())
                            .arg(waiting.size())));
    for (RawMember *m : waiting) {
        QVERIFY2(!m->IsClosed(), qPrintable(m->Nickname() + " was dropped while it waited"));
        QVERIFY2(m->Packets().isEmpty(), qPrintable(m->Recent()));
    }

    // Those in the room chat on.
    const QByteArray speaker = accepted.front()->Nickname();
    accepted.front()->Say("still here");
    for (RawMember *m : accepted)
        QVERIFY2(m->WaitToHear(speaker, "still here", STEP_MS), qPrintable(m->Recent()));
    QVERIFY(watcher.Heard(speaker, "still here"));

    // Some leave; the waiting ones are taken and join.
    std::vector<RawMember *> leavers(accepted.begin() + 1,
                                     accepted.begin() + 1 + qsizetype(waiting.size()) + 2);
    for (RawMember *m : leavers)
        m->Leave();
    for (RawMember *m : waiting) {
        QVERIFY2(QTest::qWaitFor([&] { return m->HasList() || m->IsClosed(); }, STEP_MS) &&
                     m->HasList(),
                 qPrintable(m->Recent() + (m->IsClosed() ? " (closed)" : " (still waiting)")));
        const QList<QByteArray> list = m->UserList();
        QVERIFY2(list.value(0) == m_operator && list.contains("watcher") &&
                     list.contains(m->Nickname()),
                 qPrintable(m->Nickname() + " got the list " + Names(list).toLatin1()));
        // The first leave frees a descriptor, so a waiting member may be taken before the
        // later leaves are handled: only the first leaver is sure to be gone from its list.
        QVERIFY2(!list.contains(leavers.front()->Nickname()),
                 qPrintable(m->Nickname() + " got the list " + Names(list).toLatin1()));
        QVERIFY2(watcher.WaitToSee(CMD_ENT, m->Nickname(), STEP_MS), qPrintable(watcher.Recent()));
    }
    for (RawMember *m : leavers)
        QVERIFY2(watcher.WaitToSee(CMD_LEA, m->Nickname(), STEP_MS), qPrintable(watcher.Recent()));
    // Once every leave is handled, a newcomer's list holds no leaver and every member taken in.
    RawMember newcomer("newcomer");
    QVERIFY2(newcomer.Join(port, STEP_MS), "the newcomer did not get into the room");
    const QList<QByteArray> list = newcomer.UserList();
    for (RawMember *gone : leavers)
        QVERIFY2(!list.contains(gone->Nickname()),
                 qPrintable("the newcomer got the list " + Names(list).toLatin1()));
    for (RawMember *m : waiting)
        QVERIFY2(list.contains(m->Nickname()),
                 qPrintable("the newcomer got the list " + Names(list).toLatin1()));

    // One who waited is heard by the room.
    waiting.back()->Say("got in");
    QVERIFY2(watcher.WaitToHear(waiting.back()->Nickname(), "got in", STEP_MS),
             qPrintable(watcher.Recent()));
    QVERIFY2(server->IsRunning(), qPrintable(server->Describe()));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
