// A whole conversation in one process: the server started from its setup window, three members
// connected from their connect windows, all over loopback; every transcript and user list is
// checked after each step.
#include "FreePort.h"
#include "Member.h"
#include "MessageBox.h"
#include "ModServer.h"
#include "frmChat.h"
#include "frmStart.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <memory>


namespace {

// Upper bound for every polled wait in the test; the windows answer over loopback sockets, so each
// expectation is retried until it holds or this many milliseconds have passed.
constexpr int WAIT_MS = 10000;

// Nickname typed into the server's setup window; every expected user list below puts it after the
// members.
const QString OPERATOR = QStringLiteral("Olga");
// Room password typed into the console and into Ann's and Bob's windows; Cy is first given
// OTHER_PASSWORD, so room messages decrypt to something else for Cy and Cy's messages are
// unreadable to the others.
const QString PASSWORD = QStringLiteral("open sesame");
const QString OTHER_PASSWORD = QStringLiteral("wrong door");

// Line each still-connected member's transcript gains when the server goes away, checked in
// reconnectOnConsole.
const QString LOST = QStringLiteral(
    "> The connection to the server was lost! Press the [ESC] key to re-connect.");

// Splits a transcript box into lines for comparison with an expected list, dropping the empty
// entry a trailing newline leaves.
QStringList Lines(const QTextEdit *Transcript)
{
    // As the user reads it: the zero-width wrap points in long stretches show nothing.
    QStringList lines =
        Transcript->toPlainText().remove(QChar(0x200B)).split(QLatin1Char('\n'));
    // For example "a\nb\n" splits into "a", "b", "" and becomes "a", "b"; an empty box splits into
    // one empty entry, which is removed, giving an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Item texts of a user list in display order, so the expected lists below also fix the order.
QStringList Items(const QListWidget *List)
{
    QStringList items;
    for (int i = 0; i < List->count(); ++i)
        items << List->item(i)->text();
    return items;
}

// Connections the server holds a live record for.
int LiveSessions()
{
    // Checks every slot number from 1 to SessionUpperBound inclusive and counts those with a live
    // record; after Cy is booted this must come down to 2.
    int live = 0;
    for (int i = 1; i <= ModServer::SessionUpperBound(); ++i)
        live += ModServer::LiveSession(i) ? 1 : 0;
    return live;
}

QString Joined(const QString &Nickname)
{
    return Nickname + QStringLiteral(" has joined the room.");
}

QString Left(const QString &Nickname)
{
    return Nickname + QStringLiteral(" has left the room.");
}

// Form of a readable chat line, e.g. Said("Ann", "hi") gives "Ann: hi"; CheckUnreadable relies on
// the same "Sender: " prefix.
QString Said(const QString &Nickname, const QString &Text)
{
    return Nickname + QStringLiteral(": ") + Text;
}

} // namespace

// The checks run in helpers; a step stops at the first one that fails.
#define CHECK(call)                                                                                \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// The slots run in declaration order and share the members below: each step appends what it
// expects to the line and user lists, so every later step assumes the earlier ones left the
// server, console and members in exactly that state.
class TestConversation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void serverStartsFromSetupWindow();
    void threeMembersJoin();
    void samePasswordIsReadByAll();
    void escapedFormIsReadByAll();
    void operatorChats();
    void warning();
    void boot();
    void memberLeaves();
    void bootedMemberComesBack();
    void reconnectOnConsole();
    void cleanupTestCase();

private:
    // Every window as the test expects it now; compared whole after each step.
    void CheckEveryone();
    // Fails the current test unless line Line of Reader's transcript is a message from Sender that
    // arrived but does not read as Plain.
    void CheckUnreadable(const Member &Reader, int Line, const QString &Sender,
                         const QString &Plain);

    // QPointer so that a window the program deletes itself reads as null; reconnectOnConsole
    // relies on this for both the console and the first setup window.
    QPointer<frmStart> m_setup;
    QPointer<frmChat> m_console;
    quint16 m_port = 0;
    // Filled by the message box handler; CheckEveryone requires it empty, so a step that expects a
    // box checks and clears it first.
    QStringList m_boxes; // message boxes shown
    // Created in threeMembersJoin and reset when a member's program ends; CheckEveryone skips a
    // null member.
    std::unique_ptr<Member> m_ann, m_bob, m_cy;

    QStringList m_consoleLines;
    QStringList m_annLines, m_bobLines, m_cyLines;
    QStringList m_consoleUsers, m_annUsers, m_bobUsers, m_cyUsers;
    // Lines of Cy's transcript that hold a message under the room's password, which Cy cannot
    // read: (line, sender, plain text).
    struct Unreadable {
        // Index into Cy's transcript; m_cyLines holds the readable text at the same index so the
        // remaining lines can be compared whole.
        int Line;
        QString Sender;
        QString Plain;
    };
    // Cleared when Cy connects again, since the indexes refer to the old chat window's transcript.
    QList<Unreadable> m_cyUnreadable;
};

void TestConversation::initTestCase()
{
    // Every message box the program would show is recorded instead, so no dialog blocks the test
    // and each step can assert which texts appeared.
    SetMessageBoxHandler([this](const MessageBoxRequest &r) { m_boxes << r.Text; });
}

void TestConversation::CheckUnreadable(const Member &Reader, int Line, const QString &Sender,
                                       const QString &Plain)
{
    const QStringList lines = Reader.Transcript();
    // The line must exist before it is read; a short transcript fails here rather than going out
    // of range.
    QVERIFY(Line < lines.size());
    QVERIFY2(lines.at(Line).startsWith(Sender + QStringLiteral(": ")), qPrintable(lines.at(Line)));
    QVERIFY2(lines.at(Line) != Said(Sender, Plain), qPrintable(lines.at(Line)));
    // With Sender "Ann" the prefix "Ann: " is 5 characters, so the line must be longer than 5:
    // some decrypted text arrived.
    QVERIFY(lines.at(Line).size() > Sender.size() + 2); // something arrived, only unreadable
}

void TestConversation::CheckEveryone()
{
    // Each comparison is polled up to WAIT_MS; the console is checked first, then each member
    // still present.
    QTRY_COMPARE_WITH_TIMEOUT(Lines(m_console->rtbChat), m_consoleLines, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(Items(m_console->lstUsers), m_consoleUsers, WAIT_MS);
    if (m_ann) {
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->Transcript(), m_annLines, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->Users(), m_annUsers, WAIT_MS);
    }
    if (m_bob) {
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->Transcript(), m_bobLines, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->Users(), m_bobUsers, WAIT_MS);
    }
    if (m_cy) {
        // Cy's own password differs: lines under the room's password are unreadable to Cy and
        // are checked on their own.
        QTRY_COMPARE_WITH_TIMEOUT(m_cy->Transcript().size(), m_cyLines.size(), WAIT_MS);
        QStringList seen = m_cy->Transcript();
        // Each unreadable line is checked, then replaced in the copy by the expected readable
        // text, so the rest of Cy's transcript must match exactly.
        for (const Unreadable &u : std::as_const(m_cyUnreadable)) {
            CHECK(CheckUnreadable(*m_cy, u.Line, u.Sender, u.Plain));
            seen[u.Line] = m_cyLines.at(u.Line);
        }
        QCOMPARE(seen, m_cyLines);
        QTRY_COMPARE_WITH_TIMEOUT(m_cy->Users(), m_cyUsers, WAIT_MS);
    }
    // No step may leave a message box unaccounted for.
    QCOMPARE(m_boxes, QStringList());
}

void TestConversation::serverStartsFromSetupWindow()
{
    m_setup = new frmStart;
    m_setup->show();
    // The setup window starts with the default nickname, which the test replaces with OPERATOR.
    QCOMPARE(m_setup->txtNickname->text(), QStringLiteral("Server"));
    m_setup->txtNickname->clear();
    QTest::keyClicks(m_setup->txtNickname, OPERATOR);
    // Another program may take the free port before the server does: the setup window says so
    // and stays, and the next free port is tried.
    for (int attempt = 0; attempt < 5 && !m_console; ++attempt) {
        m_port = FreePort();
        QVERIFY(m_port != 0);
        m_setup->txtPort->clear();
        QTest::keyClicks(m_setup->txtPort, QString::number(m_port));
        QTest::mouseClick(m_setup->cmdStart, Qt::LeftButton);
        // The console exists only once the server listens; a failed start leaves this null.
        m_console = qobject_cast<frmChat *>(ModServer::TheConsole.Window.data());
        if (!m_console) {
            // A failed start shows exactly one box naming the port, and the setup window stays
            // open for the next try.
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY2(m_boxes.first().startsWith(QStringLiteral("Could not listen on port %1: ")
                                                    .arg(m_port)),
                     qPrintable(m_boxes.first()));
            QVERIFY(m_setup->isVisible());
            m_boxes.clear();
        }
    }
    QCOMPARE(m_boxes, QStringList());
    QVERIFY(m_console);
    QVERIFY(m_console->isVisible());
    QVERIFY(!m_setup->isVisible());
    QCOMPARE(m_console->windowTitle(), QStringLiteral("Rudurov Server : ONLINE"));

    const QStringList lines = Lines(m_console->rtbChat);
    QCOMPARE(lines.size(), 1);
    const QRegularExpression started(QStringLiteral(R"(^> Server started on local IP \(.+:%1\)\.$)")
                                         .arg(m_port));
    QVERIFY2(started.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    m_consoleLines = lines;
    m_consoleUsers = {OPERATOR};
    // Set after the server starts, so the console's messages from here on are encrypted under
    // PASSWORD.
    m_console->txtPassword->clear();
    QTest::keyClicks(m_console->txtPassword, PASSWORD);
    CHECK(CheckEveryone());
}

void TestConversation::threeMembersJoin()
{
    QVERIFY(m_console);
    // Lines a newly connected member sees before its own join line.
    const QString connecting = QStringLiteral("> Connecting to 127.0.0.1:%1...").arg(m_port);
    const QString connected = QStringLiteral("> Connected!");
    const QString newConnection = QStringLiteral("> 127.0.0.1 connected!");

    // Ann
    m_ann = std::make_unique<Member>(QStringLiteral("Ann"));
    QVERIFY(m_ann->Connect(QStringLiteral("127.0.0.1"), m_port));
    QVERIFY(!m_ann->ConnectWindowOpen());
    QCOMPARE(m_ann->ChatCaption(), QStringLiteral("Rudurov Client - connected as : Ann"));
    m_consoleLines << newConnection << Joined("Ann");
    m_consoleUsers = {"Ann", OPERATOR};
    m_annLines = {connecting, connected, Joined("Ann")};
    m_annUsers = {"Ann", OPERATOR};
    CHECK(CheckEveryone());
    // Each member's password is typed only after the join is checked; later messages from that
    // member are encrypted under it.
    m_ann->TypePassword(PASSWORD);

    // Bob
    m_bob = std::make_unique<Member>(QStringLiteral("Bob"));
    QVERIFY(m_bob->Connect(QStringLiteral("127.0.0.1"), m_port));
    m_consoleLines << newConnection << Joined("Bob");
    m_consoleUsers = {"Ann", "Bob", OPERATOR};
    m_annLines << Joined("Bob");
    m_annUsers = m_consoleUsers;
    m_bobLines = {connecting, connected, Joined("Bob")};
    m_bobUsers = m_consoleUsers;
    CHECK(CheckEveryone());
    m_bob->TypePassword(PASSWORD);

    // Cy, who was given another password
    m_cy = std::make_unique<Member>(QStringLiteral("Cy"));
    QVERIFY(m_cy->Connect(QStringLiteral("127.0.0.1"), m_port));
    m_consoleLines << newConnection << Joined("Cy");
    m_consoleUsers = {"Ann", "Bob", "Cy", OPERATOR};
    m_annLines << Joined("Cy");
    m_bobLines << Joined("Cy");
    m_annUsers = m_bobUsers = m_consoleUsers;
    m_cyLines = {connecting, connected, Joined("Cy")};
    m_cyUsers = m_consoleUsers;
    CHECK(CheckEveryone());
    // Cy's differing password is what makes m_cyUnreadable necessary from the next step on.
    m_cy->TypePassword(OTHER_PASSWORD);
}

void TestConversation::samePasswordIsReadByAll()
{
    QVERIFY(m_cy);
    const QString hello = QStringLiteral("Hello everybody, it is Ann.");
    // Plain text whose packet is not the escaped form, so the ordinary chat packet is exercised
    // here.
    QVERIFY(!m_ann->NeedsEscapedForm(hello, PASSWORD));
    m_ann->Say(hello);
    m_consoleLines << Said("Ann", hello);
    m_annLines << Said("Ann", hello);
    m_bobLines << Said("Ann", hello);
    // The index is the position the line is about to take, the size of m_cyLines before the
    // append.
    m_cyUnreadable << Unreadable{int(m_cyLines.size()), "Ann", hello};
    m_cyLines << Said("Ann", hello); // checked as unreadable, see above
    CHECK(CheckEveryone());

    // Non-ASCII characters go through Member's key-text path rather than plain key clicks.
    const QString reply = QStringLiteral("Hi Ann — Bob here, ünïcödé and all.");
    QVERIFY(!m_bob->NeedsEscapedForm(reply, PASSWORD));
    m_bob->Say(reply);
    m_consoleLines << Said("Bob", reply);
    m_annLines << Said("Bob", reply);
    m_bobLines << Said("Bob", reply);
    m_cyUnreadable << Unreadable{int(m_cyLines.size()), "Bob", reply};
    m_cyLines << Said("Bob", reply);
    CHECK(CheckEveryone());

    // Cy writes under the other password: nobody else can read it, Cy can.
    const QString lost = QStringLiteral("Can anybody read me?");
    m_cy->Say(lost);
    // Cy's own line reads correctly because Cy decrypts the server's copy under the same password
    // Cy sent it with.
    m_cyLines << Said("Cy", lost); // Cy reads it when the server's copy comes back
    QTRY_COMPARE_WITH_TIMEOUT(m_cy->Transcript().size(), m_cyLines.size(), WAIT_MS);
    // The others get one more line whose exact text cannot be predicted, so only the sizes are
    // awaited here.
    QTRY_COMPARE_WITH_TIMEOUT(m_ann->Transcript().size(), m_annLines.size() + 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(m_bob->Transcript().size(), m_bobLines.size() + 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(Lines(m_console->rtbChat).size(), m_consoleLines.size() + 1,
                              WAIT_MS);
    CHECK(CheckUnreadable(*m_ann, int(m_annLines.size()), "Cy", lost));
    CHECK(CheckUnreadable(*m_bob, int(m_bobLines.size()), "Cy", lost));
    const QString consoleLine = Lines(m_console->rtbChat).at(m_consoleLines.size());
    QVERIFY(consoleLine.startsWith(QStringLiteral("Cy: ")) && consoleLine != Said("Cy", lost));
    // The actual unreadable lines become the expected ones, so later full comparisons include
    // them.
    m_annLines << m_ann->Transcript().last();
    m_bobLines << m_bob->Transcript().last();
    m_consoleLines << consoleLine;
    CHECK(CheckEveryone());
}

void TestConversation::escapedFormIsReadByAll()
{
    QVERIFY(m_cy);
    // A text whose ciphertext holds a byte that only the escaped chat packet can carry.
    QString text;
    // Tries up to 500 numbered texts and takes the first whose packet starts with MSGE; if none
    // does, text stays empty and the step fails.
    for (int i = 0; i < 500 && text.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("Bob's note number %1").arg(i);
        if (m_bob->NeedsEscapedForm(candidate, PASSWORD))
            text = candidate;
    }
    QVERIFY(!text.isEmpty());
    m_bob->Say(text);
    m_consoleLines << Said("Bob", text);
    m_annLines << Said("Bob", text);
    m_bobLines << Said("Bob", text);
    m_cyUnreadable << Unreadable{int(m_cyLines.size()), "Bob", text};
    m_cyLines << Said("Bob", text);
    CHECK(CheckEveryone());
}

void TestConversation::operatorChats()
{
    QVERIFY(m_cy);
    const QString text = QStringLiteral("Welcome, all three of you.");
    // The operator types straight into the console, without the Member helpers, since the console
    // belongs to the server.
    QTest::keyClicks(m_console->txtMsg, text);
    QTest::keyClick(m_console->txtMsg, Qt::Key_Return);
    // Sending clears the message box.
    QCOMPARE(m_console->txtMsg->text(), QString());
    m_consoleLines << Said(OPERATOR, text);
    m_annLines << Said(OPERATOR, text);
    m_bobLines << Said(OPERATOR, text);
    m_cyUnreadable << Unreadable{int(m_cyLines.size()), OPERATOR, text};
    m_cyLines << Said(OPERATOR, text);
    CHECK(CheckEveryone());
}

void TestConversation::warning()
{
    QVERIFY(m_cy);
    const QList<QListWidgetItem *> bob =
        m_console->lstUsers->findItems(QStringLiteral("Bob"), Qt::MatchExactly);
    // Exactly one "Bob" item must exist, so the selection below picks him alone.
    QCOMPARE(bob.size(), 1);
    m_console->lstUsers->clearSelection();
    bob.first()->setSelected(true);
    // The warn action acts on the list's current selection.
    m_console->mnuWarn->trigger();
    QCOMPARE(m_boxes, QStringList{QStringLiteral("User Bob has been warned!")});
    m_boxes.clear();
    // Only Bob is told; the console's transcript shows nothing of it.
    m_bobLines << QStringLiteral("> You have been warned! : ")
               << QStringLiteral(" continuing with behaviour like this will get you booted!");
    // Bob's two warning lines are his only change; the console's transcript and everyone's lists
    // stay the same.
    CHECK(CheckEveryone());
    QVERIFY(m_bob->IsConnected());
}

void TestConversation::boot()
{
    QVERIFY(m_cy);
    const QList<QListWidgetItem *> cy =
        m_console->lstUsers->findItems(QStringLiteral("Cy"), Qt::MatchExactly);
    QCOMPARE(cy.size(), 1);
    m_console->lstUsers->clearSelection();
    cy.first()->setSelected(true);
    // The boot action also acts on the selection, here Cy alone.
    m_console->mnuBoot->trigger();
    QCOMPARE(m_boxes, QStringList{QStringLiteral("User Cy has been booted!")});
    m_boxes.clear();
    // Cy is told and put out; everybody else sees Cy leave.
    m_cyLines << QStringLiteral("> You have been disconnected ")
              << QStringLiteral(" from the Chat room via server admin");
    // Cy's own user list empties while the others lose Cy.
    m_cyUsers.clear();
    m_consoleLines << Left("Cy");
    m_annLines << Left("Cy");
    m_bobLines << Left("Cy");
    m_consoleUsers = {"Ann", "Bob", OPERATOR};
    m_annUsers = m_bobUsers = m_consoleUsers;
    CHECK(CheckEveryone());
    // Connection state and session count are checked after the transcripts, each polled on its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(!m_cy->IsConnected(), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(LiveSessions(), 2, WAIT_MS);
    // Booting leaves Cy's chat window open, which bootedMemberComesBack needs.
    QVERIFY(m_cy->ChatWindowOpen()); // booted, not ended: Cy can go back and connect again
}

void TestConversation::memberLeaves()
{
    QVERIFY(m_bob);
    // Closing the chat window ends Bob's program, so neither of his windows stays visible.
    m_bob->Quit();
    QVERIFY(!m_bob->ChatWindowOpen());
    QVERIFY(!m_bob->ConnectWindowOpen()); // Bob's program has ended
    // Reset before CheckEveryone so Bob is skipped; his destructor deletes his connect window.
    m_bob.reset();
    m_consoleLines << Left("Bob");
    m_annLines << Left("Bob");
    m_consoleUsers = {"Ann", OPERATOR};
    m_annUsers = m_consoleUsers;
    CHECK(CheckEveryone());
    QVERIFY(m_ann->IsConnected());
}

void TestConversation::bootedMemberComesBack()
{
    QVERIFY(m_cy);
    // Esc takes Cy back to the connect window, and Cy connects again: a fresh chat window.
    m_cy->PressEscape();
    // Esc returns to the connect window only because the connection is already gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_cy->ChatWindowOpen(), WAIT_MS);
    QVERIFY(m_cy->ConnectWindowOpen());
    QVERIFY(m_cy->Connect(QStringLiteral("127.0.0.1"), m_port));
    m_cyLines = {QStringLiteral("> Connecting to 127.0.0.1:%1...").arg(m_port),
                 QStringLiteral("> Connected!"), Joined("Cy")};
    // The old indexes no longer apply to the fresh chat window.
    m_cyUnreadable.clear();
    m_consoleLines << QStringLiteral("> 127.0.0.1 connected!") << Joined("Cy");
    m_annLines << Joined("Cy");
    m_consoleUsers = {"Ann", "Cy", OPERATOR};
    m_annUsers = m_cyUsers = m_consoleUsers;
    CHECK(CheckEveryone());
    // With the room's password Cy's message below is readable by everyone, so no unreadable entry
    // is recorded.
    m_cy->TypePassword(PASSWORD); // told the right password this time

    const QString text = QStringLiteral("Sorry about that. I have the right password now.");
    m_cy->Say(text);
    m_consoleLines << Said("Cy", text);
    m_annLines << Said("Cy", text);
    m_cyLines << Said("Cy", text);
    CHECK(CheckEveryone());
}

void TestConversation::reconnectOnConsole()
{
    QVERIFY(m_console);
    // Reconnect on the console closes the server's console and brings up a new setup window.
    m_console->mnuReconnect->trigger();
    // m_console turns null when the console is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(!m_console, WAIT_MS); // closed and deleted
    QWidget *setup = nullptr;
    // The fresh setup window is found among visible top-level widgets; if several match, the last
    // one found is used.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<frmStart *>(w) && w->isVisible())
            setup = w;
    QVERIFY2(setup, "a fresh setup window is shown");
    QVERIFY(!m_setup); // the first setup window closed with its console
    m_setup = static_cast<frmStart *>(setup);
    QCOMPARE(m_setup->txtNickname->text(), QStringLiteral("Server"));

    // Every member still in the room sees the connection lost; the lists are left as they were.
    m_annLines << LOST;
    m_cyLines << LOST;
    QTRY_COMPARE_WITH_TIMEOUT(m_ann->Transcript(), m_annLines, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(m_cy->Transcript(), m_cyLines, WAIT_MS);
    // The lists are compared once, without polling, since they are expected not to change.
    QCOMPARE(m_ann->Users(), m_annUsers);
    QCOMPARE(m_cy->Users(), m_cyUsers);
    QVERIFY(!m_ann->IsConnected());
    QVERIFY(!m_cy->IsConnected());
    QCOMPARE(m_boxes, QStringList());
}

void TestConversation::cleanupTestCase()
{
    // Members go first, each closing its chat window and deleting its connect window; then the
    // remaining server windows close and deferred deletions are flushed.
    m_ann.reset();
    m_bob.reset();
    m_cy.reset();
    if (m_setup)
        m_setup->close();
    if (m_console)
        m_console->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cleared only after the windows are gone, so any box raised while they close is still
    // recorded rather than shown.
    SetMessageBoxHandler({});
}

// Runs the slots in declaration order inside one application object.
QTEST_MAIN(TestConversation)
#include "tst_conversation.moc"
