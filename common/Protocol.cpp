/*
 * Builds outgoing packets and takes incoming ones apart. CutPackets turns a connection's byte
 * stream into whole packets, and then HasFields, SplitPacket and CommandOf read each of them.
 */
#include "Protocol.h"

QByteArray BuildPacket(const QByteArray &Command, const QList<QByteArray> &Fields)
{
    // One byte for PACKET_END, plus one FIELD_SEP per field: "CON" with field "bob" reserves 3 + 1
    // + 1 + 3 = 8.
    qsizetype size = Command.size() + 1;
    for (const QByteArray &field : Fields)
        size += 1 + field.size();
    QByteArray packet;
    packet.reserve(size);
    packet += Command;
    for (const QByteArray &field : Fields) {
        packet += FIELD_SEP;
        packet += field;
    }
    packet += PACKET_END;
    return packet;
}

bool HasFields(const QByteArray &Packet)
{
    return Packet.contains(FIELD_SEP);
}

QList<QByteArray> SplitPacket(const QByteArray &Packet)
{
    return Packet.split(FIELD_SEP);
}

QByteArray CommandOf(const QByteArray &Packet)
{
    return Packet.left(3);
}

QList<QByteArray> CutPackets(QByteArray &Buffer, const QByteArray &Received)
{
    Buffer += Received;

    QList<QByteArray> packets;
    const qsizetype lastEnd = Buffer.lastIndexOf(PACKET_END);
    if (lastEnd < 0)
        return packets; // the whole buffer is the tail

    // Every piece before the last terminator is a candidate; the text after it is the tail.
    qsizetype start = 0;
    while (start <= lastEnd) {
        // This never comes back as -1, since start <= lastEnd keeps a terminator at or after
        // start.
        const qsizetype end = Buffer.indexOf(PACKET_END, start);
        // For "ABC\x04MSG\x02x\x04MS", lastEnd is 9: "ABC" (3) is dropped, "MSG\x02x" (5) is kept,
        // and "MS" stays behind.
        if (end - start >= 4)
            packets.append(Buffer.mid(start, end - start));
        start = end + 1;
    }
    Buffer.remove(0, lastEnd + 1);
    return packets;
}
