// The chat window itself: its controls and menus, the layout when it is resized, the transcript's
// pop-up and "Clear this screen", the web pages, the flash timer, and the view that follows the
// newest line.
#include "ClientTestSupport.h"

#include "ChatLayout.h"
#include "MessageBox.h"
#include "ModClient.h"
#include "ModGeneral.h"
#include "Protocol.h"
#include "WebPages.h"
#include "clsSerpent.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextEdit>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(MessageIcon)

namespace {
// Builds the packet a chat line from Nickname arrives as: a MSG packet whose second field is Text
// run through the client's own Serpent object with the arguments shown.
QByteArray ChatFrom(const QByteArray &Nickname, const QByteArray &Text)
{
    return BuildPacket("MSG", {Nickname, ModClient::Serpent().EncryptString(Text, "", false)});
}
} // namespace

// Each test gets a fresh, shown chat window from init(). Message boxes and opened web pages are
// caught by handlers installed once in initTestCase() and kept in the two lists, so no dialog or
// browser appears.
class TestChatWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void menus();
    void layout_data();
    void layout();
    void minimisedDoesNothingUntilRestored();
    void webPages_data();
    void webPages();
    void clickOnTranscriptShowsThePopup();
    void dragOrDoubleClickShowsNoPopup_data();
    void dragOrDoubleClickShowsNoPopup();
    void clearThisScreen();
    void flashTimer_data();
    void flashTimer();
    void flashTimerStops_data();
    void flashTimerStops();
    void viewFollowsTheNewestLine();

private:
    // Makes another window the active one; false if the platform would not.
    bool Deactivate();

    // Made in init() and ended in cleanup() through GoBackToConnect(), not owned by a smart
    // pointer.
    frmChat *m_chat = nullptr;
    // The helper window that Deactivate() activates; it stays alive until cleanup() so the chat
    // window remains inactive.
    std::unique_ptr<QWidget> m_other;
    // Every message box the code under test asks for, in order; cleared before each test.
    QList<MessageBoxRequest> m_boxes;
    // Every URL the code under test asks to open, in order; cleared before each test.
    QList<QUrl> m_pages;
};

void TestChatWindow::initTestCase()
{
    ModClient::Init();
    // Boxes are recorded rather than shown, so nothing modal blocks a test.
    SetMessageBoxHandler([this](const MessageBoxRequest &Box) { m_boxes << Box; });
    // The opener records the URL instead of launching a browser; webPages() reads the list.
    WebPages::SetOpener([this](const QUrl &Url) { m_pages << Url; });
}

void TestChatWindow::init()
{
    m_boxes.clear();
    m_pages.clear();
    // The flash rows depend on this: messages from "ann" count as the user's own.
    ModClient::MyNickname = QStringLiteral("ann");
    m_chat = new frmChat;
    m_chat->show();
    // Geometry, activation and mouse tests need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_chat));
}

void TestChatWindow::cleanup()
{
    m_other.reset();
    // The window is ended the way the program ends it, and FlushDeletes() then lets that finish
    // before the next init() builds another.
    m_chat->GoBackToConnect();
    FlushDeletes();
}

bool TestChatWindow::Deactivate()
{
    // The window is kept in m_other so it outlives this call and holds the activation.
    m_other = std::make_unique<QWidget>();
    m_other->show();
    m_other->activateWindow();
    // This waits up to WAIT_MS for the chat window to lose activation. The result is false on
    // timeout, and each caller wraps it in QVERIFY.
    return QTest::qWaitFor([&] { return !m_chat->isActiveWindow(); }, WAIT_MS);
}

void TestChatWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    // Each row gives the object name, the geometry inside the central widget and the starting
    // text; an empty text means the control starts empty.
    QTest::newRow("rtbChat") << "rtbChat" << QRect(8, 8, 353, 217) << "";
    QTest::newRow("lstUsers") << "lstUsers" << QRect(368, 8, 153, 217) << "";
    // The window opens with the client area the design was made in, and the layout rules then
    // move the message column a little from the design places.
    QTest::newRow("txtMsg") << "txtMsg" << QRect(8, 232, 353, 43) << "";
    // The ampersand is part of the compared text: it marks the button's shortcut letter.
    QTest::newRow("cmdSend") << "cmdSend" << QRect(473, 232, 49, 41) << "&Send";
    QTest::newRow("Label1") << "Label1" << QRect(363, 232, 105, 17) << "The password :>";
    QTest::newRow("txtPassword") << "txtPassword" << QRect(363, 248, 105, 19) << "";
}

void TestChatWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // The lookup is by object name, so each control's objectName must equal the row name.
    auto *control = m_chat->findChild<QWidget *>(name);
    QVERIFY(control);
    QTEST(control->geometry(), "place");
    // The cast chain picks the text check by widget type. lstUsers matches none of the four, so
    // for it only the geometry is checked.
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
    else if (auto *box = qobject_cast<QLineEdit *>(control))
        QCOMPARE(box->text(), text);
    else if (auto *rtb = qobject_cast<QTextEdit *>(control))
        QCOMPARE(rtb->toPlainText(), text);

    // Settings that hold for the window as a whole.
    QCOMPARE(m_chat->windowTitle(), QStringLiteral("Rudurov Client -"));
    // This is the same client area as the "first size" row of layout_data, so controls_data and
    // that row expect the same places.
    QCOMPARE(m_chat->centralWidget()->size(), QSize(529, 281));
    QCOMPARE(m_chat->font().family(), QStringLiteral("Verdana"));
    QCOMPARE(m_chat->font().pointSizeF(), 8.25);
    QVERIFY(m_chat->rtbChat->isReadOnly());
    QVERIFY(m_chat->lstUsers->isSortingEnabled());
    QCOMPARE(m_chat->txtPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(m_chat->txtMsg->maxLength(), 1024);
    // The flash timer starts only when a message arrives while the window is inactive; see
    // flashTimer().
    QVERIFY(!m_chat->Timer1->isActive());
    // Timer1 must also be a named child object, the same one the member points to.
    QCOMPARE(m_chat->findChild<QTimer *>(QStringLiteral("Timer1")), m_chat->Timer1);
}

void TestChatWindow::menus()
{
    const QList<QAction *> bar = m_chat->menuBar()->actions();
    QCOMPARE(bar.size(), 1);
    QCOMPARE(bar.at(0)->text(), QStringLiteral("File"));
    QCOMPARE(bar.at(0)->menu(), m_chat->mnuFile);

    // names and texts run in parallel. An empty text marks an entry that must be a separator, for
    // example index 3, "mnuSpacer".
    const QStringList names{"mnuHelp",    "mnuAbout",     "mnuDonate",    "mnuSpacer",
                            "mnuDisconnect", "mnuSpacer2", "mnuReconnect", "mnuDisSpacer",
                            "mnuExit"};
    const QStringList texts{"Help", "About", "Keep it free - donate!", "", "Disconnect", "",
                            "Reconnect", "", "Exit"};
    const QList<QAction *> items = m_chat->mnuFile->actions();
    QCOMPARE(items.size(), names.size());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i)->objectName(), names.at(i));
        // A separator entry must have an empty text, and every other entry must have a non-empty
        // one.
        QCOMPARE(items.at(i)->isSeparator(), texts.at(i).isEmpty());
        if (!texts.at(i).isEmpty())
            QCOMPARE(items.at(i)->text(), texts.at(i));
    }

    // mnuClear is a menu outside the menu bar that holds only "Clear this screen"; it is the
    // transcript's pop-up.
    QCOMPARE(m_chat->mnuClear->actions(), QList<QAction *>{m_chat->mnuClearScreen});
    QCOMPARE(m_chat->mnuClearScreen->text(), QStringLiteral("Clear this screen"));
    QCOMPARE(m_chat->findChild<QAction *>(QStringLiteral("mnuClearScreen")),
             m_chat->mnuClearScreen);
    // The pop-up stays hidden until a click on the transcript; see
    // clickOnTranscriptShowsThePopup().
    QVERIFY(!m_chat->mnuClear->isVisible());
}

void TestChatWindow::layout_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("chat");
    QTest::addColumn<QRect>("users");
    QTest::addColumn<QRect>("message");
    QTest::addColumn<QRect>("send");
    QTest::addColumn<QRect>("label");
    QTest::addColumn<QRect>("password");
    // In all three rows the transcript is the area less 176 x 64, and for 600 x 400 that gives 424
    // x 336. The list sits 7 pixels to its right (8 + 424 + 7 = 439). The message box sits 7 below
    // it (351). The label is at x = transcript width + 10 (434), the password 16 below the label,
    // and Send at label x + 110 (544).
    QTest::newRow("600 x 400") << QSize(600, 400) << QRect(8, 8, 424, 336)
                               << QRect(439, 8, 153, 336) << QRect(8, 351, 424, 43)
                               << QRect(544, 351, 49, 41) << QRect(434, 351, 105, 17)
                               << QRect(434, 367, 105, 19);
    // 529 - 176 = 353 and 281 - 64 = 217, which are the places that controls_data checks.
    QTest::newRow("first size 529 x 281") << QSize(529, 281) << QRect(8, 8, 353, 217)
                                          << QRect(368, 8, 153, 217) << QRect(8, 232, 353, 43)
                                          << QRect(473, 232, 49, 41) << QRect(363, 232, 105, 17)
                                          << QRect(363, 248, 105, 19);
    // Below 176 x 64 the transcript has no room: it shrinks to nothing and the rest follows.
    QTest::newRow("smaller than 176 x 64")
        << QSize(150, 40) << QRect(8, 8, 0, 0) << QRect(15, 8, 153, 0) << QRect(8, 15, 0, 43)
        << QRect(120, 15, 49, 41) << QRect(10, 15, 105, 17) << QRect(10, 31, 105, 19);
}

void TestChatWindow::layout()
{
    QFETCH(QSize, area);
    // resize() sets the whole window, so the menu bar's height is added to give the central widget
    // exactly area.
    m_chat->resize(area.width(), area.height() + m_chat->menuBar()->height());
    // If the window would not shrink that far, its minimum is dropped and the wait below lets the
    // new size take effect.
    if (m_chat->centralWidget()->size() != area) // the window's own minimum may be larger
        m_chat->setMinimumSize(0, 0);
    // The size is retried until WAIT_MS, because the window manager may apply the resize later.
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->centralWidget()->size(), area, WAIT_MS);
    QTEST(m_chat->rtbChat->geometry(), "chat");
    QTEST(m_chat->lstUsers->geometry(), "users");
    QTEST(m_chat->txtMsg->geometry(), "message");
    QTEST(m_chat->cmdSend->geometry(), "send");
    QTEST(m_chat->Label1->geometry(), "label");
    QTEST(m_chat->txtPassword->geometry(), "password");
    // Even at the smallest size the window stays shown.
    QVERIFY(m_chat->isVisible());
}

void TestChatWindow::minimisedDoesNothingUntilRestored()
{
    // The transcript's place before minimising is the reference for the check while minimised.
    const QRect before = m_chat->rtbChat->geometry();
    m_chat->showMinimized();
    QVERIFY(m_chat->isMinimized());
    // The resize is requested while the window is minimised.
    m_chat->resize(600 + 0, 400 + m_chat->menuBar()->height());
    // The wait first proves that the central widget really took the new width, so an unchanged
    // transcript below means the layout was held back and not that the resize failed.
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->centralWidget()->width(), 600, WAIT_MS);
    QCOMPARE(m_chat->rtbChat->geometry(), before);
    m_chat->showNormal();
    // Once restored, the transcript follows the same rule as in layout(): the client area less 176
    // x 64, from (8, 8).
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->rtbChat->geometry(),
                              QRect(QPoint(8, 8), m_chat->centralWidget()->size() -
                                                      QSize(176, 64)),
                              WAIT_MS);
}

void TestChatWindow::webPages_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QUrl>("page");
    // Each row pairs a File menu item's object name with the page constant it must open.
    QTest::newRow("Help") << "mnuHelp" << WebPages::HELP_PAGE;
    QTest::newRow("Keep it free - donate!") << "mnuDonate" << WebPages::DONATE_PAGE;
}

void TestChatWindow::webPages()
{
    QFETCH(QString, item);
    QFETCH(QUrl, page);
    m_chat->findChild<QAction *>(item)->trigger();
    // Exactly one page must be opened, and it must be the expected one.
    QCOMPARE(m_pages, QList<QUrl>{page});
    // The constants themselves are also checked: the help page's path ends in "/Rudurov/help/" and
    // the donate page's in "/donate".
    QVERIFY(page.path().endsWith(item == QLatin1String("mnuHelp") ? "/Rudurov/help/"
                                                                  : "/donate"));
}

void TestChatWindow::clickOnTranscriptShowsThePopup()
{
    // The click lands on the viewport, where the transcript's text editor takes mouse input.
    QTest::mouseClick(m_chat->rtbChat->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    // The pop-up shows after a delay, so visibility is retried until WAIT_MS.
    QTRY_VERIFY_WITH_TIMEOUT(m_chat->mnuClear->isVisible(), WAIT_MS);
    // Closing it keeps an open menu from carrying over into the next test.
    m_chat->mnuClear->close();
}

void TestChatWindow::dragOrDoubleClickShowsNoPopup_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("selection drag") << false;
    QTest::newRow("double click") << true;
}

void TestChatWindow::dragOrDoubleClickShowsNoPopup()
{
    QFETCH(bool, doubleClick);
    // There must be text under the mouse for a drag or a double click to select.
    ModGeneral::AppendLine(m_chat->rtbChat, 0, QStringLiteral("some words to select"));
    QWidget *viewport = m_chat->rtbChat->viewport();
    if (doubleClick) {
        // The single click first gives the same press and release that a real double click begins
        // with.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, 8));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, 8));
    } else {
        // Pressing at x 5 and releasing at x 80 on the same line drags a selection across several
        // characters.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 8));
        QTest::mouseMove(viewport, QPoint(80, 8));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(80, 8));
    }
    // Longer than a click waits before it shows the pop-up.
    QVERIFY(!QTest::qWaitFor([&] { return m_chat->mnuClear->isVisible(); },
                             3 * QApplication::doubleClickInterval()));
    // A selection proves that the gesture reached the editor, so the missing pop-up is not just
    // lost input.
    QVERIFY(m_chat->rtbChat->textCursor().hasSelection());
}

void TestChatWindow::clearThisScreen()
{
    // Two lines give the clear something to remove.
    ModGeneral::AppendLine(m_chat->rtbChat, COLOR_GREEN, QStringLiteral("> one"));
    ModGeneral::AppendLine(m_chat->rtbChat, COLOR_GREEN, QStringLiteral("> two"));
    m_chat->mnuClearScreen->trigger();
    QCOMPARE(m_chat->rtbChat->toPlainText(), QString());
    // The clear is confirmed by exactly one message box that has no icon.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).Text, QStringLiteral("Message screen cleared"));
    QCOMPARE(m_boxes.at(0).Icon, MessageIcon::None);
    ModGeneral::AppendLine(m_chat->rtbChat, COLOR_GREEN, QStringLiteral("> three"));
    // After a clear the next line becomes the first and only line, with no empty line left above
    // it.
    QCOMPARE(Lines(m_chat->rtbChat), QStringList{"> three"}); // starts at the top
}

void TestChatWindow::flashTimer_data()
{
    // Each row gives a packet as it arrives, whether the chat window is active at that moment, and
    // whether Timer1 must then be running.
    QTest::addColumn<QByteArray>("arrival");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("flashes");
    const QByteArray fromBob = ChatFrom("Bob", "hi");
    QTest::newRow("somebody else, window inactive") << fromBob << false << true;
    QTest::newRow("somebody else, window active") << fromBob << true << false;
    // "ann" equals the nickname set in init(), so the line counts as the user's own and never
    // flashes.
    QTest::newRow("own message, window inactive") << ChatFrom("ann", "hi") << false << false;
    // The nickname is compared case by case, so "Ann" counts as somebody else and flashes.
    QTest::newRow("own nickname in other case is somebody else")
        << ChatFrom("Ann", "hi") << false << true;
    // Only chat lines flash; a presence packet (ENT) and a warning (WAR) do not, even while the
    // window is inactive.
    QTest::newRow("a presence line, window inactive")
        << BuildPacket("ENT", {"Bob"}) << false << false;
    QTest::newRow("a warning, window inactive")
        << BuildPacket("WAR", {"ann", ""}) << false << false;
}

void TestChatWindow::flashTimer()
{
    QFETCH(QByteArray, arrival);
    QFETCH(bool, active);
    const int blink = QGuiApplication::styleHints()->cursorFlashTime();
    // The interval follows the platform's cursor blink time and falls back to 1000 ms when that is
    // 0 or less. For example, 530 gives 530, and 0 gives 1000.
    QCOMPARE(m_chat->Timer1->interval(), blink > 0 ? blink : 1000);
    if (active) {
        m_chat->activateWindow();
        // The row is only meaningful once the window is truly active, so the test waits for that.
        QVERIFY(QTest::qWaitForWindowActive(m_chat));
    } else {
        QVERIFY(Deactivate());
    }
    // The packet goes straight to ReceiveData(); no socket is involved.
    m_chat->ReceiveData(arrival);
    QTEST(m_chat->Timer1->isActive(), "flashes");
}

void TestChatWindow::flashTimerStops_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("a click on the window") << true;
    QTest::newRow("the window gets the focus") << false;
}

void TestChatWindow::flashTimerStops()
{
    QFETCH(bool, byClick);
    // The timer starts only for an inactive window, so that state is set up first.
    QVERIFY(Deactivate());
    m_chat->ReceiveData(ChatFrom("Bob", "hi"));
    QVERIFY(m_chat->Timer1->isActive());
    if (byClick) {
        // The point (2, 2) lies in the margin left of the controls, which start at (8, 8), so the
        // click reaches the window itself.
        QTest::mouseClick(m_chat->centralWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    } else {
        m_chat->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_chat));
    }
    // No wait is used: the click or the activation must already have stopped the timer.
    QVERIFY(!m_chat->Timer1->isActive());
}

void TestChatWindow::viewFollowsTheNewestLine()
{
    QScrollBar *bar = m_chat->rtbChat->verticalScrollBar();
    // A hundred lines are more than the transcript can show, so a scroll range appears.
    for (int i = 0; i < 100; ++i)
        ModGeneral::AppendLine(m_chat->rtbChat, 0, QStringLiteral("> line %1").arg(i));
    // The range grows only after the editor lays out the new text.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, WAIT_MS);
    QCOMPARE(bar->value(), bar->maximum());

    // The user scrolls up to read: new lines do not pull the view away.
    bar->setValue(0);
    ModGeneral::AppendLine(m_chat->rtbChat, 0, QStringLiteral("> while reading"));
    // Events are processed so that any pending scroll would have happened before the check.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);

    // Back at the bottom, the view follows again.
    bar->setValue(bar->maximum());
    // The old maximum is kept so that the wait can tell when the new line has been laid out.
    const int before = bar->maximum();
    ModGeneral::AppendLine(m_chat->rtbChat, 0, QStringLiteral("> at the bottom"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > before, WAIT_MS);
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestChatWindow)
#include "tst_chatwindow.moc"
