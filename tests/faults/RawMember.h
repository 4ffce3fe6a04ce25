// A member without windows for the fault tests: one loopback socket that speaks the protocol,
// keeps every packet it receives in order, and is told when the server hangs up.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpSocket>

class RawMember : public QObject
{
public:
    explicit RawMember(const QByteArray &Nickname);

    QByteArray Nickname() const { return m_nickname; }

    // Connects to 127.0.0.1:Port; false when the connection is not up within TimeoutMs.
    bool ConnectTo(quint16 Port, int TimeoutMs);
    // Sends CON with the nickname.
    void SendJoin();
    // Connects, sends CON and waits for the LST that answers it.
    bool Join(quint16 Port, int TimeoutMs);
    void Send(const QByteArray &Bytes);
    // The member's chat packet as a client sends it (the escaped form when the text needs it).
    void Say(const QByteArray &CipherText);
    static QByteArray ChatPacket(const QByteArray &Nickname, const QByteArray &CipherText);
    // A packet's field 1, without splitting the rest of a long packet.
    static QByteArray Field1(const QByteArray &Packet);
    // Closes the connection at once.
    void Leave();

    // Every packet received so far, without its PACKET_END.
    const QList<QByteArray> &Packets() const { return m_packets; }
    // How many received packets have this command (their first three letters) and first field.
    int Count(const QByteArray &Command, const QByteArray &Field1) const;
    bool Saw(const QByteArray &Command, const QByteArray &Field1) const
    {
        return Count(Command, Field1) > 0;
    }
    bool WaitToSee(const QByteArray &Command, const QByteArray &Field1, int TimeoutMs);
    // The received chat packets, in order.
    QList<QByteArray> ChatPackets() const;
    // Whether the chat packet that From sends with CipherText (as Say makes it) has arrived.
    bool Heard(const QByteArray &From, const QByteArray &CipherText) const;
    bool WaitToHear(const QByteArray &From, const QByteArray &CipherText, int TimeoutMs);

    bool HasList() const { return m_lists > 0; }
    // The names of the last LST received, in its order.
    QList<QByteArray> UserList() const { return m_lastList; }

    // The server closed the connection or it broke.
    bool IsClosed() const { return m_closed; }
    qint64 BytesReceived() const { return m_bytesReceived; }

    // The last few packets, readable, for failure messages.
    QByteArray Recent(int Count = 6) const;

private:
    void ReadArrived();

    QByteArray m_nickname;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QByteArray> m_packets;
    QList<QByteArray> m_lastList;
    QHash<QByteArray, int> m_tally; // command + FIELD_SEP + field 1: how many came
    int m_lists = 0;
    qint64 m_bytesReceived = 0;
    bool m_closed = false;
};
