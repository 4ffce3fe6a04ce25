// What the client's tests share: a scripted server on loopback that records the exact bytes the
// client sends and sends exact bytes back, and the steps that bring a client up against it.
#pragma once

#include "ModClient.h"
#include "WinsockControl.h"
#include "frmChat.h"
#include "frmConnect.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

inline constexpr int WAIT_MS = 5000;

// Takes one connection at a time; the newest is the one it talks to.
class FakeServer : public QObject
{
public:
    FakeServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = m_server.nextPendingConnection()) {
                m_peer = peer;
                m_received.clear();
                connect(peer, &QTcpSocket::readyRead, this, [this, peer] {
                    if (peer == m_peer)
                        m_received += peer->readAll();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 Port() const { return m_server.serverPort(); }
    QString PortText() const { return QString::number(Port()); }
    QTcpSocket *Peer() const { return m_peer; }
    QByteArray Received() const { return m_received; }
    void ClearReceived() { m_received.clear(); }

    bool WaitForReceived(const QByteArray &Bytes)
    {
        return QTest::qWaitFor([&] { return m_received.size() >= Bytes.size(); }, WAIT_MS) &&
               m_received == Bytes;
    }

    void Send(const QByteArray &Bytes)
    {
        m_peer->write(Bytes);
        m_peer->flush();
    }

    bool WaitForPeerClosed()
    {
        return QTest::qWaitFor(
            [&] { return m_peer && m_peer->state() == QAbstractSocket::UnconnectedState; },
            WAIT_MS);
    }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QByteArray m_received;
};

// Fills the connect window and runs its start sequence; returns the new chat window.
inline frmChat *StartClient(frmConnect &Connect, const QString &Server, const QString &Port,
                            const QString &Nickname)
{
    Connect.txtServer->setText(Server);
    Connect.txtPort->setText(Port);
    Connect.txtNickname->setText(Nickname);
    Connect.StartConnection();
    return Connect.ChatWindow();
}

// Starts a client against the fake server and waits until its CON has arrived.
inline frmChat *ConnectClient(frmConnect &Connect, FakeServer &Server, const QString &Nickname)
{
    frmChat *chat = StartClient(Connect, QStringLiteral("127.0.0.1"), Server.PortText(), Nickname);
    if (!chat)
        return nullptr;
    const QByteArray con = QByteArray("CON\x02") + Nickname.toUtf8() + '\x04';
    if (!Server.WaitForReceived(con) || chat->SocketState() != ModClient::STATE_CONNECTED)
        return nullptr;
    Server.ClearReceived();
    return chat;
}

// Lines of a transcript as plain text.
inline QStringList Lines(const QTextEdit *Transcript)
{
    // As the user reads it: the zero-width wrap points in long stretches show nothing.
    QStringList lines =
        Transcript->toPlainText().remove(QChar(0x200B)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the CR LF that ends the last line
    return lines;
}

// The text colour at the start of a transcript line.
inline QColor ColorAtLine(const QTextEdit *Transcript, int Line)
{
    QTextCursor cursor(Transcript->document()->findBlockByNumber(Line));
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat().foreground().color();
}

// Runs the deletions that windows closed with deleteLater are waiting for.
inline void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Takes a case's client down before the next: its chat window back to the connect window, both
// windows deleted, and the program's close guard ready again.
inline void EndClient(std::unique_ptr<frmConnect> &Connect)
{
    if (Connect && Connect->ChatWindow())
        Connect->ChatWindow()->GoBackToConnect();
    FlushDeletes();
    Connect.reset();
    ModClient::ResetCloseProgramGuard();
}
