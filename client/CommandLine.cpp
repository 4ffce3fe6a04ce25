/*
 * Turns the client's arguments into a ClientCommandLine, then applies it to the connect window.
 * ParseClientCommandLine reads the --server, --port and --nickname values and the --connect flag.
 * ApplyClientCommandLine copies the values into the window's boxes, shows the window and, for
 * --connect, starts the connection. Parsing comes first, and the frmConnect window must exist
 * before the line is applied.
 */
#include "CommandLine.h"

#include "frmConnect.h"

#include <QCommandLineParser>
#include <QLineEdit>

ClientCommandLine ParseClientCommandLine(const QStringList &Arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Rudurov Client: a member of a chat room."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("The server's address."),
                                    QStringLiteral("HOST"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The server's port."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption nickname(QStringLiteral("nickname"), QStringLiteral("Your nickname."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption connectNow(QStringLiteral("connect"),
                                        QStringLiteral("Press Connect: join the room at once."));
    parser.addOptions({server, port, nickname, connectNow});

    ClientCommandLine line;
    // When ParseOrEnd returns false, the line is returned with every option field left at its
    // default.
    if (!ParseOrEnd(parser, help, Arguments, line))
        return line;
    if (parser.isSet(server))
        line.Server = parser.value(server);
    if (parser.isSet(port))
        line.Port = parser.value(port);
    if (parser.isSet(nickname))
        line.Nickname = parser.value(nickname);
    // Set on each parse that gets this far: false unless --connect appears.
    line.Connect = parser.isSet(connectNow);
    return line;
}

void ApplyClientCommandLine(frmConnect &Window, const ClientCommandLine &Line)
{
    // An option that was not given leaves that box's current text untouched.
    if (Line.Server)
        Window.txtServer->setText(*Line.Server);
    if (Line.Port)
        Window.txtPort->setText(*Line.Port);
    if (Line.Nickname)
        Window.txtNickname->setText(*Line.Nickname);
    // The window is shown first, so StartConnection runs on a visible window, as a click on
    // Connect would.
    Window.show();
    if (Line.Connect)
        Window.StartConnection();
}
