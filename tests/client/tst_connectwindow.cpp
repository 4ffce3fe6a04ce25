// The connect window: its controls, the checks of the start sequence, Enter in each box, the
// digits-only port box, and what a start that passes leaves on the screen.
#include "ClientTestSupport.h"

#include "MessageBox.h"
#include "ModClient.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <memory>

// Drives the connect window through its widgets the way a user would, and checks what it shows and
// what a start leaves behind. The handler set once in initTestCase catches every message box into
// m_boxes instead of showing it. For each test, init clears that list and makes a new, shown
// frmConnect, and cleanup ends it with EndClient. checks feeds field sets through StartClient and
// compares the boxes, the trimmed fields, MyNickname and the chat window. The key tests send real
// key events to the boxes, and the start tests use a FakeServer whose port the client can reach.
Q_DECLARE_METATYPE(MessageIcon)

namespace {
// Types each character as a key press carrying that text, as a keyboard would.
void Type(QWidget *Box, const QString &Text)
{
    for (const QChar c : Text) {
        // The key code is Key_unknown, so only the event's text, one character, tells the box what
        // was typed; a sign or a non-ASCII digit arrives as itself.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Box, &release);
    }
}
} // namespace

class TestConnectWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls();
    void checks_data();
    void checks();
    void enterInEachBox_data();
    void enterInEachBox();
    void portBoxTakesDigitsOnly_data();
    void portBoxTakesDigitsOnly();
    void startShowsTheChatWindow();
    void everyStartUsesANewChatWindow();
    void closingTheConnectWindowEndsNothingElse();

private:
    // Made anew in init and ended in cleanup, so no test sees another test's field values or chat
    // window.
    std::unique_ptr<frmConnect> m_connect;
    // Every message box the window asked for, in order. The handler appends here instead of
    // showing the box, so a test can count the boxes and read their text and icon.
    QList<MessageBoxRequest> m_boxes;
};

void TestConnectWindow::initTestCase()
{
    ModClient::Init();
    // Set once for the whole run. The lambda captures this, and m_boxes lives as long as the test
    // object.
    SetMessageBoxHandler([this](const MessageBoxRequest &Box) { m_boxes << Box; });
}

void TestConnectWindow::init()
{
    // Cleared before the window is made, so boxes left from the previous test are never counted
    // here.
    m_boxes.clear();
    m_connect = std::make_unique<frmConnect>();
    // Shown so that isVisible can later tell whether a start hid the window.
    m_connect->show();
}

void TestConnectWindow::cleanup()
{
    EndClient(m_connect);
}

void TestConnectWindow::controls()
{
    frmConnect &w = *m_connect;
    QCOMPARE(w.windowTitle(), QStringLiteral("Rudurov Client setup"));
    QCOMPARE(w.size(), QSize(264, 146));
    QCOMPARE(w.minimumSize(), w.maximumSize()); // a fixed border
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.font().family(), QStringLiteral("Verdana"));
    QCOMPARE(w.font().pointSizeF(), 8.25);

    // Each line edit is found by object name. Its default text and its exact place in window
    // coordinates are then compared.
    const struct {
        const char *name;
        QString text;
        QRect place;
    } boxes[] = {
        {"txtServer", "127.0.0.1", QRect(80, 8, 81, 19)},
        {"txtPort", "1234", QRect(208, 8, 49, 19)},
        {"txtNickname", "Client", QRect(80, 40, 177, 19)},
    };
    for (const auto &box : boxes) {
        auto *edit = w.findChild<QLineEdit *>(QString::fromLatin1(box.name));
        QVERIFY2(edit, box.name);
        QCOMPARE(edit->text(), box.text);
        QCOMPARE(edit->geometry(), box.place);
    }
    // Five characters are enough for the largest port, 65535, and the typing test relies on this
    // limit.
    QCOMPARE(w.txtPort->maxLength(), 5);

    const QStringList captions{"Server IP", "Port:", "Nickname:"};
    const QList<QPoint> places{{8, 8}, {176, 8}, {8, 40}};
    // The labels are named Label1_0 to Label1_2, and index i picks the matching caption and place.
    for (int i = 0; i < 3; ++i) {
        auto *label = w.findChild<QLabel *>(QStringLiteral("Label1_%1").arg(i));
        QVERIFY(label);
        QCOMPARE(label->text(), captions.at(i));
        QCOMPARE(label->pos(), places.at(i));
        QCOMPARE(label->size(), label->sizeHint()); // sized to its text
    }

    auto *button = w.findChild<QPushButton *>(QStringLiteral("cmdConnect"));
    QVERIFY(button);
    // The ampersand makes C the button's shortcut letter, so the visible caption has no ampersand.
    QCOMPARE(button->text(), QStringLiteral("&Connect \u00BB"));
    QCOMPARE(button->geometry(), QRect(168, 88, 89, 33));

    auto *status = w.findChild<QLabel *>(QStringLiteral("lblStatus"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Not connected."));
    QVERIFY(status->font().bold());
    QCOMPARE(status->geometry(), QRect(8, 128, 249, 17));

    // Two thin strips: a grey one 2 pixels high at y 72, and a white one 1 pixel high at y 73 that
    // covers the grey one's lower pixel.
    auto *grey = w.findChild<QWidget *>(QStringLiteral("Line1_0"));
    auto *white = w.findChild<QWidget *>(QStringLiteral("Line1_1"));
    QVERIFY(grey && white);
    QCOMPARE(grey->geometry(), QRect(8, 72, 248, 2));
    QCOMPARE(white->geometry(), QRect(8, 73, 248, 1));
    QCOMPARE(grey->palette().color(QPalette::Window), QColor(128, 128, 128));
    QCOMPARE(white->palette().color(QPalette::Window), QColor(Qt::white));
}

void TestConnectWindow::checks_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("message"); // empty: the start passes
    // The three boxes' text after the start. Blanks at either end are trimmed whether or not the
    // start passes.
    QTest::addColumn<QStringList>("boxesAfter");

    const QString fill = QStringLiteral("Please fill in all fields!");
    const QString invalid = QStringLiteral("Invalid port value!");
    const QString range = QStringLiteral("The port must be between 1 and 65535!");
    // The tab counts as a blank, so "\tann  " becomes ann.
    QTest::newRow("blanks are trimmed")
        << "  127.0.0.1 " << " 1 " << "\tann  " << "" << QStringList{"127.0.0.1", "1", "ann"};
    // A nickname of blanks is empty once trimmed. It fails like an empty field and leaves the box
    // empty.
    QTest::newRow("nickname of blanks only")
        << "127.0.0.1" << "1234" << "   " << fill << QStringList{"127.0.0.1", "1234", ""};
    QTest::newRow("empty server") << "" << "1234" << "ann" << fill
                                  << QStringList{"", "1234", "ann"};
    QTest::newRow("empty port") << "127.0.0.1" << "" << "ann" << fill
                                << QStringList{"127.0.0.1", "", "ann"};
    QTest::newRow("every field empty") << "" << "" << "" << fill << QStringList{"", "", ""};
    // setText goes round the typing filter that portBoxTakesDigitsOnly tests, so letters, a sign
    // or a point reach the check and give the invalid-port message.
    QTest::newRow("pasted letters") << "127.0.0.1" << "12a4" << "ann" << invalid
                                    << QStringList{"127.0.0.1", "12a4", "ann"};
    QTest::newRow("sign") << "127.0.0.1" << "+123" << "ann" << invalid
                          << QStringList{"127.0.0.1", "+123", "ann"};
    QTest::newRow("decimal point") << "127.0.0.1" << "12.5" << "ann" << invalid
                                   << QStringList{"127.0.0.1", "12.5", "ann"};
    // These ports are all digits but out of range: 65535 passes, while 65536 and 99999 do not.
    QTest::newRow("port 0") << "127.0.0.1" << "0" << "ann" << range
                            << QStringList{"127.0.0.1", "0", "ann"};
    QTest::newRow("port 65536") << "127.0.0.1" << "65536" << "ann" << range
                                << QStringList{"127.0.0.1", "65536", "ann"};
    QTest::newRow("port 99999") << "127.0.0.1" << "99999" << "ann" << range
                                << QStringList{"127.0.0.1", "99999", "ann"};
    QTest::newRow("port 65535 passes") << "127.0.0.1" << "65535" << "ann" << ""
                                       << QStringList{"127.0.0.1", "65535", "ann"};
    QTest::newRow("port 40000 passes") << "127.0.0.1" << "40000" << "ann" << ""
                                       << QStringList{"127.0.0.1", "40000", "ann"};
    // The bytes 2 and 4 pass the checks and stay in the nickname as typed.
    QTest::newRow("nickname with codes 2 and 4 is kept")
        << "127.0.0.1" << "1" << "a\x02" "b\x04" << ""
        << QStringList{"127.0.0.1", "1", "a\x02" "b\x04"};
}

void TestConnectWindow::checks()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, nickname);
    QFETCH(QString, message);
    QFETCH(QStringList, boxesAfter);
    // A known value: a failed start must leave it as it is, and a passed start must replace it
    // with the trimmed nickname.
    ModClient::MyNickname = QStringLiteral("before");
    // StartClient gives null when a check fails.
    frmChat *chat = StartClient(*m_connect, server, port, nickname);

    QCOMPARE((QStringList{m_connect->txtServer->text(), m_connect->txtPort->text(),
                          m_connect->txtNickname->text()}),
             boxesAfter);
    if (message.isEmpty()) {
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(chat);
        QVERIFY(chat->isVisible());
        QVERIFY(!m_connect->isVisible());
        QCOMPARE(ModClient::MyNickname, boxesAfter.at(2));
        // The socket aims at the trimmed port from the box. For " 1 " that port is 1.
        QCOMPARE((*chat->sckClient)->RemotePort(), boxesAfter.at(1).toUShort());
    } else {
        // Exactly one box, with the error icon. No chat window is made and the connect window
        // stays up.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).Text, message);
        QCOMPARE(m_boxes.at(0).Icon, MessageIcon::Error);
        QVERIFY(!chat);
        QVERIFY(m_connect->isVisible());
        QCOMPARE(ModClient::MyNickname, QStringLiteral("before"));
    }
}

void TestConnectWindow::enterInEachBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("starts");
    QTest::newRow("server") << "txtServer" << false;
    QTest::newRow("port") << "txtPort" << false;
    QTest::newRow("nickname") << "txtNickname" << true;
}

void TestConnectWindow::enterInEachBox()
{
    QFETCH(QString, box);
    QFETCH(bool, starts);
    // Gives the port box a real port, so the start from the nickname row has somewhere to connect.
    FakeServer server;
    m_connect->txtPort->setText(server.PortText());
    auto *edit = m_connect->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    const QString before = edit->text();
    edit->setFocus();
    // Return in the server or port box starts nothing. Only Return in the nickname box starts,
    // which makes a chat window and hides the connect window.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(m_connect->ChatWindow() != nullptr, starts);
    QCOMPARE(m_connect->isVisible(), !starts);
    QCOMPARE(edit->text(), before); // nothing typed into the box
    // No message box appears in any of the three rows.
    QVERIFY(m_boxes.isEmpty());
}

void TestConnectWindow::portBoxTakesDigitsOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << "4321" << "4321";
    // Only ASCII digits are kept: "a1-2.3e+" leaves 123.
    QTest::newRow("letters and signs") << "a1-2.3e+" << "123";
    QTest::newRow("blank") << " 9 " << "9";
    // The row's first character is a digit outside ASCII. It is dropped and only 7 stays.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa3" "7") << "7";
    // Typing stops at maxLength: seven digits leave 12345.
    QTest::newRow("at most five") << "1234567" << "12345";
}

void TestConnectWindow::portBoxTakesDigitsOnly()
{
    QFETCH(QString, typed);
    // Cleared first, otherwise the default 1234 would use up four of the five places.
    m_connect->txtPort->clear();
    Type(m_connect->txtPort, typed);
    QTEST(m_connect->txtPort->text(), "shown");
    // One Backspace after typing removes exactly the last kept character, for example 12345
    // becomes 1234. This shows that the filtered text is the box's real content and that the
    // cursor is at its end.
    QTest::keyClick(m_connect->txtPort, Qt::Key_Backspace);
    QFETCH(QString, shown);
    QCOMPARE(m_connect->txtPort->text(), shown.chopped(1));
}

void TestConnectWindow::startShowsTheChatWindow()
{
    FakeServer server;
    frmChat *chat = StartClient(*m_connect, QStringLiteral("127.0.0.1"), server.PortText(),
                                QStringLiteral("ann"));
    QVERIFY(chat);
    // The title ends with the nickname. The transcript holds only the connecting line with host
    // and port, and the user list starts empty.
    QCOMPARE(chat->windowTitle(), QStringLiteral("Rudurov Client - connected as : ann"));
    QCOMPARE(Lines(chat->rtbChat),
             QStringList{"> Connecting to 127.0.0.1:" + server.PortText() + "..."});
    QCOMPARE(chat->lstUsers->count(), 0);
    QVERIFY(chat->isVisible());
    QVERIFY(!m_connect->isVisible());
    QVERIFY(m_boxes.isEmpty());
}

void TestConnectWindow::everyStartUsesANewChatWindow()
{
    FakeServer server;
    const QPointer<frmChat> first(ConnectClient(*m_connect, server, QStringLiteral("ann")));
    QVERIFY(first);
    first->lstUsers->addItem(QStringLiteral("Bob"));
    // State left on the first window: a user, part of a packet in the receive buffer, and a
    // password. The second window must inherit none of it.
    first->ReceiveBuffer.Buffer = "LST";
    first->txtPassword->setText(QStringLiteral("pw"));
    // Reconnect brings back the connect window with the values last used. The first window is gone
    // only after FlushDeletes, as the null QPointer shows.
    first->mnuReconnect->trigger();
    QVERIFY(m_connect->isVisible());
    QCOMPARE(m_connect->txtNickname->text(), QStringLiteral("ann")); // the values last typed
    QCOMPARE(m_connect->txtPort->text(), server.PortText());
    FlushDeletes();
    QVERIFY(!first);

    const QPointer<frmChat> second(ConnectClient(*m_connect, server, QStringLiteral("bob")));
    QVERIFY(second);
    QCOMPARE(second->lstUsers->count(), 0);
    QVERIFY(second->ReceiveBuffer.Buffer.isEmpty());
    QVERIFY(second->txtPassword->text().isEmpty());
    QCOMPARE(second->windowTitle(), QStringLiteral("Rudurov Client - connected as : bob"));
}

void TestConnectWindow::closingTheConnectWindowEndsNothingElse()
{
    m_connect->close();
    QVERIFY(!m_connect->isVisible());
    QVERIFY(!ModClient::ProgramClosing()); // no chat window: nothing to shut down
}

QTEST_MAIN(TestConnectWindow)
#include "tst_connectwindow.moc"
