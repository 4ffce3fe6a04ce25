/*
 * Drives one loopback QTcpSocket as a member with no windows. Say, SendJoin and Send build packets
 * and write them, while ReadArrived splits incoming bytes into packets. It stores them in order,
 * counts them by command and first field, and records the latest user list. The Wait methods spin
 * the event loop through QTest::qWaitFor until a count or a stored packet appears, so received
 * state only changes while the event loop runs. m_closed is set by a disconnect, by an error that
 * leaves the socket unconnected, or by Leave, and it lets waits end early.
 */
#include "RawMember.h"

#include "ChatPacket.h"
#include "Protocol.h"

#include <QHostAddress>
#include <QTest>

RawMember::RawMember(const QByteArray &Nickname) : m_nickname(Nickname)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &RawMember::ReadArrived);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
    // An error that leaves the socket connected does not mark it closed; only one that takes it
    // out of ConnectedState does.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            m_closed = true;
    });
}

bool RawMember::ConnectTo(quint16 Port, int TimeoutMs)
{
    m_socket.connectToHost(QHostAddress::LocalHost, Port);
    // True only if the socket came up and was not closed meanwhile; a refused connection ends the
    // wait early through the error handler.
    return QTest::qWaitFor([this] {
        return m_socket.state() == QAbstractSocket::ConnectedState || m_closed;
    }, TimeoutMs) && !m_closed;
}

void RawMember::SendJoin()
{
    Send(BuildPacket(CMD_CON, {m_nickname}));
}

bool RawMember::Join(quint16 Port, int TimeoutMs)
{
    if (!ConnectTo(Port, TimeoutMs))
        return false;
    SendJoin();
    // Any LST received counts as the answer, and a close by the server ends the wait early with
    // false.
    return QTest::qWaitFor([this] { return HasList() || m_closed; }, TimeoutMs) && HasList();
}

void RawMember::Send(const QByteArray &Bytes)
{
    m_socket.write(Bytes);
}

QByteArray RawMember::Field1(const QByteArray &Packet)
{
    // Field 1 lies between the first and second FIELD_SEP, or runs to the end with no second one.
    // So command, sep, ann, sep, rest gives ann, and a packet with no separator gives an empty
    // array.
    const qsizetype start = Packet.indexOf(FIELD_SEP);
    if (start < 0)
        return {};
    const qsizetype end = Packet.indexOf(FIELD_SEP, start + 1);
    return Packet.mid(start + 1, end < 0 ? -1 : end - start - 1);
}

QByteArray RawMember::ChatPacket(const QByteArray &Nickname, const QByteArray &CipherText)
{
    return BuildChatPacket(Nickname, CipherText, true);
}

void RawMember::Say(const QByteArray &CipherText)
{
    Send(ChatPacket(m_nickname, CipherText));
}

void RawMember::Leave()
{
    m_socket.abort();
    m_closed = true;
}

int RawMember::Count(const QByteArray &Command, const QByteArray &Field1) const
{
    // The key is the one ReadArrived builds; a pair never received gives 0.
    return m_tally.value(Command + FIELD_SEP + Field1);
}

bool RawMember::WaitToSee(const QByteArray &Command, const QByteArray &Field1, int TimeoutMs)
{
    return QTest::qWaitFor([&] { return Saw(Command, Field1); }, TimeoutMs);
}

QList<QByteArray> RawMember::ChatPackets() const
{
    QList<QByteArray> chat;
    for (const QByteArray &packet : m_packets)
        if (CommandOf(packet) == CMD_MSG)
            chat << packet;
    return chat;
}

bool RawMember::Heard(const QByteArray &From, const QByteArray &CipherText) const
{
    // Stored packets lack PACKET_END, so the built packet's last byte is dropped before comparing.
    return m_packets.contains(ChatPacket(From, CipherText).chopped(1));
}

bool RawMember::WaitToHear(const QByteArray &From, const QByteArray &CipherText, int TimeoutMs)
{
    return QTest::qWaitFor([&] { return Heard(From, CipherText); }, TimeoutMs);
}

QByteArray RawMember::Recent(int Count) const
{
    QByteArray text = m_nickname + " got " + QByteArray::number(m_packets.size()) + " packets";
    // Starts Count packets from the end, clamped at 0, so with fewer packets than Count all are
    // shown.
    for (qsizetype i = qMax<qsizetype>(0, m_packets.size() - Count); i < m_packets.size(); ++i) {
        // Each packet is cut to 60 bytes and its separators are rewritten so the summary stays on
        // one line.
        QByteArray shown = m_packets.at(i).left(60);
        shown.replace(FIELD_SEP, '|').replace("\r\n", ",");
        text += "; " + shown;
    }
    return text;
}

void RawMember::ReadArrived()
{
    const QByteArray received = m_socket.readAll();
    m_bytesReceived += received.size();
    for (const QByteArray &packet : CutPackets(m_buffer, received)) {
        m_packets << packet;
        // Counted by command and first field as they come: packets can be long, and the tests
        // ask often.
        if (packet.contains(FIELD_SEP))
            ++m_tally[CommandOf(packet) + FIELD_SEP + Field1(packet)];
        if (CommandOf(packet) == CMD_LST) {
            const QList<QByteArray> pieces = SplitPacket(packet);
            // Field 1 of an LST holds the names one per line; a trailing CR is cut from each, so
            // CRLF-separated lists give the same names. An LST without a field gives an empty list
            // but still counts for HasList.
            m_lastList = pieces.size() > 1 ? pieces.at(1).split('\n') : QList<QByteArray>();
            for (QByteArray &name : m_lastList)
                if (name.endsWith('\r'))
                    name.chop(1);
            ++m_lists;
        }
    }
}
