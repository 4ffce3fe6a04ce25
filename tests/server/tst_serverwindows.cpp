// The setup window's checks and the console's commands and layout.
#include "FreePort.h"
#include "RoomFixture.h"

#include "WebPages.h"
#include "frmStart.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

using namespace ModServer;

// Each private slot is a Qt test case, and init and cleanup run around every one of them, so each
// case starts with an empty message list and no console left open by an earlier case.
class TestServerWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void setupWindowInitialTexts();
    void startChecks_data();
    void startChecks();
    void startTrimsAndStarts();
    void enterInEachBox_data();
    void enterInEachBox();
    void portBoxTakesDigitsOnly();
    void portInUseKeepsSetupWindow();
    void ipLinkOpensPage();
    void consoleLayout();
    void minimisedConsoleIsNotLaidOut();
    void clearScreen();
    void reconnectGivesFreshSetupWindow();
    void exitClosesEverything();

private:
    // Text of every message box raised during the current case, in order, so a case can compare
    // the exact messages rather than show modal boxes.
    QStringList messages;
};

void TestServerWindows::init()
{
    messages.clear();
    SetMessageBoxHandler([this](const MessageBoxRequest &r) { messages << r.Text; });
}

void TestServerWindows::cleanup()
{
    // Closes a console a case left open, then lets pending events run with qWait(0) so deferred
    // deletions finish before the next case starts.
    if (TheConsole.Window)
        TheConsole.Window->close();
    QTest::qWait(0);
    // An empty handler stops later message boxes from appending to this object's list.
    SetMessageBoxHandler({});
}

void TestServerWindows::setupWindowInitialTexts()
{
    frmStart start;
    QCOMPARE(start.windowTitle(), QStringLiteral("Rudurov Server Setup."));
    QCOMPARE(start.txtNickname->text(), QStringLiteral("Server"));
    QCOMPARE(start.txtPort->text(), QStringLiteral("1234"));
    QCOMPARE(start.txtPort->maxLength(), 5);
    QCOMPARE(start.cmdStart->text(), QStringLiteral("&Start \u00bb"));
    QCOMPARE(start.Label2->text(), QStringLiteral("What is my IP-ADDRESS?"));
    QCOMPARE(start.size(), QSize(313, 121));
    QCOMPARE(start.txtNickname->geometry(), QRect(80, 8, 169, 19));
}

void TestServerWindows::startChecks_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("nicknameAfter");
    QTest::addColumn<QString>("focus");
    QTest::newRow("blanks only") << "   " << "1234" << "Please enter a nickname" << ""
                                 << "txtNickname";
    // Spaces plus control codes 2 and 4 count as no nickname once stripped, and the box is left
    // empty.
    QTest::newRow("codes 2 and 4 only") << " \x02\x04 " << "1234" << "Please enter a nickname" << ""
                                        << "txtNickname";
    // The nickname is trimmed to "ann" even though the port check then fails, so trimming happens
    // before the port is checked.
    QTest::newRow("no port") << " ann " << "  " << "Please enter a port" << "ann" << "txtPort";
    // Letters cannot be typed into the port box, so setText stands in for a paste that gets past
    // the key filter.
    QTest::newRow("pasted letters") << "ann" << "12ab" << "Invalid port! Port must be numeric"
                                    << "ann" << "txtPort";
    // Both ends of the range are rejected with the same text: 0 is below 1 and 65536 is above
    // 65535.
    QTest::newRow("zero") << "ann" << "0" << "Invalid port! Port must be between 1 and 65535"
                          << "ann" << "txtPort";
    QTest::newRow("65536") << "ann" << "65536" << "Invalid port! Port must be between 1 and 65535"
                           << "ann" << "txtPort";
}

void TestServerWindows::startChecks()
{
    QFETCH(QString, nickname);
    QFETCH(QString, port);
    QFETCH(QString, message);
    QFETCH(QString, nicknameAfter);
    QFETCH(QString, focus);
    frmStart start;
    start.show();
    start.txtNickname->setText(nickname);
    start.txtPort->setText(port);
    // A false return means the start was refused; the case then checks the single message, the
    // cleaned nickname and which box took focus.
    QVERIFY(!start.cmdStart_Click());
    QCOMPARE(messages, QStringList{message});
    QCOMPARE(start.txtNickname->text(), nicknameAfter);
    QCOMPARE(start.focusWidget()->objectName(), focus);
    QVERIFY(start.isVisible());
    QVERIFY(!TheConsole.Window); // nothing of the room was touched
}

void TestServerWindows::startTrimsAndStarts()
{
    // The setup window is created on the heap because it deletes itself when the console it
    // started closes.
    auto *start = new frmStart;
    start->show();
    const QString port = QString::number(FreePort());
    // The expected result is "an n": control codes 2 and 4 are removed and the outer spaces
    // trimmed, while the inner space is kept.
    start->txtNickname->setText("  a\x02n n\x04 ");
    start->txtPort->setText(port);
    QVERIFY(start->cmdStart_Click());
    QVERIFY(messages.isEmpty());
    QCOMPARE(ServerNickname, QStringLiteral("an n"));
    QCOMPARE(start->txtNickname->text(), QStringLiteral("an n"));
    QVERIFY(!start->isVisible());
    QVERIFY(TheConsole.Window && TheConsole.Window->isVisible());
    // The console's opening line ends with the chosen port followed by ").", which shows the
    // listener used the port from the box.
    QVERIFY2(TheConsole.rtbChat->toPlainText().endsWith(":" + port + ").\n"),
             qPrintable(TheConsole.rtbChat->toPlainText()));
    QCOMPARE(TheConsole.lstUsers->count(), 1);
    // The listener is element 0 of the server socket array and is listening after a successful
    // start.
    QCOMPARE(TheConsole.sckServer->Element(0)->State(), int(Winsock::Listening));
}

void TestServerWindows::enterInEachBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("starts");
    QTest::newRow("nickname box starts") << "txtNickname" << true;
    QTest::newRow("port box does nothing") << "txtPort" << false;
}

void TestServerWindows::enterInEachBox()
{
    QFETCH(QString, box);
    QFETCH(bool, starts);
    auto *start = new frmStart;
    // With delete-on-close turned off, the pointer stays valid if the window closes, and the row
    // that does not start deletes the window itself.
    start->setAttribute(Qt::WA_DeleteOnClose, false);
    start->txtPort->setText(QString::number(FreePort()));
    start->show();
    // Return in the nickname box acts as Start, while Return in the port box does nothing.
    QTest::keyClick(start->findChild<QLineEdit *>(box), Qt::Key_Return);
    QCOMPARE(bool(TheConsole.Window), starts);
    QCOMPARE(start->txtPort->text().isEmpty(), false);
    QVERIFY(messages.isEmpty());
    if (!starts)
        delete start;
}

void TestServerWindows::portBoxTakesDigitsOnly()
{
    frmStart start;
    start.txtPort->clear();
    // Only digits get through, and maxLength 5 stops input after "12345", so the final "6" is
    // dropped.
    QTest::keyClicks(start.txtPort, "1a2-3 4.56");
    QCOMPARE(start.txtPort->text(), QStringLiteral("12345")); // five at most
    QTest::keyClick(start.txtPort, Qt::Key_Backspace);
    QCOMPARE(start.txtPort->text(), QStringLiteral("1234"));
}

void TestServerWindows::portInUseKeepsSetupWindow()
{
    QTcpServer blocker;
    // Port 0 lets the system choose a free port; the blocker keeps it held so the server's listen
    // on that port is refused.
    QVERIFY(blocker.listen(QHostAddress::Any, 0));
    frmStart start;
    start.show();
    start.txtPort->setText(QString::number(blocker.serverPort()));
    QVERIFY(!start.cmdStart_Click());
    QCOMPARE(messages.size(), 1);
    // Only the prefix is compared because the reason that follows comes from the socket error
    // text.
    QVERIFY(messages.first().startsWith("Could not listen on port " +
                                        QString::number(blocker.serverPort()) + ": "));
    QVERIFY(start.isVisible());
    QVERIFY(!TheConsole.Window);
    QCOMPARE(start.focusWidget(), start.txtPort);
}

void TestServerWindows::ipLinkOpensPage()
{
    QList<QUrl> opened;
    // The opener is replaced so the click records the URL instead of launching a browser, and it
    // is reset before the comparison.
    WebPages::SetOpener([&](const QUrl &u) { opened << u; });
    frmStart start;
    start.show();
    QTest::mouseClick(start.Label2, Qt::LeftButton);
    WebPages::SetOpener({});
    QCOMPARE(opened, QList<QUrl>{WebPages::IP_LOOKUP_PAGE});
}

void TestServerWindows::consoleLayout()
{
    Room room;
    QVERIFY(room.Console);
    frmChat &c = *room.Console;
    // LayOut sizes the chat box to the client area minus 176 wide and 64 high: 529-176=353 and
    // 281-64=217; at 700x400 this gives 524x336.
    c.centralWidget()->resize(529, 281);
    QCOMPARE(c.rtbChat->geometry(), QRect(8, 8, 353, 217));
    QCOMPARE(c.lstUsers->geometry(), QRect(368, 8, 153, 217));
    QCOMPARE(c.txtMsg->geometry(), QRect(8, 232, 353, 43));
    QCOMPARE(c.cmdSend->geometry(), QRect(473, 232, 49, 41));
    QCOMPARE(c.Label1->geometry(), QRect(363, 232, 97, 17));
    QCOMPARE(c.txtPassword->geometry(), QRect(363, 248, 97, 19));
    c.centralWidget()->resize(700, 400);
    QCOMPARE(c.rtbChat->size(), QSize(524, 336));
}

void TestServerWindows::minimisedConsoleIsNotLaidOut()
{
    Room room;
    frmChat &c = *room.Console;
    c.centralWidget()->resize(529, 281);
    c.showMinimized();
    QVERIFY(c.isMinimized());
    // While minimised, LayOut leaves the widgets as they are, so the 10x10 size set by hand
    // survives the second call.
    c.LayOut();
    c.rtbChat->resize(10, 10);
    c.LayOut();
    QCOMPARE(c.rtbChat->size(), QSize(10, 10));
}

void TestServerWindows::clearScreen()
{
    Room room;
    // Clearing empties the transcript and reports "Message screen cleared", and text added by a
    // later join starts from empty.
    room.Console->mnuClearScreen_Click();
    QCOMPARE(room.Transcript(), QString());
    QCOMPARE(room.Messages, QStringList{"Message screen cleared"});
    auto ann = room.Join("ann");
    QVERIFY(ann);
    QVERIFY(room.Transcript().startsWith("> 127.0.0.1 connected!\n"));
}

void TestServerWindows::reconnectGivesFreshSetupWindow()
{
    Room room;
    auto ann = room.Join("ann");
    QVERIFY(ann);
    // The spy shows that Reconnect drops the connected client before the room's console goes away.
    QSignalSpy lost(&ann->Socket, &QTcpSocket::disconnected);
    room.Console->mnuReconnect_Click();
    QTRY_COMPARE(lost.count(), 1);
    QTRY_VERIFY(!room.Console);
    // Guarded: the setup window deletes itself when the console it started closes.
    QPointer<frmStart> fresh;
    // The new setup window is found among the visible top-level windows, and it must hold the
    // default nickname and port again.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<frmStart *>(w); s && s->isVisible())
            fresh = s;
    QVERIFY(fresh);
    QCOMPARE(fresh->txtNickname->text(), QStringLiteral("Server"));
    QCOMPARE(fresh->txtPort->text(), QStringLiteral("1234"));

    // Started again, the room works, and closing its console closes every socket once more.
    fresh->txtPort->setText(QString::number(FreePort()));
    QVERIFY(fresh->cmdStart_Click());
    QVERIFY(!ModChat::ShuttingDown);
    QPointer<QWidget> console = TheConsole.Window;
    console->close();
    // Closing the console sets ShuttingDown at once, and afterwards SessionUpperBound must drop
    // back to 0.
    QVERIFY(ModChat::ShuttingDown);
    QTRY_VERIFY(!console);
    QTRY_VERIFY(!fresh || !fresh->isVisible());
    QCOMPARE(SessionUpperBound(), 0);
}

void TestServerWindows::exitClosesEverything()
{
    auto *start = new frmStart;
    QPointer<frmStart> setup(start);
    start->txtPort->setText(QString::number(FreePort()));
    start->show();
    QVERIFY(start->cmdStart_Click());
    QPointer<QWidget> console = TheConsole.Window;
    // Exit from the console menu closes both the console and the setup window that started it, and
    // both objects are deleted.
    static_cast<frmChat *>(console.data())->mnuExit_Click();
    QTRY_VERIFY(!console);
    QTRY_VERIFY(!setup);
}

QTEST_MAIN(TestServerWindows)
#include "tst_serverwindows.moc"
