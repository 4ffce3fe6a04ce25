// The client's command line: what it parses, and that it fills the connect window and presses
// Connect as a click would, the window's own checks included.
#include "ClientTestSupport.h"

#include "CommandLine.h"
#include "MessageBox.h"

#include <memory>

namespace {
// An optional text in a table: null for "not given".
QString Shown(const std::optional<QString> &Value)
{
    // A value that was not given becomes a null QString, while a value that was given but empty
    // stays non-null. That lets the tables tell "--nickname \"\"" apart from no nickname.
    return Value ? *Value : QString();
}
} // namespace

// The parse tests use only ParseClientCommandLine(). The other tests apply a parsed line to a
// fresh connect window and check what the window then does.
class TestClientCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void help();
    void noArgumentsLeavesTheWindowAsItWas();
    void fillsWithoutPressing();
    void fillsAndPressesConnect();
    void badValueGetsTheWindowsMessage_data();
    void badValueGetsTheWindowsMessage();

private:
    // A new connect window for each test; cleanup() ends it and anything it started through
    // EndClient().
    std::unique_ptr<frmConnect> m_connect;
    // The texts of the message boxes the window asked for, in order.
    QStringList m_boxes;
};

void TestClientCommandLine::initTestCase()
{
    ModClient::Init();
    // Only the text is kept, because the tests compare messages alone.
    SetMessageBoxHandler([this](const MessageBoxRequest &Box) { m_boxes << Box.Text; });
}

void TestClientCommandLine::init()
{
    m_boxes.clear();
    m_connect = std::make_unique<frmConnect>();
}

void TestClientCommandLine::cleanup()
{
    EndClient(m_connect);
}

void TestClientCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("server"); // null: not given
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<bool>("connect");
    // For each of the three text columns, a null QString means "not given" and "" means given but
    // empty.
    QTest::newRow("nothing") << QStringList{} << QString() << QString() << QString() << false;
    QTest::newRow("all four") << QStringList{"--server", "10.0.0.2", "--port", "4321",
                                             "--nickname", "ann", "--connect"}
                              << "10.0.0.2" << "4321" << "ann" << true;
    // In the "=" form a value that contains a space is kept whole.
    QTest::newRow("equals form") << QStringList{"--server=host.example", "--nickname=ann lee"}
                                 << "host.example" << QString() << "ann lee" << false;
    QTest::newRow("connect alone") << QStringList{"--connect"} << QString() << QString()
                                   << QString() << true;
    // The parser keeps any port text; checking it belongs to the window (see
    // badValueGetsTheWindowsMessage).
    QTest::newRow("port not judged here") << QStringList{"--port", "x1"} << QString() << "x1"
                                          << QString() << false;
    // The "" here is a non-null empty QString, so this row expects a nickname that is present but
    // empty.
    QTest::newRow("empty nickname kept") << QStringList{"--nickname", ""} << QString()
                                         << QString() << "" << false;
}

void TestClientCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, nickname);
    QFETCH(bool, connect);
    // Each list starts with a program name, as a real argument list does, so the options follow
    // it.
    const ClientCommandLine line =
        ParseClientCommandLine(QStringList{"rudurov-client"} + arguments);
    // A line meant for the window must not ask to end the program; if it does, its Output appears
    // in the failure message.
    QVERIFY2(!line.EndNow, qPrintable(line.Output));
    // Checking has_value separately catches a given-but-empty value that Shown() alone would not
    // tell from a null one.
    QCOMPARE(line.Server.has_value(), !server.isNull());
    QCOMPARE(Shown(line.Server), server);
    QCOMPARE(line.Port.has_value(), !port.isNull());
    QCOMPARE(Shown(line.Port), port);
    QCOMPARE(line.Nickname.has_value(), !nickname.isNull());
    QCOMPARE(Shown(line.Nickname), nickname);
    QCOMPARE(line.Connect, connect);
}

void TestClientCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mentions");
    // A refused line must name the offending word in Output, for example "host" for "--host".
    QTest::newRow("unknown option") << QStringList{"--host", "a"} << "host";
    QTest::newRow("missing value") << QStringList{"--nickname"} << "nickname";
    QTest::newRow("stray argument") << QStringList{"--connect", "extra"} << "extra";
}

void TestClientCommandLine::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mentions);
    const ClientCommandLine line =
        ParseClientCommandLine(QStringList{"rudurov-client"} + arguments);
    QVERIFY(line.EndNow);
    // Any refusal ends with a nonzero exit code and never asks to connect.
    QVERIFY(line.ExitCode != 0);
    QVERIFY2(line.Output.contains(mentions), qPrintable(line.Output));
    QVERIFY(!line.Connect);
}

void TestClientCommandLine::help()
{
    // --help also ends the program, but with exit code 0, and its Output must list all four
    // options.
    const ClientCommandLine line = ParseClientCommandLine({"rudurov-client", "--help"});
    QVERIFY(line.EndNow);
    QCOMPARE(line.ExitCode, 0);
    for (const char *option : {"--server", "--port", "--nickname", "--connect"})
        QVERIFY2(line.Output.contains(QLatin1String(option)), option);
}

void TestClientCommandLine::noArgumentsLeavesTheWindowAsItWas()
{
    frmConnect &w = *m_connect;
    // With no options the window keeps its own defaults, stays shown, starts no chat window and
    // raises no box.
    ApplyClientCommandLine(w, ParseClientCommandLine({"rudurov-client"}));
    QVERIFY(w.isVisible());
    QCOMPARE(w.txtServer->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.txtPort->text(), QStringLiteral("1234"));
    QCOMPARE(w.txtNickname->text(), QStringLiteral("Client"));
    QVERIFY(!w.ChatWindow());
    QVERIFY(m_boxes.isEmpty());
}

void TestClientCommandLine::fillsWithoutPressing()
{
    frmConnect &w = *m_connect;
    // Without --connect the values are filled in, but nothing is pressed, so no chat window
    // appears.
    ApplyClientCommandLine(w, ParseClientCommandLine({"rudurov-client", "--server", "10.1.2.3",
                                                      "--port", "99", "--nickname", "bob"}));
    QVERIFY(w.isVisible());
    QCOMPARE(w.txtServer->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(w.txtPort->text(), QStringLiteral("99"));
    QCOMPARE(w.txtNickname->text(), QStringLiteral("bob"));
    QVERIFY(!w.ChatWindow());
    QVERIFY(m_boxes.isEmpty());
}

void TestClientCommandLine::fillsAndPressesConnect()
{
    // The fake server listens on its own port, which is passed as text to --port.
    FakeServer server;
    frmConnect &w = *m_connect;
    ApplyClientCommandLine(w, ParseClientCommandLine({"rudurov-client", "--server", "127.0.0.1",
                                                      "--port", server.PortText(), "--nickname",
                                                      "ann", "--connect"}));
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(w.ChatWindow());
    // A successful Connect hides the connect window and opens the chat window.
    QVERIFY(!w.isVisible());
    QCOMPARE(ModClient::MyNickname, QStringLiteral("ann"));
    // The literal is split after \x02 because a hex escape in C++ takes in every following hex
    // digit, and the "a" of "ann" is one.
    QVERIFY(server.WaitForReceived(QByteArray("CON\x02" "ann\x04")));
}

void TestClientCommandLine::badValueGetsTheWindowsMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // A server given as a single space gets the same message as an empty field.
    QTest::newRow("empty server") << QStringList{"--server", " "} << "Please fill in all fields!";
    QTest::newRow("letters in port") << QStringList{"--port", "12ab"} << "Invalid port value!";
    // 0 is outside 1 to 65535, so it gets the range message, while "12ab" fails earlier as
    // letters.
    QTest::newRow("port out of range") << QStringList{"--port", "0"}
                                       << "The port must be between 1 and 65535!";
}

void TestClientCommandLine::badValueGetsTheWindowsMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    frmConnect &w = *m_connect;
    // --connect is added to each row so the window's checks run as they would on a click. The
    // result must be exactly one message box, the window still shown, and no chat window.
    ApplyClientCommandLine(w, ParseClientCommandLine(QStringList{"rudurov-client"} + arguments +
                                                     QStringList{"--connect"}));
    QCOMPARE(m_boxes, QStringList{message});
    QVERIFY(w.isVisible());
    QVERIFY(!w.ChatWindow());
}

QTEST_MAIN(TestClientCommandLine)
#include "tst_clientcommandline.moc"
