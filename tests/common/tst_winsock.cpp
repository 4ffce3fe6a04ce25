// Loopback tests of the socket control: listening and accepting, connecting and its failures,
// byte streams, the ends of a connection, nested dispatch, the output queue limit and the array.
#include "PumpEvents.h"
#include "SocketReactor.h"
#include "Winsock.h"
#include "WinsockArray.h"
#include "WinsockControl.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A common bound for the QTRY waits; waits that may run longer pass their own timeout.
constexpr int WAIT_MS = 10000;
// Kept as the dotted text form because RemoteHostIP is compared with it as a string.
const QString LOOPBACK = QStringLiteral("127.0.0.1");

// Counts the entries in /proc/self/fd, which the listing itself may add to; the result is only
// compared with another count taken the same way.
int OpenDescriptors()
{
    // Sockets show as dangling links, which only QDir::System lists.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// Bytes whose value depends on their place, so that a lost, doubled or reordered piece shows.
QByteArray Pattern(qsizetype Size)
{
    // Since 131 is odd, i * 131 runs through all 256 values every 256 bytes, and the i >> 12 term
    // shifts that cycle every 4096 bytes. For example, bytes 0 and 256 are both 0, but byte 4096
    // is 1, so a piece displaced by a multiple of 256 still shows.
    QByteArray bytes(Size, Qt::Uninitialized);
    for (qsizetype i = 0; i < Size; ++i)
        bytes[i] = char((i * 131 + (i >> 12)) & 0xff);
    return bytes;
}

sockaddr_in LoopbackAddress(quint16 Port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address are stored in network byte order.
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A plain blocking client socket, for peers that misbehave; -1 on failure.
int RawConnect(quint16 Port, int ReceiveBuffer = 0)
{
    // A blocking socket: on loopback, connect returns once the listener's backlog takes the
    // connection, before any server code has accepted it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The receive buffer has to be set before connect for it to limit the window; a small one
    // makes the peer stop taking data sooner.
    if (ReceiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    const sockaddr_in address = LoopbackAddress(Port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what a raw socket holds without blocking; true once it has seen the end (close or
// reset).
bool RawPeerEnded(int Fd)
{
    char buffer[65536];
    for (;;) {
        // MSG_DONTWAIT keeps the blocking socket from waiting. Data is discarded and reading
        // continues; 0 means an orderly end.
        const ssize_t n = ::recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        // Any error other than "nothing yet", such as a reset, counts as an end. EINTR counts as
        // not ended instead of being retried, so callers repeat the whole call.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// A server's socket array listening on a free port, taking each request on the first closed
// element (creating one when none is), and collecting what each element receives.
struct Server
{
    // Element 0 exists from the start and is the one that listens; the other elements are created
    // on demand.
    WinsockArray sck;
    bool accepting = true;
    bool reading = true;
    QList<int> accepted;
    QHash<int, QByteArray> received;

    Server()
    {
        // The request handler is connected with the array as its context, so it runs on the test
        // thread inside the array's own dispatch.
        QObject::connect(&sck, &WinsockArray::ConnectionRequest, &sck,
                         [this](int, qintptr RequestID) {
                             // With accepting false, tests can install their own request handler;
                             // this one still runs first but leaves the request alone.
                             if (!accepting)
                                 return;
                             const int slot = FreeSlot();
                             // Only successful accepts are recorded, so accepted holds the indexes
                             // of connected elements in arrival order.
                             if (sck[slot]->Accept(RequestID))
                                 accepted << slot;
                         });
        // With reading false, a test's own DataArrival handler takes the bytes, and nothing is
        // collected here.
        QObject::connect(&sck, &WinsockArray::DataArrival, &sck, [this](int Index, qint64) {
            if (!reading)
                return;
            QByteArray data;
            sck[Index]->GetData(data);
            received[Index] += data;
        });
    }

    // The search starts at 1 because 0 is the listener. Closed elements are reused before the
    // array grows, so an element whose connection ended may serve a later connection.
    int FreeSlot()
    {
        for (int i = 1; i <= sck.UBound(); ++i) {
            if (sck[i]->State() == Winsock::Closed)
                return i;
        }
        // There is no closed element, so one is created just past the current upper bound.
        const int slot = sck.UBound() + 1;
        sck.Create(slot);
        return slot;
    }

    bool Listen()
    {
        // Port 0 lets the system choose a free port; LocalPort reads the chosen one back after
        // Listen.
        sck[0]->SetLocalPort(0);
        return sck[0]->Listen();
    }

    // Only meaningful after a successful Listen.
    quint16 Port() const { return sck[0]->LocalPort(); }
};

// The client's socket control, collecting what it receives.
struct Client
{
    // Used through operator-> for Winsock calls and directly for its signals; Socket() gives the
    // same Winsock by reference.
    WinsockControl sck;
    bool reading = true;
    QByteArray received;

    Client()
    {
        QObject::connect(&sck, &WinsockControl::DataArrival, &sck, [this](qint64) {
            if (!reading)
                return;
            QByteArray data;
            sck->GetData(data);
            received += data;
        });
    }

    // Connect only starts the attempt: on return the state is Connecting or Resolving, and Connect
    // or Error comes later from the event loop.
    void ConnectTo(const QString &Host, quint16 Port)
    {
        sck->SetRemoteHost(Host);
        sck->SetRemotePort(Port);
        sck->Connect();
    }
};

// Connects Client to Server over loopback and waits until both ends are up; Index gets the
// server's element.
void ConnectClient(Server &S, Client &C, int &Index)
{
    // Counting from the number before this connection lets the wait work when several clients are
    // connected in a row.
    const qsizetype before = S.accepted.size();
    C.ConnectTo(LOOPBACK, S.Port());
    // Both ends are waited for: the client can be Connected as soon as the kernel completes the
    // handshake, before the server's request handler has accepted.
    QTRY_COMPARE_WITH_TIMEOUT(C.sck->State(), int(Winsock::Connected), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(S.accepted.size(), before + 1, WAIT_MS);
    // This relies on no other connection being accepted during the wait.
    Index = S.accepted.last();
}
} // namespace

// Helpers that verify return early; so must the test that called them.
#define CONNECT_CLIENT(S, C, Index)                                                                \
    int Index = 0;                                                                                 \
    ConnectClient(S, C, Index);                                                                    \
    if (QTest::currentTestFailed())                                                                \
    return

// Each test makes its own array or control; the reactor's state is shared across tests and is
// checked to be back at depth 0 and with no pending flushes where that matters.
class TestWinsock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listenReadsBackPort();
    void listenFailureKeepsReason();
    void acceptTakesRequest();
    void requestNobodyAcceptsIsClosed();
    void streamKeepsBytesNotBoundaries_data();
    void streamKeepsBytesNotBoundaries();
    void getDataTakesAtMostMaxBytes_data();
    void getDataTakesAtMostMaxBytes();
    void largeSendReachesSlowReader();
    void connectionEnds_data();
    void connectionEnds();
    void endWaitsForDataHandler();
    void peerResetGivesError();
    void connectFails_data();
    void connectFails();
    void connectByHostName();
    void closeAbandonsConnect_data();
    void closeAbandonsConnect();
    void closedElementRefusesToSend();
    void localIPIsDottedIPv4();
    void elementDestroyedInOwnHandler_data();
    void elementDestroyedInOwnHandler();
    void controlDeletedInOwnHandler_data();
    void controlDeletedInOwnHandler();
    void elementDestroyedByEarlierHandlerOfBatch();
    void nestedPumpDeliversOtherConnection();
    void queueLimitClosesPeerThatDoesNotRead();
    void queueLimitJudgedAfterKernelTakes_data();
    void queueLimitJudgedAfterKernelTakes();
    void sendsOfOnePassLeaveTogether_data();
    void sendsOfOnePassLeaveTogether();
    void endBeforeFlushDeliversQueued_data();
    void endBeforeFlushDeliversQueued();
    void acceptWaitsForDescriptors();
    void arrayCreate_data();
    void arrayCreate();
    void arrayUpperBoundFollowsDestroy();
    void fullArrayOpensNoDescriptors();
};

void TestWinsock::initTestCase()
{
    // Logged so that a failure can be matched with the event dispatcher that delivered the socket
    // notifications.
    qInfo("event dispatcher: %s",
          QAbstractEventDispatcher::instance()->metaObject()->className());
}

void TestWinsock::listenReadsBackPort()
{
    // Element 0 needs no Create.
    WinsockArray array;
    Winsock *listener = array[0];
    QVERIFY(listener);
    QCOMPARE(listener->State(), int(Winsock::Closed));
    listener->SetLocalPort(0);
    QVERIFY(listener->Listen());
    QCOMPARE(listener->State(), int(Winsock::Listening));
    QVERIFY(listener->LocalPort() != 0);
    QCOMPARE(listener->LastErrorNumber(), 0);
    // Only a closed element may listen.
    QVERIFY(!listener->Listen());
    // A second Listen fails with EINVAL and leaves the working listener alone.
    QCOMPARE(listener->LastErrorNumber(), EINVAL);
    QCOMPARE(listener->State(), int(Winsock::Listening));
    listener->Close();
    QCOMPARE(listener->State(), int(Winsock::Closed));
    // Close releases the descriptor, shown as -1.
    QCOMPARE(listener->Descriptor(), -1);
}

void TestWinsock::listenFailureKeepsReason()
{
    WinsockArray first;
    first[0]->SetLocalPort(0);
    QVERIFY(first[0]->Listen());
    WinsockArray second;
    // The first array still holds this port, so the bind fails.
    second[0]->SetLocalPort(first[0]->LocalPort());
    QVERIFY(!second[0]->Listen());
    // A failed Listen leaves the element Closed with no descriptor, while the reason remains in
    // LastErrorNumber and LastErrorDescription.
    QCOMPARE(second[0]->State(), int(Winsock::Closed));
    QCOMPARE(second[0]->Descriptor(), -1);
    QCOMPARE(second[0]->LastErrorNumber(), EADDRINUSE);
    QVERIFY(!second[0]->LastErrorDescription().isEmpty());
}

void TestWinsock::acceptTakesRequest()
{
    Server server;
    // Turns the Server's own accepting off so that only the handler below acts on the request.
    server.accepting = false;
    QVERIFY(server.Listen());
    QList<bool> results;
    QObject::connect(&server.sck, &WinsockArray::ConnectionRequest, &server.sck,
                     [&](int Index, qintptr RequestID) {
                         QCOMPARE(Index, 0);
                         // Elements can be created from inside the request handler.
                         server.sck.Create(1);
                         server.sck.Create(2);
                         // Expected results true, false, false: the first Accept takes the
                         // request, element 2 then finds it already taken, and element 1 refuses
                         // because it is no longer closed.
                         results << server.sck[1]->Accept(RequestID);
                         // Taken already; and element 1 is no longer closed.
                         results << server.sck[2]->Accept(RequestID);
                         results << server.sck[1]->Accept(RequestID);
                     });
    QSignalSpy requests(&server.sck, &WinsockArray::ConnectionRequest);
    Client client;
    QSignalSpy connected(&client.sck, &WinsockControl::Connect);
    client.ConnectTo(LOOPBACK, server.Port());
    // A dotted address skips resolution and goes straight to Connecting.
    QCOMPARE(client.sck->State(), int(Winsock::Connecting));
    // Even on loopback, where the connection can complete at once, the event is not raised from
    // inside Connect.
    QCOMPARE(connected.count(), 0); // never from inside Connect
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, WAIT_MS);
    QCOMPARE(results, QList<bool>({true, false, false}));

    Winsock *accepted = server.sck[1];
    QCOMPARE(accepted->State(), int(Winsock::Connected));
    QCOMPARE(accepted->RemoteHostIP(), LOOPBACK);
    QCOMPARE(accepted->RemotePort(), client.sck->LocalPort());
    QCOMPARE(accepted->LocalPort(), server.Port());
    QCOMPARE(server.sck[2]->State(), int(Winsock::Closed));
    QCOMPARE(client.sck->State(), int(Winsock::Connected));
    QCOMPARE(client.sck->RemoteHostIP(), LOOPBACK);
    // Outside a request's handler nothing is on offer: not even a descriptor that is open.
    QVERIFY(!server.sck[2]->Accept(accepted->Descriptor()));
    QVERIFY(!server.sck[2]->Accept(0));
}

void TestWinsock::requestNobodyAcceptsIsClosed()
{
    Server server;
    server.accepting = false;
    QVERIFY(server.Listen());
    QSignalSpy requests(&server.sck, &WinsockArray::ConnectionRequest);
    Client client;
    QSignalSpy closed(&client.sck, &WinsockControl::Close);
    client.ConnectTo(LOOPBACK, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, WAIT_MS);
    // An unaccepted request is closed, so the client sees Close and is left PeerClosed.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, WAIT_MS);
    QCOMPARE(client.sck->State(), int(Winsock::PeerClosed));
    // No element was created for the refused request.
    QCOMPARE(server.sck.UBound(), 0);
}

void TestWinsock::streamKeepsBytesNotBoundaries_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("fromClient");

    // Four rounds of all 256 byte values, 1024 bytes in all, NUL included.
    QList<QByteArray> allValues;
    for (int round = 0; round < 4; ++round) {
        QByteArray piece;
        for (int value = 0; value < 256; ++value)
            piece += char(value);
        allValues << piece;
    }
    QList<QByteArray> oneByteEach;
    for (int i = 0; i < 200; ++i)
        oneByteEach << QByteArray(1, char('a' + i % 26));

    QTest::newRow("two sends, client to server") << QList<QByteArray>{"abc", "def"} << true;
    QTest::newRow("two sends, server to client") << QList<QByteArray>{"abc", "def"} << false;
    QTest::newRow("every byte value") << allValues << true;
    QTest::newRow("200 one-byte sends") << oneByteEach << false;
    // 3 MB is more than the socket buffers can take at once, so the bytes cross over many passes
    // and arrive in several pieces.
    QTest::newRow("one 3 MB send, client to server") << QList<QByteArray>{Pattern(3 << 20)}
                                                     << true;
    QTest::newRow("one 3 MB send, server to client") << QList<QByteArray>{Pattern(3 << 20)}
                                                     << false;
}

void TestWinsock::streamKeepsBytesNotBoundaries()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, fromClient);

    Server server;
    QVERIFY(server.Listen());
    Client client;
    CONNECT_CLIENT(server, client, index);
    QByteArray whole;
    for (const QByteArray &piece : pieces) {
        Winsock *sender = fromClient ? &client.sck.Socket() : server.sck[index];
        QVERIFY(sender->SendData(piece));
        whole += piece;
    }
    // Waiting on the size first, then comparing contents, catches a lost, doubled or reordered
    // piece by means of Pattern.
    if (fromClient)
        QTRY_COMPARE_WITH_TIMEOUT(server.received.value(index).size(), whole.size(), WAIT_MS);
    else
        QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), whole.size(), WAIT_MS);
    QCOMPARE(fromClient ? server.received.value(index) : client.received, whole);
}

void TestWinsock::getDataTakesAtMostMaxBytes_data()
{
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QByteArray>("taken");

    // -1 takes everything, 0 takes nothing, and a limit above what is waiting takes only what is
    // waiting.
    QTest::newRow("all (-1)") << qint64(-1) << QByteArray("0123456789");
    QTest::newRow("none (0)") << qint64(0) << QByteArray();
    QTest::newRow("part") << qint64(4) << QByteArray("0123");
    QTest::newRow("exactly all") << qint64(10) << QByteArray("0123456789");
    QTest::newRow("more than waits") << qint64(50) << QByteArray("0123456789");
}

void TestWinsock::getDataTakesAtMostMaxBytes()
{
    QFETCH(qint64, maxBytes);
    QFETCH(QByteArray, taken);

    Server server;
    // Reading is turned off so that the bytes stay in the element until the test takes them.
    server.reading = false;
    QVERIFY(server.Listen());
    Client client;
    CONNECT_CLIENT(server, client, index);
    QSignalSpy arrivals(&server.sck, &WinsockArray::DataArrival);
    QVERIFY(client.sck->SendData("0123456789"));
    // BytesReceived counts bytes waiting, not yet taken by GetData; it drops by what GetData
    // returns.
    QTRY_COMPARE_WITH_TIMEOUT(server.sck[index]->BytesReceived(), qint64(10), WAIT_MS);
    // The last event counts every byte waiting.
    QCOMPARE(arrivals.last().at(0).toInt(), index);
    QCOMPARE(arrivals.last().at(1).toLongLong(), qint64(10));

    // Prefilled so the checks show that GetData replaces the contents rather than appending; with
    // 0 it leaves the buffer empty.
    QByteArray data("left over from before");
    server.sck[index]->GetData(data, maxBytes);
    QCOMPARE(data, taken);
    // Worked example: with 4, "0123" is taken and 6 stay; the unlimited call then returns
    // "456789".
    QCOMPARE(server.sck[index]->BytesReceived(), 10 - taken.size());
    server.sck[index]->GetData(data);
    QCOMPARE(data, QByteArray("0123456789").mid(taken.size()));
}

void TestWinsock::largeSendReachesSlowReader()
{
    // 10 MB, far more than the socket buffers hold, so the sender must keep a queue for several
    // passes.
    const QByteArray payload = Pattern(10 << 20);
    Server server;
    QVERIFY(server.Listen());
    Client client;
    // The Client's own reading is turned off; the timer below takes at most 32 KiB per tick
    // instead.
    client.reading = false;
    CONNECT_CLIENT(server, client, index);
    // Reads only on a timer, in small pieces, so that the sender has to queue and wait.
    qint64 mostWaiting = 0;
    QObject::connect(&client.sck, &WinsockControl::DataArrival, &client.sck,
                     [&](qint64 BytesTotal) { mostWaiting = qMax(mostWaiting, BytesTotal); });
    QTimer reader;
    reader.setInterval(1);
    QObject::connect(&reader, &QTimer::timeout, &reader, [&client] {
        QByteArray piece;
        client.sck->GetData(piece, 32 * 1024);
        client.received += piece;
    });
    reader.start();

    Winsock *sender = server.sck[index];
    QVERIFY(sender->SendData(payload));
    // All of it waits for the end of the pass, then the kernel takes what it can hold.
    QCOMPARE(sender->BytesQueued(), payload.size());
    QTRY_VERIFY_WITH_TIMEOUT(sender->BytesQueued() < payload.size(), WAIT_MS);
    // After the first flush some is still queued, because the slow reader cannot take 10 MB at
    // once.
    QVERIFY(sender->BytesQueued() > 0);
    // At 32 KiB per timer tick the reader needs at least 320 ticks, hence the longer timeout.
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), payload.size(), 60000);
    QCOMPARE(client.received, payload);
    QCOMPARE(server.sck[index]->BytesQueued(), qint64(0));
    // The reader held the sender back through TCP instead of taking everything in.
    QVERIFY(mostWaiting > 0);
    // Input stops being read once it passes INPUT_HIGH_WATER, overshooting by at most one
    // READ_BUDGET; the second bound, below 2.5 MB of the 10 MB, shows the rest stayed with the
    // sender.
    QVERIFY2(mostWaiting <= Winsock::INPUT_HIGH_WATER + Winsock::READ_BUDGET
                 && mostWaiting < payload.size() / 4,
             qPrintable(QString::number(mostWaiting)));
}

void TestWinsock::connectionEnds_data()
{
    QTest::addColumn<bool>("clientCloses");
    QTest::addColumn<QByteArray>("lastWords");

    // Each side closes, either right away or just after a send, to check that queued bytes arrive
    // before the end.
    QTest::newRow("client closes") << true << QByteArray();
    QTest::newRow("client sends, then closes") << true << QByteArray("bye");
    QTest::newRow("server closes") << false << QByteArray();
    QTest::newRow("server sends, then closes") << false << QByteArray("bye");
}

void TestWinsock::connectionEnds()
{
    QFETCH(bool, clientCloses);
    QFETCH(QByteArray, lastWords);

    Server server;
    QVERIFY(server.Listen());
    Client client;
    CONNECT_CLIENT(server, client, index);
    QSignalSpy serverClosed(&server.sck, &WinsockArray::Close);
    QSignalSpy clientClosed(&client.sck, &WinsockControl::Close);
    int stateInHandler = -1;
    QByteArray receivedBeforeClose;
    // The server handler records the state and the data first, then closes the element so it
    // becomes free again.
    QObject::connect(&server.sck, &WinsockArray::Close, &server.sck, [&](int Index) {
        stateInHandler = server.sck[Index]->State();
        receivedBeforeClose = server.received.value(Index);
        server.sck[Index]->Close();
    });
    // The client handler does not close, so the client is left PeerClosed for the checks below.
    QObject::connect(&client.sck, &WinsockControl::Close, &client.sck, [&] {
        stateInHandler = client.sck->State();
        receivedBeforeClose = client.received;
    });

    Winsock *closer = clientCloses ? &client.sck.Socket() : server.sck[index];
    if (!lastWords.isEmpty())
        QVERIFY(closer->SendData(lastWords));
    // Close comes right after SendData in the same pass; the last words still reach the peer
    // before the end does.
    closer->Close();
    QCOMPARE(closer->State(), int(Winsock::Closed));
    closer->Close(); // harmless
    QCOMPARE(closer->State(), int(Winsock::Closed));

    QSignalSpy &otherSide = clientCloses ? serverClosed : clientClosed;
    QSignalSpy &ownSide = clientCloses ? clientClosed : serverClosed;
    QTRY_COMPARE_WITH_TIMEOUT(otherSide.count(), 1, WAIT_MS);
    // Inside the peer's Close handler the element is PeerClosed, that is ended by the peer but not
    // yet closed on this side.
    QCOMPARE(stateInHandler, int(Winsock::PeerClosed));
    QCOMPARE(receivedBeforeClose, lastWords);
    // Closing from this side raises no Close event on the side that closed.
    QCOMPARE(ownSide.count(), 0); // closing from this side raises nothing here
    if (clientCloses) {
        QCOMPARE(serverClosed.first().at(0).toInt(), index);
        QCOMPARE(server.sck[index]->State(), int(Winsock::Closed)); // closed by the handler
    } else {
        QCOMPARE(client.sck->State(), int(Winsock::PeerClosed));
        // The descriptor is released as soon as the peer's end is seen, although the state waits
        // for this side's Close.
        QCOMPARE(client.sck->Descriptor(), -1);
        client.sck->Close();
        QCOMPARE(client.sck->State(), int(Winsock::Closed));
    }
}

void TestWinsock::endWaitsForDataHandler()
{
    Server server;
    // The Server's own reading is off, so only the handler below takes the data.
    server.reading = false;
    QVERIFY(server.Listen());
    Client client;
    CONNECT_CLIENT(server, client, index);
    QStringList order;
    bool inDataHandler = false;
    QObject::connect(&server.sck, &WinsockArray::DataArrival, &server.sck, [&](int Index) {
        QByteArray data;
        server.sck[Index]->GetData(data);
        order << QStringLiteral("data ") + QString::fromLatin1(data);
        inDataHandler = true;
        // The end is already known here; letting events run must not raise it in between.
        for (int i = 0; i < 100; ++i)
            PumpEvents();
        inDataHandler = false;
    });
    QObject::connect(&server.sck, &WinsockArray::Close, &server.sck, [&](int Index) {
        order << (inDataHandler ? QStringLiteral("close inside") : QStringLiteral("close"));
        server.sck[Index]->Close();
    });
    QVERIFY(client.sck->SendData("bye"));
    client.sck->Close();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, WAIT_MS);
    // "close inside" would mean the end was delivered during the nested pump.
    QCOMPARE(order, QStringList({QStringLiteral("data bye"), QStringLiteral("close")}));
}

void TestWinsock::peerResetGivesError()
{
    Server server;
    QVERIFY(server.Listen());
    // A raw socket is used so the test can abort it in a way the control does not offer.
    const int raw = RawConnect(server.Port());
    QVERIFY(raw >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), 1, WAIT_MS);
    const int index = server.accepted.first();
    QSignalSpy errors(&server.sck, &WinsockArray::Error);
    QSignalSpy closes(&server.sck, &WinsockArray::Close);
    // Linger on with a zero timeout makes close send a reset instead of an orderly end.
    const linger abort{1, 0};
    QCOMPARE(setsockopt(raw, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    ::close(raw);
    // A reset is reported as Error with ECONNRESET and a text, never as Close.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, WAIT_MS);
    QCOMPARE(errors.first().at(0).toInt(), index);
    QCOMPARE(errors.first().at(1).toInt(), ECONNRESET);
    QVERIFY(!errors.first().at(2).toString().isEmpty());
    QCOMPARE(closes.count(), 0);
    // After the error the element is Failed and its descriptor is already released.
    QCOMPARE(server.sck[index]->State(), int(Winsock::Failed));
    QCOMPARE(server.sck[index]->Descriptor(), -1);
}

void TestWinsock::connectFails_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("freePort");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("stateWhileWaiting");
    // An empty expected description accepts any non-empty text.
    QTest::addColumn<QString>("description"); // empty: any non-empty text

    QTest::newRow("refused port") << LOOPBACK << true << ECONNREFUSED
                                  << int(Winsock::Connecting) << QString();
    // Refused by the local stack inside connect() itself, without sending anything.
    QTest::newRow("broadcast address, refused at once")
        << QStringLiteral("255.255.255.255") << false << ENETUNREACH << int(Winsock::Connecting)
        << QString();
    // Resolution fails, so the number is the control's own ERROR_HOST_NOT_FOUND and the text is
    // the resolver's message for an unknown name.
    QTest::newRow("name that does not resolve")
        << QStringLiteral("no-such-host.invalid") << false << int(Winsock::ERROR_HOST_NOT_FOUND)
        << int(Winsock::Resolving) << QStringLiteral("Name or service not known");
}

void TestWinsock::connectFails()
{
    QFETCH(QString, host);
    QFETCH(bool, freePort);
    QFETCH(int, number);
    QFETCH(int, stateWhileWaiting);
    QFETCH(QString, description);

    // Only the refused-port row needs a real port; the others fail before any port is reached.
    quint16 port = 9;
    if (freePort) {
        // A port that was free a moment ago, and is so again.
        WinsockArray probe;
        probe[0]->SetLocalPort(0);
        QVERIFY(probe[0]->Listen());
        port = probe[0]->LocalPort();
    }
    Client client;
    QSignalSpy errors(&client.sck, &WinsockControl::Error);
    QSignalSpy connected(&client.sck, &WinsockControl::Connect);
    client.ConnectTo(host, port);
    // Even a failure found inside connect() itself leaves the state waiting here, and the Error
    // comes later from the event loop.
    QCOMPARE(client.sck->State(), stateWhileWaiting);
    QCOMPARE(errors.count(), 0); // never from inside Connect
    // Longer than WAIT_MS because a failed name lookup can take a while.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
    QCOMPARE(errors.first().at(0).toInt(), number);
    const QString text = errors.first().at(1).toString();
    QVERIFY(!text.isEmpty());
    if (!description.isEmpty())
        QCOMPARE(text, description);
    QCOMPARE(connected.count(), 0);
    // A failed attempt leaves the element Failed, with the error kept and no descriptor; Close
    // then returns it to Closed.
    QCOMPARE(client.sck->State(), int(Winsock::Failed));
    QCOMPARE(client.sck->LastErrorNumber(), number);
    QCOMPARE(client.sck->LastErrorDescription(), text);
    QCOMPARE(client.sck->Descriptor(), -1);
    client.sck->Close();
    QCOMPARE(client.sck->State(), int(Winsock::Closed));
}

void TestWinsock::connectByHostName()
{
    Server server;
    QVERIFY(server.Listen());
    Client client;
    QSignalSpy connected(&client.sck, &WinsockControl::Connect);
    client.ConnectTo(QStringLiteral("localhost"), server.Port());
    // A host name goes through Resolving before Connecting.
    QCOMPARE(client.sck->State(), int(Winsock::Resolving));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, WAIT_MS);
    QCOMPARE(client.sck->State(), int(Winsock::Connected));
    // RemoteHostIP gives the resolved address in dotted form, not the name that was asked for.
    QCOMPARE(client.sck->RemoteHostIP(), LOOPBACK);
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), 1, WAIT_MS);
}

void TestWinsock::closeAbandonsConnect_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("dotted address") << LOOPBACK;
    QTest::newRow("host name") << QStringLiteral("localhost");
}

void TestWinsock::closeAbandonsConnect()
{
    QFETCH(QString, host);

    Server server;
    QVERIFY(server.Listen());
    Client abandoned;
    QSignalSpy abandonedConnect(&abandoned.sck, &WinsockControl::Connect);
    QSignalSpy abandonedError(&abandoned.sck, &WinsockControl::Error);
    abandoned.ConnectTo(host, server.Port());
    // Closed at once, before resolution or connection could finish.
    abandoned.sck->Close();
    QCOMPARE(abandoned.sck->State(), int(Winsock::Closed));
    QCOMPARE(abandoned.sck->Descriptor(), -1);

    // A second attempt to the same place, started later: once it is through, whatever the
    // first could still have raised would have come.
    Client later;
    // The later attempt serves as a barrier: it starts after the first and goes to the same
    // listener.
    QSignalSpy laterConnect(&later.sck, &WinsockControl::Connect);
    later.ConnectTo(host, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(laterConnect.count(), 1, WAIT_MS);
    // Delivers anything still posted before the abandoned control's spies are read.
    QCoreApplication::processEvents();
    QCOMPARE(abandonedConnect.count(), 0);
    QCOMPARE(abandonedError.count(), 0);
    QCOMPARE(abandoned.sck->State(), int(Winsock::Closed));
}

void TestWinsock::closedElementRefusesToSend()
{
    WinsockControl control;
    Winsock &socket = control.Socket();
    QCOMPARE(socket.State(), int(Winsock::Closed));
    // A closed element refuses to send and queues nothing.
    QVERIFY(!socket.SendData("hello"));
    QCOMPARE(socket.BytesQueued(), qint64(0));
    QByteArray data("untouched?");
    // GetData on a closed element empties the caller's buffer.
    socket.GetData(data);
    QVERIFY(data.isEmpty());
    socket.Close();
    socket.Close();
    QCOMPARE(socket.State(), int(Winsock::Closed));

    // A listener is not connected either.
    socket.SetLocalPort(0);
    QVERIFY(socket.Listen());
    // A listening element refuses to send as well.
    QVERIFY(!socket.SendData("hello"));
    QCOMPARE(socket.BytesQueued(), qint64(0));
}

void TestWinsock::localIPIsDottedIPv4()
{
    WinsockControl control;
    const QString ip = control->LocalIP();
    QHostAddress address;
    QVERIFY2(address.setAddress(ip), qPrintable(ip));
    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    // Three dots, together with a successful IPv4 parse, rule out IPv6 and host-name forms.
    QCOMPARE(ip.count(QLatin1Char('.')), 3);
}

void TestWinsock::elementDestroyedInOwnHandler_data()
{
    QTest::addColumn<bool>("clientClosesToo");
    QTest::newRow("data") << false;
    // If the client also closes, the data and the end can arrive in one read, so the end is
    // already known when the element is destroyed.
    QTest::newRow("data and the end in one read") << true;
}

void TestWinsock::elementDestroyedInOwnHandler()
{
    QFETCH(bool, clientClosesToo);

    Server server;
    QVERIFY(server.Listen());
    Client client;
    CONNECT_CLIENT(server, client, index);
    QSignalSpy serverClosed(&server.sck, &WinsockArray::Close);
    QSignalSpy serverErrors(&server.sck, &WinsockArray::Error);
    QSignalSpy clientClosed(&client.sck, &WinsockControl::Close);
    int destroyed = 0;
    QObject::connect(&server.sck, &WinsockArray::DataArrival, &server.sck, [&](int Index) {
        // Destroying the element from inside its own DataArrival handler; the dispatch must not
        // touch it afterwards.
        server.sck.Destroy(Index);
        ++destroyed;
    });
    QVERIFY(client.sck->SendData(Pattern(1000)));
    if (clientClosesToo)
        client.sck->Close();
    QTRY_COMPARE_WITH_TIMEOUT(destroyed, 1, WAIT_MS);
    QCOMPARE(server.sck.UBound(), 0);
    // The destroyed index reads back as null and the upper bound drops back to 0.
    QVERIFY(!server.sck[index]);
    if (!clientClosesToo)
        QTRY_COMPARE_WITH_TIMEOUT(clientClosed.count(), 1, WAIT_MS);
    // The destroyed element raised nothing more, not even the end that came with its data.
    QCOMPARE(destroyed, 1);
    // Nothing more comes from the destroyed element, not even the end that arrived with the data.
    QCOMPARE(serverClosed.count(), 0);
    QCOMPARE(serverErrors.count(), 0);
}

void TestWinsock::controlDeletedInOwnHandler_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("Connect") << QStringLiteral("Connect");
    QTest::newRow("DataArrival") << QStringLiteral("DataArrival");
    QTest::newRow("Close") << QStringLiteral("Close");
    QTest::newRow("Error") << QStringLiteral("Error");
}

void TestWinsock::controlDeletedInOwnHandler()
{
    QFETCH(QString, event);

    Server server;
    QVERIFY(server.Listen());
    quint16 port = server.Port();
    // With the listener closed, the connect is refused, which produces Error.
    if (event == QLatin1String("Error"))
        server.sck[0]->Close(); // refused from now on
    // Created on the heap so the handler can delete it; the QPointer sees the deletion.
    auto *control = new WinsockControl;
    QPointer<WinsockControl> alive(control);
    // Each event's row deletes the control from inside its own handler.
    auto destroy = [control] { delete control; };
    if (event == QLatin1String("Connect"))
        QObject::connect(control, &WinsockControl::Connect, control, destroy);
    else if (event == QLatin1String("DataArrival"))
        QObject::connect(control, &WinsockControl::DataArrival, control, destroy);
    else if (event == QLatin1String("Close"))
        QObject::connect(control, &WinsockControl::Close, control, destroy);
    else
        QObject::connect(control, &WinsockControl::Error, control, destroy);
    (*control)->SetRemoteHost(LOOPBACK);
    (*control)->SetRemotePort(port);
    (*control)->Connect();
    // DataArrival and Close each need an action from the server end to happen.
    if (event == QLatin1String("DataArrival") || event == QLatin1String("Close")) {
        QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), 1, WAIT_MS);
        Winsock *peer = server.sck[server.accepted.first()];
        if (event == QLatin1String("DataArrival"))
            QVERIFY(peer->SendData("hello"));
        else
            peer->Close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), WAIT_MS);
    // After a delete inside a handler the dispatch depth must still unwind to 0.
    QCOMPARE(SocketReactor::DispatchDepth(), 0);
}

void TestWinsock::elementDestroyedByEarlierHandlerOfBatch()
{
    Server server;
    // The Server's reading is off so that only the handler below reacts.
    server.reading = false;
    QVERIFY(server.Listen());
    Client first, second;
    CONNECT_CLIENT(server, first, firstIndex);
    CONNECT_CLIENT(server, second, secondIndex);
    QList<int> fired;
    QObject::connect(&server.sck, &WinsockArray::DataArrival, &server.sck, [&](int Index) {
        fired << Index;
        // Each handler destroys the other client's element, so the first to fire removes the
        // other, whose event in the same batch must then be dropped.
        server.sck.Destroy(Index == firstIndex ? secondIndex : firstIndex);
    });
    // Both are ready before the server looks, so both come in one batch.
    QVERIFY(first.sck->SendData("1"));
    QVERIFY(second.sck->SendData("2"));
    QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 1, WAIT_MS);
    // The survivor still works; by the time its data is through, the other's event is long
    // gone.
    const int survivor = fired.first();
    Client &survivorClient = survivor == firstIndex ? first : second;
    // The survivor fires again, and fired holds only its index.
    QVERIFY(survivorClient.sck->SendData("again"));
    QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 2, WAIT_MS);
    QCOMPARE(fired, QList<int>({survivor, survivor}));
}

void TestWinsock::nestedPumpDeliversOtherConnection()
{
    Server server;
    server.reading = false;
    QVERIFY(server.Listen());
    Client first;
    CONNECT_CLIENT(server, first, firstIndex);
    // A raw peer writes at once: a Winsock of this program would write only at the end of the
    // pass, which the handler below is in the middle of.
    const int second = RawConnect(server.Port());
    QVERIFY(second >= 0);
    // The guard closes the raw socket however the test returns, a failed check included.
    const auto closeSecond = qScopeGuard([second] { ::close(second); });
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), 2, WAIT_MS);
    const int secondIndex = server.accepted.last();

    bool inFirstHandler = false;
    bool handled = false;
    bool secondCameInside = false;
    int depthInside = 0;
    QByteArray secondData;
    QObject::connect(&server.sck, &WinsockArray::DataArrival, &server.sck, [&](int Index) {
        QByteArray data;
        server.sck[Index]->GetData(data);
        if (Index == secondIndex) {
            secondData += data;
            // Set only when the second connection's data is delivered during the nested pumping
            // inside the first handler.
            if (inFirstHandler) {
                secondCameInside = true;
                depthInside = SocketReactor::DispatchDepth();
            }
            return;
        }
        if (Index != firstIndex || handled)
            return;
        inFirstHandler = true;
        // A raw send reaches the kernel at once, unlike a Winsock send, which waits for the end of
        // the pass.
        QCOMPARE(::send(second, "from the second", 15, MSG_NOSIGNAL), ssize_t(15));
        // Pumps until the second's data arrives, for at most 100000 rounds.
        for (int i = 0; i < 100000 && secondData.isEmpty(); ++i)
            PumpEvents();
        inFirstHandler = false;
        handled = true;
    });
    QVERIFY(first.sck->SendData("from the first"));
    QTRY_VERIFY_WITH_TIMEOUT(handled, WAIT_MS);
    QVERIFY(secondCameInside);
    QCOMPARE(secondData, QByteArray("from the second"));
    // The outer dispatch plus the nested one give a depth of at least 2.
    QVERIFY2(depthInside >= 2, qPrintable(QString::number(depthInside)));
    QCOMPARE(SocketReactor::DispatchDepth(), 0);
}

void TestWinsock::queueLimitClosesPeerThatDoesNotRead()
{
    constexpr qint64 LIMIT = 256 * 1024;
    Server server;
    QVERIFY(server.Listen());
    // A 4096-byte receive buffer, and the raw peer never reads, so output to it piles up in the
    // server's queue.
    const int raw = RawConnect(server.Port(), 4096);
    QVERIFY(raw >= 0);
    const auto closeRaw = qScopeGuard([raw] { ::close(raw); });
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), 1, WAIT_MS);
    const int stalled = server.accepted.first();
    Client reader;
    CONNECT_CLIENT(server, reader, readingIndex);
    // Both get the same 256 KiB limit; only the stalled one must hit it.
    server.sck[stalled]->SetMaxQueuedOutput(LIMIT);
    server.sck[readingIndex]->SetMaxQueuedOutput(LIMIT);

    QList<int> closed;
    int stateInHandler = -1;
    QObject::connect(&server.sck, &WinsockArray::Close, &server.sck, [&](int Index) {
        closed << Index;
        stateInHandler = server.sck[Index]->State();
        server.sck[Index]->Close();
    });

    // Like a broadcast: the same shared chunk to both, events run after each round.
    const QByteArray chunk = Pattern(64 * 1024);
    qint64 sentToReader = 0;
    qint64 mostQueued = 0;
    bool refused = false;
    // At most 2000 rounds of 64 KiB, stopping once a Close has been raised.
    for (int round = 0; round < 2000 && closed.isEmpty(); ++round) {
        Winsock *slow = server.sck[stalled];
        if (slow->State() == Winsock::Connected) {
            // A send that would exceed the limit is refused; the element is then PeerClosed with
            // its queue dropped, and later sends are refused too.
            if (!slow->SendData(chunk)) {
                refused = true;
                QCOMPARE(slow->State(), int(Winsock::PeerClosed));
                QCOMPARE(slow->BytesQueued(), qint64(0));
                QVERIFY(!slow->SendData(chunk));
            }
            // mostQueued stays within the limit: the send that would pass it is refused rather
            // than queued.
            mostQueued = qMax(mostQueued, slow->BytesQueued());
        }
        QVERIFY(server.sck[readingIndex]->SendData(chunk));
        sentToReader += chunk.size();
        PumpEvents();
    }
    QVERIFY(refused);
    // Close is raised afterwards, through the event loop, and only for the stalled element.
    QTRY_COMPARE_WITH_TIMEOUT(closed, QList<int>{stalled}, WAIT_MS);
    QCOMPARE(stateInHandler, int(Winsock::PeerClosed));
    QVERIFY(mostQueued > 0);
    QVERIFY(mostQueued <= LIMIT);
    // The raw peer then sees the connection end, by close or reset.
    QTRY_VERIFY_WITH_TIMEOUT(RawPeerEnded(raw), WAIT_MS);

    // The reader was not held back and lost nothing.
    QVERIFY(server.sck[readingIndex]->SendData(chunk));
    sentToReader += chunk.size();
    QTRY_COMPARE_WITH_TIMEOUT(reader.received.size(), sentToReader, WAIT_MS);
    QCOMPARE(server.sck[readingIndex]->State(), int(Winsock::Connected));
    // Every 64 KiB chunk arrived whole and in order.
    for (qsizetype at = 0; at < reader.received.size(); at += chunk.size())
        QCOMPARE(reader.received.mid(at, chunk.size()), chunk);
}

void TestWinsock::queueLimitJudgedAfterKernelTakes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("empty queue") << QByteArray();
    QTest::newRow("behind a send of the same pass") << QByteArray("first");
}

void TestWinsock::queueLimitJudgedAfterKernelTakes()
{
    QFETCH(QByteArray, before);

    Server server;
    QVERIFY(server.Listen());
    Client client;
    CONNECT_CLIENT(server, client, index);
    const QByteArray payload = Pattern(64 * 1024);
    Winsock *sender = server.sck[index];
    // Queued whole, the payload would pass the limit; the kernel of an idle connection takes
    // some of it at once, and only the rest counts.
    sender->SetMaxQueuedOutput(payload.size() - 1);
    // In the second row the payload queues behind "first", a send of the same pass, and is still
    // judged by what the kernel leaves.
    if (!before.isEmpty())
        QVERIFY(sender->SendData(before));
    QVERIFY(sender->SendData(payload));
    QCOMPARE(sender->State(), int(Winsock::Connected));
    QVERIFY(sender->BytesQueued() < payload.size());
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), before.size() + payload.size(), WAIT_MS);
    QCOMPARE(client.received, before + payload);
    QCOMPARE(sender->State(), int(Winsock::Connected));
}

void TestWinsock::sendsOfOnePassLeaveTogether_data()
{
    QTest::addColumn<bool>("fromHandler");
    QTest::newRow("outside any dispatch") << false;
    QTest::newRow("in a handler") << true;
}

void TestWinsock::sendsOfOnePassLeaveTogether()
{
    QFETCH(bool, fromHandler);

    Server server;
    QVERIFY(server.Listen());
    Client ann, bob, trigger;
    CONNECT_CLIENT(server, ann, annIndex);
    CONNECT_CLIENT(server, bob, bobIndex);
    CONNECT_CLIENT(server, trigger, triggerIndex);
    SocketReactor *reactor = SocketReactor::Instance();
    // Waits for flushes left from setting up the connections, so the count below reflects only
    // these sends.
    QTRY_COMPARE_WITH_TIMEOUT(reactor->PendingFlushes(), 0, WAIT_MS);

    const QList<QByteArray> toAnn{"one", Pattern(3000), "three"};
    const QList<QByteArray> toBob{"four", "five"};
    bool sent = false;
    qint64 annQueued = -1;
    int pending = -1;
    auto sendAll = [&] {
        for (const QByteArray &piece : toAnn)
            QVERIFY(server.sck[annIndex]->SendData(piece));
        for (const QByteArray &piece : toBob)
            QVERIFY(server.sck[bobIndex]->SendData(piece));
        // Nothing written yet; each element is in the list once, whatever its number of sends.
        annQueued = server.sck[annIndex]->BytesQueued();
        pending = reactor->PendingFlushes();
        sent = true;
    };
    if (fromHandler) {
        QObject::connect(&server.sck, &WinsockArray::DataArrival, &server.sck, [&](int Index) {
            if (Index == triggerIndex && !sent)
                sendAll();
        });
        QVERIFY(trigger.sck->SendData("go"));
        QTRY_VERIFY_WITH_TIMEOUT(sent, WAIT_MS);
    } else {
        sendAll();
    }
    // 3 + 3000 + 5 = 3008 bytes, all still queued.
    QCOMPARE(annQueued, qint64(3 + 3000 + 5));
    // Five sends to two elements give two entries.
    QCOMPARE(pending, 2);
    QTRY_COMPARE_WITH_TIMEOUT(ann.received.size(), annQueued, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(bob.received.size(), toBob.join().size(), WAIT_MS);
    QCOMPARE(ann.received, toAnn.join());
    QCOMPARE(bob.received, toBob.join());
    QCOMPARE(server.sck[annIndex]->BytesQueued(), qint64(0));
    QCOMPARE(reactor->PendingFlushes(), 0);
}

void TestWinsock::endBeforeFlushDeliversQueued_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("Close") << QStringLiteral("Close");
    QTest::newRow("Destroy") << QStringLiteral("Destroy");
    QTest::newRow("CloseAfterFlush") << QStringLiteral("CloseAfterFlush");
}

void TestWinsock::endBeforeFlushDeliversQueued()
{
    QFETCH(QString, end);

    Server server;
    QVERIFY(server.Listen());
    Client client;
    CONNECT_CLIENT(server, client, index);
    QSignalSpy clientClosed(&client.sck, &WinsockControl::Close);
    QObject::connect(&server.sck, &WinsockArray::Close, &server.sck,
                     [&server](int Index) { server.sck[Index]->Close(); });
    // 4 + 2000 + 5 = 2009 bytes, queued in one send.
    const QByteArray lastWords = "last" + Pattern(2000) + "words";
    Winsock *sender = server.sck[index];
    QVERIFY(sender->SendData(lastWords));
    QCOMPARE(sender->BytesQueued(), lastWords.size());
    // The element ends before the flush of its pass: its list entry is stale (or, for
    // CloseAfterFlush, the flush ends it), and the peer reads everything, then the end.
    if (end == QLatin1String("Close"))
        sender->Close();
    else if (end == QLatin1String("Destroy"))
        server.sck.Destroy(index);
    else
        sender->CloseAfterFlush();
    // The client reads all the queued bytes and then the end, whichever way the element was ended.
    QTRY_COMPARE_WITH_TIMEOUT(clientClosed.count(), 1, WAIT_MS);
    QCOMPARE(client.received, lastWords);
    // The flush list is empty afterwards, with no stale entry left.
    QCOMPARE(SocketReactor::Instance()->PendingFlushes(), 0);
}

void TestWinsock::acceptWaitsForDescriptors()
{
    Server server;
    QVERIFY(server.Listen());
    Client spare;
    CONNECT_CLIENT(server, spare, spareIndex);
    Q_UNUSED(spareIndex);
    // Noted so the test can ask whether the reactor is watching it.
    const int listenerFd = server.sck[0]->Descriptor();
    // Created before the limit is lowered, so this socket already exists; non-blocking so that
    // connect does not wait.
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    QVERIFY(raw >= 0);
    const auto closeRaw = qScopeGuard([raw] { ::close(raw); });

    // No descriptor left: the limit at the lowest free number.
    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
    // Worked example: if the lowest free number is 12, a soft limit of 12 allows only 0 to 11, all
    // of them in use, so no new descriptor can be opened and accepting must fail.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    rlimit tight = original;
    tight.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Restores the limit if a check fails and the test returns early.
    auto restore = qScopeGuard([&original] { setrlimit(RLIMIT_NOFILE, &original); });

    const sockaddr_in address = LoopbackAddress(server.Port());
    const int rc = ::connect(raw, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    // The kernel still completes the connection into the listener's backlog even though the server
    // cannot accept it.
    QVERIFY(rc == 0 || errno == EINPROGRESS);
    // The failed accept took the listener out of the set instead of spinning on it.
    QTRY_VERIFY_WITH_TIMEOUT(!SocketReactor::Existing()->IsWatched(listenerFd), WAIT_MS);
    QCOMPARE(server.sck[0]->State(), int(Winsock::Listening));
    // Only the spare's connection has been accepted.
    QCOMPARE(server.accepted.size(), 1);

    // Dismissed because the limit is restored right here, where the result can be checked.
    restore.dismiss();
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &original), 0);
    spare.sck->Close(); // a descriptor freed
    // With the limit back and a descriptor freed, the waiting connection is accepted and the
    // listener is watched again.
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), 2, WAIT_MS);
    QVERIFY(SocketReactor::Existing()->IsWatched(listenerFd));
}

void TestWinsock::arrayCreate_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("created");

    // Index 0 belongs to the listener and cannot be created; 32766 is the highest index allowed
    // and 32767 is out of range.
    QTest::newRow("0, the listener's") << 0 << false;
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("in the middle") << 1000 << true;
    QTest::newRow("32766, the highest") << 32766 << true;
    QTest::newRow("32767") << 32767 << false;
}

void TestWinsock::arrayCreate()
{
    QFETCH(int, index);
    QFETCH(bool, created);

    WinsockArray array;
    QCOMPARE(array.UBound(), 0);
    QCOMPARE(array.Create(index), created);
    QCOMPARE(array.UBound(), created ? index : 0);
    if (!created) {
        // Element(0) exists from the start, so only the other refused indexes must read back as
        // null.
        QVERIFY(index == 0 || !array.Element(index));
        return;
    }
    Winsock *element = array.Element(index);
    QVERIFY(element);
    QCOMPARE(array[index], element);
    QCOMPARE(element->Index(), index);
    QCOMPARE(element->State(), int(Winsock::Closed));
    // Creating an index that exists fails and keeps the same element.
    QVERIFY(!array.Create(index)); // exists already
    QCOMPARE(array.Element(index), element);
    array.Destroy(index);
    QVERIFY(!array.Element(index));
    // The upper bound follows the highest existing index, which is 0 once the only element is
    // gone.
    QCOMPARE(array.UBound(), 0);
}

void TestWinsock::arrayUpperBoundFollowsDestroy()
{
    WinsockArray array;
    Winsock *listener = array[0];
    QVERIFY(array.Create(1));
    QVERIFY(array.Create(5));
    QCOMPARE(array.UBound(), 5);
    // Gaps and indexes beyond either end read back as null rather than failing.
    QVERIFY(!array[3]);
    QVERIFY(!array[6]);
    QVERIFY(!array[-1]);
    // Destroying an absent index does nothing.
    array.Destroy(3); // absent: harmless
    QCOMPARE(array.UBound(), 5);
    array.Destroy(5);
    // Worked example: elements 1 and 5 exist and 3 does not, so destroying 5 drops the bound to 1.
    QCOMPARE(array.UBound(), 1);
    // Element 0 cannot be destroyed.
    array.Destroy(0); // the listener stays
    QCOMPARE(array[0], listener);
    array.Destroy(1);
    QCOMPARE(array.UBound(), 0);
    QVERIFY(array.Create(2));
    QCOMPARE(array.UBound(), 2);
    // Creating 2 alone leaves a gap at 1.
    QVERIFY(!array[1]);
}

void TestWinsock::fullArrayOpensNoDescriptors()
{
    WinsockArray array;
    const int before = OpenDescriptors();
    // Creating every allowed index, 1 to 32766.
    for (int index = 1; index <= WinsockArray::MAX_INDEX; ++index)
        QVERIFY(array.Create(index));
    QCOMPARE(array.UBound(), 32766);
    QVERIFY(!array.Create(32767));
    // An element opens no descriptor until it is used, so the count is unchanged with the array
    // full.
    QCOMPARE(OpenDescriptors(), before);
    for (int index : {1, 16383, 32766}) {
        QCOMPARE(array[index]->State(), int(Winsock::Closed));
        QCOMPARE(array[index]->Descriptor(), -1);
        QVERIFY(!array[index]->SendData("x"));
    }
    // Destroyed from the top down, and the bound is back at 0 at the end.
    for (int index = WinsockArray::MAX_INDEX; index >= 1; --index)
        array.Destroy(index);
    QCOMPARE(array.UBound(), 0);
    QCOMPARE(OpenDescriptors(), before);
}

// QTEST_MAIN rather than the appless form: the sockets need an application event loop to deliver
// their events.
QTEST_MAIN(TestWinsock)
#include "tst_winsock.moc"
