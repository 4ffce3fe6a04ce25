// What both programs' windows share: the chat layout, the port check, the digits-only port box.
#include "ChatLayout.h"
#include "DigitsOnlyFilter.h"
#include "PortText.h"
#include "Twips.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// PortCheck needs this declaration before it can be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(PortCheck)

namespace {
// The server console's and the client chat window's controls as first laid out.
ChatLayout ServerDesign()
{
    // Rectangles are given in twips, as first designed. The chat box comes first, then the user
    // list, message box, send button, label and password box, which is the order the layout rows
    // expect.
    return {TwipsRect(120, 120, 5295, 3255), TwipsRect(5520, 120, 2295, 3255),
            TwipsRect(120, 3480, 5295, 645), TwipsRect(7080, 3480, 735, 615),
            TwipsRect(5520, 3480, 1455, 255), TwipsRect(5520, 3840, 1455, 285)};
}
ChatLayout ClientDesign()
{
    // The client design differs from the server's only in a narrower message box and in a label
    // and password box that start further left and are wider.
    return {TwipsRect(120, 120, 5295, 3255), TwipsRect(5520, 120, 2295, 3255),
            TwipsRect(120, 3480, 5175, 645), TwipsRect(7080, 3480, 735, 615),
            TwipsRect(5400, 3480, 1575, 255), TwipsRect(5400, 3840, 1575, 285)};
}
} // namespace

class TestWindowSupport : public QObject {
    Q_OBJECT
private slots:
    void twips();
    void layout_data();
    void layout();
    void tinyWindowGivesNoNegativeSize();
    void readPort_data();
    void readPort();
    void digitsOnly_data();
    void digitsOnly();
    void tabLeavesTheBox();
    void pastedTextIsNotFiltered();
};

void TestWindowSupport::twips()
{
    // At these values a pixel is 15 twips: 7935 / 15 = 529 and 4215 / 15 = 281, which is the
    // server console's area in the first layout row. Each value divides exactly, so rounding is
    // not exercised here.
    QCOMPARE(Twips(7935), 529);
    QCOMPARE(Twips(4215), 281);
    // Each corner and size is converted on its own: 120 / 15 = 8, 3480 / 15 = 232, 5295 / 15 = 353
    // and 645 / 15 = 43.
    QCOMPARE(TwipsRect(120, 3480, 5295, 645), QRect(8, 232, 353, 43));
}

void TestWindowSupport::layout_data()
{
    QTest::addColumn<ChatLayout>("design");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("chat");
    QTest::addColumn<QRect>("users");
    QTest::addColumn<QRect>("message");
    QTest::addColumn<QRect>("send");
    QTest::addColumn<QRect>("label");
    QTest::addColumn<QRect>("password");
    // Left and top edges, widths and heights that the rules leave alone keep their design values.
    QTest::newRow("server console 529 x 281")
        << ServerDesign() << QSize(529, 281) << QRect(8, 8, 353, 217) << QRect(368, 8, 153, 217)
        << QRect(8, 232, 353, 43) << QRect(473, 232, 49, 41) << QRect(363, 232, 97, 17)
        << QRect(363, 248, 97, 19);
    // The chat design is the same in both designs, and from 529 x 281 to 600 x 400 it gains
    // exactly 71 pixels of width and 119 of height. The user list and send button keep their
    // widths and move right by 71, and the message box moves down by 119.
    QTest::newRow("client window 600 x 400")
        << ClientDesign() << QSize(600, 400) << QRect(8, 8, 424, 336) << QRect(439, 8, 153, 336)
        << QRect(8, 351, 424, 43) << QRect(544, 351, 49, 41) << QRect(434, 351, 105, 17)
        << QRect(434, 367, 105, 19);
}

void TestWindowSupport::layout()
{
    QFETCH(ChatLayout, design);
    QFETCH(QSize, area);
    const ChatLayout l = LayOutChat(design, area);
    QTEST(l.Chat, "chat");
    QTEST(l.Users, "users");
    QTEST(l.Message, "message");
    QTEST(l.Send, "send");
    QTEST(l.Label, "label");
    QTEST(l.Password, "password");
}

void TestWindowSupport::tinyWindowGivesNoNegativeSize()
{
    // The window is far smaller than the design.
    const ChatLayout l = LayOutChat(ClientDesign(), QSize(100, 30));
    QCOMPARE(l.Chat.size(), QSize(0, 0));
    // Sizes stop at zero, but positions are not pinned inside the window: the password box starts
    // at 31, below a 30-pixel area.
    QCOMPARE(l.Users.left(), 15);
    QCOMPARE(l.Message.width(), 0);
    QCOMPARE(l.Password.top(), 31);
}

void TestWindowSupport::readPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PortCheck>("check");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << "1234" << PortCheck::Ok << 1234;
    // A leading zero is accepted and does not change the value.
    QTest::newRow("leading zero") << "01234" << PortCheck::Ok << 1234;
    QTest::newRow("lowest") << "1" << PortCheck::Ok << 1;
    QTest::newRow("highest") << "65535" << PortCheck::Ok << 65535;
    // Zero and anything above 65535 are digits that form a number out of range, not text that
    // fails to parse.
    QTest::newRow("zero") << "0" << PortCheck::OutOfRange << 0;
    QTest::newRow("one past") << "65536" << PortCheck::OutOfRange << 0;
    QTest::newRow("five nines") << "99999" << PortCheck::OutOfRange << 0;
    // A digit string far too long for any integer type is still reported as out of range rather
    // than as non-numeric.
    QTest::newRow("very long") << "123456789012345678901234567890" << PortCheck::OutOfRange << 0;
    QTest::newRow("empty") << "" << PortCheck::NotNumeric << 0;
    QTest::newRow("letters") << "12a4" << PortCheck::NotNumeric << 0;
    // Sign, decimal point, exponent and inner blank are all refused, although a general number
    // parser would accept some of them.
    QTest::newRow("sign") << "+1234" << PortCheck::NotNumeric << 0;
    QTest::newRow("point") << "12.5" << PortCheck::NotNumeric << 0;
    QTest::newRow("exponent") << "1e3" << PortCheck::NotNumeric << 0;
    QTest::newRow("inner blank") << "12 34" << PortCheck::NotNumeric << 0;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa1\xd9\xa2") << PortCheck::NotNumeric << 0;
}

void TestWindowSupport::readPort()
{
    QFETCH(QString, text);
    QFETCH(PortCheck, check);
    QFETCH(int, port);
    const PortReading r = ReadPort(text);
    QCOMPARE(r.Check, check);
    // Port is compared only for valid text; what it holds after a failed check is left open.
    if (check == PortCheck::Ok)
        QCOMPARE(int(r.Port), port);
}

void TestWindowSupport::digitsOnly_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("text");
    QTestEventList digits;
    // Each character becomes its own key press, so the filter judges one key at a time.
    digits.addKeyClicks("12a3");
    QTest::newRow("letters swallowed") << digits << "123";
    QTestEventList signs;
    signs.addKeyClicks("-+.,e 9");
    QTest::newRow("signs, points, blanks swallowed") << signs << "9";
    QTestEventList backspace;
    backspace.addKeyClicks("123");
    backspace.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("backspace works") << backspace << "12";
    QTestEventList enter;
    enter.addKeyClicks("5");
    enter.addKeyClick(Qt::Key_Return);
    enter.addKeyClick(Qt::Key_Enter);
    // Neither Return nor Enter adds a character, and the digit already typed stays.
    QTest::newRow("enter types nothing") << enter << "5";
    QTestEventList del;
    del.addKeyClicks("123");
    del.addKeyClick(Qt::Key_Home);
    del.addKeyClick(Qt::Key_Delete);
    // Home moves to the start and Delete removes the character after the cursor, so "123" becomes
    // "23": editing keys pass the filter.
    QTest::newRow("delete works") << del << "23";
}

void TestWindowSupport::digitsOnly()
{
    QFETCH(QTestEventList, keys);
    QFETCH(QString, text);
    QLineEdit box;
    DigitsOnlyFilter filter;
    // The filter is installed on the box itself, so it sees each key event before QLineEdit
    // handles it.
    box.installEventFilter(&filter);
    keys.simulate(&box);
    QCOMPARE(box.text(), text);
}

// Tab must still move the focus on, or the port box would trap the keyboard.
void TestWindowSupport::tabLeavesTheBox()
{
    QWidget window;
    auto *box = new QLineEdit(&window);
    auto *next = new QLineEdit(&window);
    DigitsOnlyFilter filter;
    box->installEventFilter(&filter);
    window.show();
    // The focus change can be observed only in an active window; waiting for one needs the real
    // QApplication that QTEST_MAIN provides.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
}

void TestWindowSupport::pastedTextIsNotFiltered()
{
    QLineEdit box;
    DigitsOnlyFilter filter;
    box.installEventFilter(&filter);
    // insert() delivers no key events, so the key filter has no say. Text like this still reaches
    // ReadPort, which reports letters as NotNumeric.
    box.insert("12ab"); // what a paste does
    QCOMPARE(box.text(), QStringLiteral("12ab"));
}

// QTEST_MAIN rather than the appless form, because the widget tests need a QApplication.
QTEST_MAIN(TestWindowSupport)
#include "tst_windowsupport.moc"
