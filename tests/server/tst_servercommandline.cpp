// The server's command line: what it parses, and that it fills the setup window and presses Start
// as a click would, the window's own checks included.
#include "CommandLine.h"
#include "FreePort.h"
#include "MessageBox.h"
#include "ModChat.h"
#include "ModServer.h"
#include "Winsock.h"
#include "WinsockArray.h"
#include "frmChat.h"
#include "frmStart.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

using namespace ModServer;

namespace {
// An optional text in a table: null for "not given".
QString Shown(const std::optional<QString> &Value)
{
    return Value ? *Value : QString();
}
} // namespace

// Every slot runs between init and cleanup, which catch message boxes into messages and close any
// console that a press of Start opened, so one test's room does not leak into the next.
class TestServerCommandLine : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void help();
    void noArgumentsLeavesTheWindowAsItWas();
    void fillsWithoutPressing();
    void fillsAndPressesStart();
    void badValueGetsTheWindowsMessage_data();
    void badValueGetsTheWindowsMessage();

private:
    QStringList messages;
};

void TestServerCommandLine::init()
{
    messages.clear();
    // Boxes are recorded here instead of being shown, so each test can compare the exact texts
    // that the setup window raised.
    SetMessageBoxHandler([this](const MessageBoxRequest &r) { messages << r.Text; });
}

void TestServerCommandLine::cleanup()
{
    if (TheConsole.Window)
        TheConsole.Window->close();
    // Lets the event loop run once, so the close is handled before the handler is reset and the
    // next test checks TheConsole.Window.
    QTest::qWait(0);
    SetMessageBoxHandler({});
}

void TestServerCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("nickname"); // null: not given
    QTest::addColumn<QString>("port");     // null: not given
    QTest::addColumn<bool>("start");
    // These rows test parsing only: a port of 70000 or an empty nickname passes here, because
    // range and emptiness are checked by the setup window when Start is pressed (see
    // badValueGetsTheWindowsMessage).
    QTest::newRow("nothing") << QStringList{} << QString() << QString() << false;
    QTest::newRow("all three") << QStringList{"--nickname", "Bench", "--port", "4321", "--start"}
                               << "Bench" << "4321" << true;
    QTest::newRow("equals form") << QStringList{"--nickname=ann lee", "--port=80"} << "ann lee"
                                 << "80" << false;
    QTest::newRow("start alone") << QStringList{"--start"} << QString() << QString() << true;
    QTest::newRow("empty nickname kept") << QStringList{"--nickname", ""} << "" << QString()
                                         << false;
    QTest::newRow("port not judged here") << QStringList{"--port", "70000"} << QString()
                                          << "70000" << false;
    QTest::newRow("last of a repeat wins") << QStringList{"--port", "1", "--port", "2"}
                                           << QString() << "2" << false;
}

void TestServerCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, nickname);
    QFETCH(QString, port);
    QFETCH(bool, start);
    const ServerCommandLine line =
        ParseServerCommandLine(QStringList{"rudurov-server"} + arguments);
    // EndNow would mean the parser stopped with a message, and that Output is printed if the check
    // fails.
    QVERIFY2(!line.EndNow, qPrintable(line.Output));
    QCOMPARE(line.Nickname.has_value(), !nickname.isNull());
    QCOMPARE(Shown(line.Nickname), nickname);
    QCOMPARE(line.Port.has_value(), !port.isNull());
    QCOMPARE(Shown(line.Port), port);
    QCOMPARE(line.Start, start);
}

void TestServerCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown option") << QStringList{"--listen", "1"} << "listen";
    QTest::newRow("missing value") << QStringList{"--port"} << "port";
    QTest::newRow("stray argument") << QStringList{"--start", "extra"} << "extra";
}

void TestServerCommandLine::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mentions);
    const ServerCommandLine line =
        ParseServerCommandLine(QStringList{"rudurov-server"} + arguments);
    // A refused line ends the program with a nonzero code, names the offending word in Output and
    // never asks for Start, even in the row where --start was given.
    QVERIFY(line.EndNow);
    QVERIFY(line.ExitCode != 0);
    QVERIFY2(line.Output.contains(mentions), qPrintable(line.Output));
    QVERIFY(!line.Start);
}

void TestServerCommandLine::help()
{
    // --help also ends at once, but with exit code 0, and its text must name all three options.
    const ServerCommandLine line = ParseServerCommandLine({"rudurov-server", "--help"});
    QVERIFY(line.EndNow);
    QCOMPARE(line.ExitCode, 0);
    for (const char *option : {"--nickname", "--port", "--start"})
        QVERIFY2(line.Output.contains(QLatin1String(option)), option);
}

void TestServerCommandLine::noArgumentsLeavesTheWindowAsItWas()
{
    // The setup window opens with Server and 1234 as its defaults; with no arguments, applying the
    // line must change neither field, open no console and raise no box.
    frmStart start;
    ApplyServerCommandLine(start, ParseServerCommandLine({"rudurov-server"}));
    QVERIFY(start.isVisible());
    QCOMPARE(start.txtNickname->text(), QStringLiteral("Server"));
    QCOMPARE(start.txtPort->text(), QStringLiteral("1234"));
    QVERIFY(!TheConsole.Window);
    QVERIFY(messages.isEmpty());
}

void TestServerCommandLine::fillsWithoutPressing()
{
    frmStart start;
    ApplyServerCommandLine(start,
                           ParseServerCommandLine({"rudurov-server", "--nickname", "op", "--port",
                                                   "999"}));
    QVERIFY(start.isVisible());
    QCOMPARE(start.txtNickname->text(), QStringLiteral("op"));
    QCOMPARE(start.txtPort->text(), QStringLiteral("999"));
    QVERIFY(!TheConsole.Window);
    QVERIFY(messages.isEmpty());
}

void TestServerCommandLine::fillsAndPressesStart()
{
    // Kept on the heap and watched by a QPointer, so the check below can see that the window still
    // exists after Start hides it; it is deleted by hand at the end.
    auto *start = new frmStart;
    QPointer<frmStart> setup(start);
    // A free port, so the listening check cannot fail because the port is already taken.
    const QString port = QString::number(FreePort());
    ApplyServerCommandLine(*start, ParseServerCommandLine({"rudurov-server", "--nickname", "Bench",
                                                           "--port", port, "--start"}));
    QVERIFY(messages.isEmpty());
    QVERIFY(setup && !setup->isVisible());
    QVERIFY(TheConsole.Window && TheConsole.Window->isVisible());
    QCOMPARE(ServerNickname, QStringLiteral("Bench"));
    // Element 0 is the server's listening socket, and it must listen on exactly the port that was
    // given.
    QCOMPARE(TheConsole.sckServer->Element(0)->State(), int(Winsock::Listening));
    QCOMPARE(QString::number(TheConsole.sckServer->Element(0)->LocalPort()), port);
    // At start, the operator's own nickname is the only entry in the user list.
    QCOMPARE(TheConsole.lstUsers->count(), 1);
    QCOMPARE(TheConsole.lstUsers->item(0)->text(), QStringLiteral("Bench"));
    delete setup.data();
}

void TestServerCommandLine::badValueGetsTheWindowsMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // A single space is refused as an empty nickname.
    QTest::newRow("empty nickname") << QStringList{"--nickname", " ", "--port", "1234"}
                                    << "Please enter a nickname";
    QTest::newRow("letters in port") << QStringList{"--port", "12ab"}
                                     << "Invalid port! Port must be numeric";
    // 65536 is one past the largest port, and it is the first value the range check refuses.
    QTest::newRow("port out of range") << QStringList{"--port", "65536"}
                                       << "Invalid port! Port must be between 1 and 65535";
}

void TestServerCommandLine::badValueGetsTheWindowsMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    frmStart start;
    // --start is added to every row so that the window's own checks run; each row must raise
    // exactly its one message, keep the setup window visible and open no console.
    ApplyServerCommandLine(start, ParseServerCommandLine(QStringList{"rudurov-server"} +
                                                         arguments + QStringList{"--start"}));
    QCOMPARE(messages, QStringList{message});
    QVERIFY(start.isVisible());
    QVERIFY(!TheConsole.Window);
}

QTEST_MAIN(TestServerCommandLine)
#include "tst_servercommandline.moc"
