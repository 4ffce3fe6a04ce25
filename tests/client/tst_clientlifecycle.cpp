// A connection's life in the client: CON on connect, the lost and error lines, Disconnect, the
// ways back to the connect window in every state, and how closing the chat window or Exit ends
// the program.
#include "ClientTestSupport.h"

#include "Colors.h"
#include "ModClient.h"
#include "frmAbout.h"

#include <QListWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace {
// The six states that BringTo() can put a chat window in; the six are combined with both Actions
// in backToConnect_data.
enum class State { Connecting, Connected, ClosedByServer, Error, Booted, Disconnected };
enum class Action { Escape, Reconnect };

// A loopback port on which nothing listens.
quint16 RefusingPort()
{
    // Listening on port 0 lets the system pick a free port. Closing at once leaves the port with
    // nothing listening, so connecting to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Counts the close events a window receives.
class CloseCounter : public QObject
{
public:
    // The number of close events seen so far.
    int Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Close)
            ++Count;
        // Returning false lets each close event still reach the window; the filter only counts.
        return false;
    }
};

// Finds a shown About window among the top-level windows, or returns null when none is shown.
QWidget *VisibleAbout()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<frmAbout *>(w) && w->isVisible())
            return w;
    return nullptr;
}
} // namespace

Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Action)

class TestClientLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void conRightAfterConnect();
    void lostConnection();
    void refusedConnectionShowsTheError();
    void errorLine_data();
    void errorLine();
    void errorEventLines_data();
    void errorEventLines();
    void disconnect_data();
    void disconnect();
    void backToConnect_data();
    void backToConnect();
    void escapeFromEveryControl_data();
    void escapeFromEveryControl();
    void closingTheChatWindowEndsTheProgram_data();
    void closingTheChatWindowEndsTheProgram();
    void closeProgramRunsOnce();
    void exitClosesEverythingAlsoTheAboutWindow();
    void exitEndsTheEventLoop();

private:
    frmChat *BringTo(State To);

    // A new fake server for each test, destroyed last in cleanup().
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<frmConnect> m_connect;
};

void TestClientLifecycle::initTestCase()
{
    ModClient::Init();
}

void TestClientLifecycle::init()
{
    // The connect window is shown, as the program shows it at start.
    m_server = std::make_unique<FakeServer>();
    m_connect = std::make_unique<frmConnect>();
    m_connect->show();
}

void TestClientLifecycle::cleanup()
{
    // The About window is closed first, then the client is ended, and the server goes last so the
    // client's close can still reach it.
    CloseAbout();
    EndClient(m_connect);
    m_server.reset();
}

// A chat window in the given state, with "Bob" in its list.
frmChat *TestClientLifecycle::BringTo(State To)
{
    const QString ann = QStringLiteral("ann");
    if (To == State::Connecting) {
        // The window counts as connecting only if SocketState() is 6 right after the start.
        // Otherwise the result is null, and the caller's QVERIFY fails.
        frmChat *chat = StartClient(*m_connect, QStringLiteral("127.0.0.1"),
                                    m_server->PortText(), ann);
        return chat && chat->SocketState() == 6 ? chat : nullptr;
    }
    if (To == State::Error) {
        // The connection goes to a port that refuses it. The wait is for three lines: the
        // connecting line and the two error lines that refusedConnectionShowsTheError() checks.
        frmChat *chat = StartClient(*m_connect, QStringLiteral("127.0.0.1"),
                                    QString::number(RefusingPort()), ann);
        return chat && QTest::qWaitFor([&] { return Lines(chat->rtbChat).size() == 3; }, WAIT_MS)
                   ? chat
                   : nullptr;
    }
    // The other four states start from a full connection; Connected is returned as it stands.
    frmChat *chat = ConnectClient(*m_connect, *m_server, ann);
    if (!chat)
        return nullptr;
    // "Bob" is added so that tests can see whether an event keeps the user list or empties it.
    chat->lstUsers->addItem(QStringLiteral("Bob"));
    switch (To) {
    case State::ClosedByServer:
        // The server side closes, and the test waits until the client's socket reports state 0.
        m_server->Peer()->disconnectFromHost();
        if (!QTest::qWaitFor([&] { return chat->SocketState() == 0; }, WAIT_MS))
            return nullptr;
        break;
    case State::Booted:
        // The server boots "ann", and again the test waits for state 0.
        m_server->Send("BOT\x02" "ann\x02\x04");
        if (!QTest::qWaitFor([&] { return chat->SocketState() == 0; }, WAIT_MS))
            return nullptr;
        break;
    case State::Disconnected:
        // Disconnect from the menu needs no wait; disconnect() shows it takes effect at once.
        chat->mnuDisconnect->trigger();
        break;
    default:
        break;
    }
    return chat;
}

void TestClientLifecycle::conRightAfterConnect()
{
    frmChat *chat = StartClient(*m_connect, QStringLiteral("127.0.0.1"), m_server->PortText(),
                                QStringLiteral("ann"));
    QVERIFY(chat);
    // CON is the first thing the server receives, naming the nickname given to StartClient().
    QVERIFY(m_server->WaitForReceived("CON\x02" "ann\x04"));
    QCOMPARE(Lines(chat->rtbChat), (QStringList{"> Connecting to 127.0.0.1:" +
                                                    m_server->PortText() + "...",
                                                "> Connected!"}));
    // The connecting line is grey and "Connected!" is green.
    QCOMPARE(ColorAtLine(chat->rtbChat, 0), ToQColor(COLOR_GREY));
    QCOMPARE(ColorAtLine(chat->rtbChat, 1), ToQColor(COLOR_GREEN));
    QCOMPARE(chat->SocketState(), ModClient::STATE_CONNECTED);
}

void TestClientLifecycle::lostConnection()
{
    frmChat *chat = BringTo(State::ClosedByServer);
    QVERIFY(chat);
    const QStringList lines = Lines(chat->rtbChat);
    QCOMPARE(lines.last(), QStringLiteral("> The connection to the server was lost! Press the "
                                          "[ESC] key to re-connect."));
    // The lost line is grey.
    QCOMPARE(ColorAtLine(chat->rtbChat, lines.size() - 1), ToQColor(COLOR_GREY));
    // Losing the connection keeps the user list.
    QCOMPARE(chat->lstUsers->count(), 1); // the list stays as it was
    QVERIFY(chat->isVisible());
}

void TestClientLifecycle::refusedConnectionShowsTheError()
{
    frmChat *chat = BringTo(State::Error);
    QVERIFY(chat);
    const QStringList lines = Lines(chat->rtbChat);
    // The line follows the same format as ModClient::ErrorLine(), checked in errorLine().
    QCOMPARE(lines.at(1), QStringLiteral("> Error (111): Connection refused."));
    QCOMPARE(lines.at(2), QStringLiteral("> Press the [ESC] key to re-connect."));
    // Both error lines are maroon.
    QCOMPARE(ColorAtLine(chat->rtbChat, 1), ToQColor(COLOR_MAROON));
    QCOMPARE(ColorAtLine(chat->rtbChat, 2), ToQColor(COLOR_MAROON));
    QCOMPARE(chat->SocketState(), 0);
}

void TestClientLifecycle::errorLine_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("line");
    // A full stop is added only when the description does not already end in one. "Connection
    // refused" gains one, while "Odd.." is left as it is.
    QTest::newRow("without a full stop")
        << 111 << "Connection refused" << "> Error (111): Connection refused.";
    QTest::newRow("with a full stop")
        << 10061 << "Connection is forcefully rejected."
        << "> Error (10061): Connection is forcefully rejected.";
    QTest::newRow("ends in two full stops") << 5 << "Odd.." << "> Error (5): Odd..";
    QTest::newRow("negative number")
        << -2 << "Name or service not known" << "> Error (-2): Name or service not known.";
    // An empty description still gets the full stop, which gives ": .".
    QTest::newRow("empty description") << 0 << "" << "> Error (0): .";
}

void TestClientLifecycle::errorLine()
{
    QFETCH(int, number);
    QFETCH(QString, description);
    QTEST(ModClient::ErrorLine(number, description), "line");
}

void TestClientLifecycle::errorEventLines_data()
{
    // The same rows serve the live handler, so both must produce the same line.
    errorLine_data();
}

// The window's Error handler, in a live connection: the socket is closed, two maroon lines are
// added, and the list stays as it was.
void TestClientLifecycle::errorEventLines()
{
    QFETCH(int, number);
    QFETCH(QString, description);
    QFETCH(QString, line);
    frmChat *chat = BringTo(State::Connected);
    QVERIFY(chat);
    const QStringList before = Lines(chat->rtbChat);
    // OnError() is called directly, with the row's number and description, on a window that is
    // still connected.
    chat->OnError(number, description);
    QCOMPARE(Lines(chat->rtbChat),
             (before + QStringList{line, "> Press the [ESC] key to re-connect."}));
    QCOMPARE(chat->SocketState(), 0);
    QCOMPARE(chat->lstUsers->count(), 1);
    // The handler really closes the socket: the server sees the peer go.
    QVERIFY(m_server->WaitForPeerClosed());
}

void TestClientLifecycle::disconnect_data()
{
    QTest::addColumn<State>("state");
    QTest::newRow("connecting") << State::Connecting;
    QTest::newRow("connected") << State::Connected;
    QTest::newRow("lost") << State::ClosedByServer;
    QTest::newRow("error") << State::Error;
}

void TestClientLifecycle::disconnect()
{
    QFETCH(State, state);
    frmChat *chat = BringTo(state);
    QVERIFY(chat);
    // "Cy" ensures the list is not empty even in the connecting and error states, where BringTo()
    // adds no "Bob".
    chat->lstUsers->addItem(QStringLiteral("Cy"));
    chat->mnuDisconnect->trigger();
    // Disconnect replaces the whole transcript with the single word and empties the list, whatever
    // the state.
    QCOMPARE(chat->rtbChat->toPlainText(), QStringLiteral("disconnected"));
    QCOMPARE(chat->lstUsers->count(), 0);
    QCOMPARE(chat->SocketState(), 0);
    QVERIFY(chat->isVisible());
    if (state == State::Connected) {
        QVERIFY(m_server->WaitForPeerClosed());
        // Events are processed so a late socket event would have added its line before the second
        // check.
        QCoreApplication::processEvents();
        // Closing from this side raises no Close event: no lost line follows.
        QCOMPARE(chat->rtbChat->toPlainText(), QStringLiteral("disconnected"));
    }
}

void TestClientLifecycle::backToConnect_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("back");
    // Each state gets one row per action, twelve in all.
    const struct {
        const char *name;
        State state;
    } states[] = {{"connecting", State::Connecting},    {"connected", State::Connected},
                  {"closed", State::ClosedByServer},    {"error", State::Error},
                  {"booted", State::Booted},            {"disconnected", State::Disconnected}};
    for (const auto &s : states) {
        // ESC goes back in every state except Connected; for example, "connected, ESC" expects the
        // chat window to stay.
        QTest::addRow("%s, ESC", s.name) << s.state << Action::Escape
                                         << (s.state != State::Connected);
        // Reconnect goes back in every state.
        QTest::addRow("%s, Reconnect", s.name) << s.state << Action::Reconnect << true;
    }
}

void TestClientLifecycle::backToConnect()
{
    QFETCH(State, state);
    QFETCH(Action, action);
    QFETCH(bool, back);
    // The server field is set so that its value can be checked after the return.
    m_connect->txtServer->setText(QStringLiteral("127.0.0.1"));
    // The QPointer turns null once the chat window is deleted, which is checked after
    // FlushDeletes().
    const QPointer<frmChat> chat(BringTo(state));
    QVERIFY(chat);
    // The port that BringTo() filled in, kept for the check after the return.
    const QString port = m_connect->txtPort->text();

    if (action == Action::Escape)
        QTest::keyClick(chat->txtMsg, Qt::Key_Escape);
    else
        chat->mnuReconnect->trigger();

    QCOMPARE(m_connect->isVisible(), back);
    FlushDeletes();
    QCOMPARE(chat.isNull(), back);
    // Going back to the connect window never starts the program's close.
    QVERIFY(!ModClient::ProgramClosing()); // the program goes on
    if (back) {
        QCOMPARE(m_connect->txtServer->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(m_connect->txtPort->text(), port);
        // The connect window keeps the nickname it connected with.
        QCOMPARE(m_connect->txtNickname->text(), QStringLiteral("ann"));
        if (state == State::Connected)
            QVERIFY(m_server->WaitForPeerClosed()); // the server sees the user leave
    } else {
        // ESC while connected leaves the connection and the window as they were.
        QCOMPARE(chat->SocketState(), ModClient::STATE_CONNECTED);
        QVERIFY(chat->isVisible());
    }
}

void TestClientLifecycle::escapeFromEveryControl_data()
{
    QTest::addColumn<QString>("control");
    // "frmChat" stands for the window itself; the other names are child controls found by object
    // name.
    for (const char *name : {"rtbChat", "lstUsers", "txtMsg", "txtPassword", "cmdSend", "frmChat"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestClientLifecycle::escapeFromEveryControl()
{
    QFETCH(QString, control);
    // The connection is lost in this state, where ESC always goes back.
    const QPointer<frmChat> chat(BringTo(State::ClosedByServer));
    QVERIFY(chat);
    QWidget *target = control == QLatin1String("frmChat")
                          ? static_cast<QWidget *>(chat.data())
                          : chat->findChild<QWidget *>(control);
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key_Escape);
    QVERIFY(m_connect->isVisible());
    FlushDeletes();
    QVERIFY(chat.isNull());
}

void TestClientLifecycle::closingTheChatWindowEndsTheProgram_data()
{
    QTest::addColumn<State>("state");
    QTest::newRow("connecting") << State::Connecting;
    QTest::newRow("connected") << State::Connected;
    QTest::newRow("lost") << State::ClosedByServer;
}

void TestClientLifecycle::closingTheChatWindowEndsTheProgram()
{
    QFETCH(State, state);
    const QPointer<frmChat> chat(BringTo(state));
    QVERIFY(chat);
    // The filter counts how often the connect window is closed as a result.
    CloseCounter connectCloses;
    m_connect->installEventFilter(&connectCloses);

    chat->close(); // the close box

    QVERIFY(ModClient::ProgramClosing());
    // The connect window is closed exactly once.
    QCOMPARE(connectCloses.Count, 1);
    QVERIFY(!m_connect->isVisible());
    FlushDeletes();
    QVERIFY(chat.isNull());
    if (state == State::Connected)
        QVERIFY(m_server->WaitForPeerClosed());
}

// A second CloseProgram() must not close the connect window again; the count stays at 1.
void TestClientLifecycle::closeProgramRunsOnce()
{
    const QPointer<frmChat> chat(BringTo(State::Connected));
    QVERIFY(chat);
    CloseCounter connectCloses;
    m_connect->installEventFilter(&connectCloses);
    ModClient::CloseProgram();
    ModClient::CloseProgram();
    QCOMPARE(connectCloses.Count, 1);
    FlushDeletes();
    QVERIFY(chat.isNull());
    QVERIFY(m_server->WaitForPeerClosed());
}

void TestClientLifecycle::exitClosesEverythingAlsoTheAboutWindow()
{
    const QPointer<frmChat> chat(BringTo(State::Connected));
    QVERIFY(chat);
    chat->mnuAbout->trigger();
    // The About window is opened from the chat window's menu so that Exit has a third window to
    // close.
    QVERIFY(VisibleAbout());
    CloseCounter connectCloses;
    m_connect->installEventFilter(&connectCloses);

    chat->mnuExit->trigger();

    // Exit leaves no About window shown.
    QVERIFY(!VisibleAbout());
    QCOMPARE(connectCloses.Count, 1);
    QVERIFY(ModClient::ProgramClosing());
    FlushDeletes();
    QVERIFY(chat.isNull());
    QVERIFY(m_server->WaitForPeerClosed());
}

// Exit ends the event loop itself: with another window still open, the chat window's close alone
// would not have ended it.
void TestClientLifecycle::exitEndsTheEventLoop()
{
    const QPointer<frmChat> chat(BringTo(State::Connected));
    QVERIFY(chat);
    QWidget bystander;
    bystander.show();
    // Exit is triggered only once exec() below is running its event loop.
    QTimer::singleShot(0, chat, [&] { chat->mnuExit->trigger(); });
    QTimer fallback;
    fallback.setSingleShot(true);
    // If Exit does not end the loop, this timer ends it with 1 after WAIT_MS, so the test fails
    // instead of hanging.
    connect(&fallback, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    fallback.start(WAIT_MS);
    // exec() returns 0 only when the loop was ended by Exit.
    QCOMPARE(QCoreApplication::exec(), 0);
    // After Exit the chat window is gone or at least hidden.
    QVERIFY(chat.isNull() || !chat->isVisible());
}

QTEST_MAIN(TestClientLifecycle)
#include "tst_clientlifecycle.moc"
