/*
 * Turns the server's arguments into a ServerCommandLine and applies it to a setup window.
 * ParseServerCommandLine declares the nickname, port, start and help options, and reads them only
 * after ParseOrEnd lets parsing go on. ApplyServerCommandLine fills the window's boxes, shows the
 * window and then, when asked, presses Start.
 */
#include "CommandLine.h"

#include "frmStart.h"

#include <QCommandLineParser>
#include <QLineEdit>

ServerCommandLine ParseServerCommandLine(const QStringList &Arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Rudurov Server: a private chat room."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption nickname(QStringLiteral("nickname"),
                                      QStringLiteral("The operator's nickname."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The port to listen on."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Press Start: open the room at once."));
    parser.addOptions({nickname, port, start});

    ServerCommandLine line;
    // A false return hands the line back unread, so Nickname and Port stay empty and Start stays
    // false.
    if (!ParseOrEnd(parser, help, Arguments, line))
        return line;
    // Options that are not set stay empty, so ApplyServerCommandLine leaves those boxes as the
    // window made them.
    if (parser.isSet(nickname))
        line.Nickname = parser.value(nickname);
    if (parser.isSet(port))
        line.Port = parser.value(port);
    line.Start = parser.isSet(start);
    return line;
}

void ApplyServerCommandLine(frmStart &Window, const ServerCommandLine &Line)
{
    if (Line.Nickname)
        Window.txtNickname->setText(*Line.Nickname);
    if (Line.Port)
        Window.txtPort->setText(*Line.Port);
    Window.show();
    // Pressed only after the boxes are filled and the window is shown, so Start reads the given
    // values just as a click would.
    if (Line.Start)
        Window.cmdStart_Click();
}

void OpenSetupWindow(const ServerCommandLine &Line)
{
    ApplyServerCommandLine(*new frmStart, Line);
}
