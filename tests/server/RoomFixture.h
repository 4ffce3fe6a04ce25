// A running room for tests: the real console listening on a free loopback port, raw peers that
// write and read exact bytes, and message boxes caught instead of shown.
#pragma once

#include "MessageBox.h"
#include "ModChat.h"
#include "ModGeneral.h"
#include "ModServer.h"
#include "Protocol.h"
#include "Winsock.h"
#include "WinsockArray.h"
#include "frmChat.h"

#include <QListWidget>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>

#include <memory>

// One client of the room that speaks raw bytes.
class RawPeer : public QObject {
    Q_OBJECT
public:
    QTcpSocket Socket;
    QByteArray Received;

    RawPeer()
    {
        connect(&Socket, &QTcpSocket::readyRead, this, [this] { Received += Socket.readAll(); });
    }
    void Send(const QByteArray &Bytes)
    {
        Socket.write(Bytes);
        Socket.flush();
    }
    // The packets received so far, each without its PACKET_END.
    QList<QByteArray> Packets() const
    {
        QByteArray buffer;
        return CutPackets(buffer, Received);
    }
};

// The socket index of the live connection that joined under Nickname; 0 when there is none.
inline int SlotOf(const QByteArray &Nickname)
{
    for (int i = 1; i <= ModServer::SessionUpperBound(); ++i)
        if (const ModServer::ClientSession *s = ModServer::LiveSession(i);
            s && s->Nickname == Nickname)
            return i;
    return 0;
}

class Room {
public:
    QPointer<frmChat> Console;
    quint16 Port = 0;
    QStringList Messages; // texts of the message boxes shown

    explicit Room(const QString &Operator = QStringLiteral("Server"))
    {
        SetMessageBoxHandler([this](const MessageBoxRequest &r) { Messages << r.Text; });
        ModGeneral::SetLocalNicknameSource([] { return ModServer::ServerNickname; });
        Console = ModChat::StartRoom(nullptr, Operator, 0, QStringLiteral("0"), nullptr);
        if (Console)
            Port = Console->sckServer->Element(0)->LocalPort();
    }
    ~Room()
    {
        if (Console)
            Console->close();
        SetMessageBoxHandler({});
        QTest::qWait(0);
    }

    // A raw peer connected and accepted by the server.
    std::unique_ptr<RawPeer> Connect()
    {
        auto peer = std::make_unique<RawPeer>();
        const int before = Live();
        peer->Socket.connectToHost(QStringLiteral("127.0.0.1"), Port);
        if (!QTest::qWaitFor([&] { return Live() > before; }, 5000))
            return nullptr;
        return peer;
    }
    // A raw peer that has joined under Nickname and received its LST.
    std::unique_ptr<RawPeer> Join(const QByteArray &Nickname)
    {
        auto peer = Connect();
        if (!peer)
            return nullptr;
        peer->Send(BuildPacket(CMD_CON, {Nickname}));
        if (!QTest::qWaitFor([&] { return peer->Received.contains("LST\x02"); }, 5000))
            return nullptr;
        return peer;
    }
    // Connections the server holds a live record for.
    static int Live()
    {
        int live = 0;
        for (int i = 1; i <= ModServer::SessionUpperBound(); ++i)
            live += ModServer::LiveSession(i) ? 1 : 0;
        return live;
    }
    // As the operator reads it: the zero-width wrap points in long stretches show nothing.
    QString Transcript() const
    {
        return Console ? Console->rtbChat->toPlainText().remove(QChar(0x200B)) : QString();
    }
    QStringList Users() const
    {
        QStringList users;
        if (Console)
            for (int i = 0; i < Console->lstUsers->count(); ++i)
                users << Console->lstUsers->item(i)->text();
        return users;
    }
};
