// Per-connection packet reader: the receive buffer, the packets cut but not yet handled, and
// whether a dispatch loop for the connection is already running further up the stack.
#pragma once

#include "Protocol.h"

#include <QByteArray>
#include <QList>

struct PacketReader {
    QByteArray Buffer;          // what arrived after the last PACKET_END
    QList<QByteArray> Pending;  // cut, not yet handed to a handler
    bool Dispatching = false;   // a FeedPackets loop is handling this connection's packets

    // Forgets everything: the connection ended, or its slot starts a new one.
    void Reset()
    {
        Buffer.clear();
        Pending.clear();
        Dispatching = false;
    }
};

// Cuts `Received` into packets on the reader that `Lookup()` returns and hands each to
// `Handle(packet)`, one at a time and in order, as long as `Admit(packet)` lets it through.
//
// Handlers may let events run, and so more data for the same connection can arrive while one of
// its packets is being handled. Such a nested call only queues the new packets: the loop that is
// already running takes them in turn, so every byte is handled once and in order.
//
// `Lookup()` is asked again after every handler because a handler may grow or erase the table that
// holds the reader, or close the connection and hand its slot to another one; when it returns
// nullptr the rest of the packets is dropped.
//
// A packet that `Admit` refuses stays first in line with everything after it; a later call (with
// nothing new received, if need be) goes on from there.
template <typename LookupFn, typename AdmitFn, typename HandleFn>
void FeedPackets(LookupFn Lookup, const QByteArray &Received, AdmitFn Admit, HandleFn Handle)
{
    PacketReader *reader = Lookup();
    if (!reader)
        return;
    reader->Pending += CutPackets(reader->Buffer, Received);
    if (reader->Dispatching)
        return;
    reader->Dispatching = true;
    for (;;) {
        if (reader->Pending.isEmpty() || !Admit(reader->Pending.first())) {
            reader->Dispatching = false;
            return;
        }
        const QByteArray packet = reader->Pending.takeFirst();
        Handle(packet);
        reader = Lookup();
        if (!reader)
            return;
    }
}

// The same with every packet let through.
template <typename LookupFn, typename HandleFn>
void FeedPackets(LookupFn Lookup, const QByteArray &Received, HandleFn Handle)
{
    FeedPackets(Lookup, Received, [](const QByteArray &) { return true; }, Handle);
}
