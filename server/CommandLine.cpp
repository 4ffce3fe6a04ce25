#include "CommandLine.h"

#include "frmStart.h"

#include <QCommandLineParser>
#include <QLineEdit>

#include <cstdio>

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
    if (!parser.parse(Arguments)) {
        line.EndNow = true;
        line.ExitCode = 2;
        line.Output = parser.errorText() + QLatin1Char('\n');
        return line;
    }
    if (!parser.positionalArguments().isEmpty()) {
        line.EndNow = true;
        line.ExitCode = 2;
        line.Output = QStringLiteral("Unexpected argument: %1\n")
                          .arg(parser.positionalArguments().constFirst());
        return line;
    }
    if (parser.isSet(help)) {
        line.EndNow = true;
        line.Output = parser.helpText();
        return line;
    }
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
    if (Line.Start)
        Window.cmdStart_Click();
}

void OpenSetupWindow(const ServerCommandLine &Line)
{
    ApplyServerCommandLine(*new frmStart, Line);
}

int EndWithCommandLine(const ServerCommandLine &Line)
{
    std::fputs(Line.Output.toLocal8Bit().constData(), Line.ExitCode == 0 ? stdout : stderr);
    return Line.ExitCode;
}
