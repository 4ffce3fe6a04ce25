// room_watcher: a member without windows for the X11 conversation test. It joins a room, prints
// every packet it receives as one line (chat text decrypted under its password) and ends when the
// server closes the connection. "room_watcher --free-port" prints a loopback port free right now.
#include "ChatPacket.h"
#include "FreePort.h"
#include "Protocol.h"
#include "WireText.h"
#include "clsSerpent.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>


namespace {

// The longest a watcher stays, so that a test that lost its server still ends.
constexpr int LIFETIME_MS = 180000;

void Print(const QString &Line)
{
    std::fputs(qPrintable(Line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString Describe(clsSerpent &Cipher, const QByteArray &Password, const QByteArray &Packet)
{
    const QByteArray command = CommandOf(Packet);
    if (command.startsWith("MSG")) {
        const std::optional<ChatFields> chat = ReadChatPacket(Packet);
        if (!chat || !chat->CipherText)
            return QString::fromLatin1(command) + QStringLiteral(" (unreadable packet)");
        const QString text = DisplayChatText(Cipher.DecryptString(*chat->CipherText, Password, false));
        return QString::fromLatin1(chat->Command) + QLatin1Char(' ') +
               DecodeWireText(chat->Nickname) + QStringLiteral(": ") + text;
    }
    QStringList fields;
    for (const QByteArray &piece : SplitPacket(Packet).mid(1))
        fields << DecodeWireText(piece).replace(QStringLiteral("\r\n"), QStringLiteral(","));
    return QString::fromLatin1(command) + QLatin1Char(' ') + fields.join(QLatin1Char(' '));
}


} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QStringLiteral("--free-port")) {
        const quint16 port = FreePort();
        if (port == 0)
            return 1;
        Print(QString::number(port));
        return 0;
    }
    if (args.size() != 5) {
        std::fputs("usage: room_watcher --free-port | HOST PORT NICKNAME PASSWORD\n", stderr);
        return 2;
    }
    const QString host = args.at(1);
    const quint16 port = args.at(2).toUShort();
    const QByteArray nickname = EncodeUserText(args.at(3));
    const QByteArray password = EncodeUserText(args.at(4));

    clsSerpent cipher;
    QTcpSocket socket;
    QByteArray buffer;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        Print(QStringLiteral("CONNECTED"));
        socket.write(BuildPacket(CMD_CON, {nickname}));
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        for (const QByteArray &packet : CutPackets(buffer, socket.readAll()))
            Print(Describe(cipher, password, packet));
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, [] {
        Print(QStringLiteral("CLOSED"));
        QCoreApplication::exit(0);
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &app, [&](QAbstractSocket::SocketError e) {
        // The server closing is told by disconnected; any other error ends the watch.
        if (e != QAbstractSocket::RemoteHostClosedError) {
            Print(QStringLiteral("ERROR ") + socket.errorString());
            QCoreApplication::exit(1);
        }
    });
    QTimer::singleShot(LIFETIME_MS, &app, [] {
        Print(QStringLiteral("TIMEOUT"));
        QCoreApplication::exit(3);
    });
    socket.connectToHost(host, port);
    return QCoreApplication::exec();
}
