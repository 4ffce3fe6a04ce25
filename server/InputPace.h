// Pacing of one connection's input: a burst is taken at once, then no more than a steady rate
// that no typist reaches, so a member who floods the room only slows himself down.
#pragma once

#include <QtGlobal>

// How fast a connection's packets are handled. Each packet moves the connection's clock forward
// by its cost; while that clock runs more than BurstMs ahead of real time, the connection's
// packets wait. A cost of 0 turns pacing off.
struct PacingRule {
    qint64 PacketCostMs = 200; // a steady five packets a second
    qint64 BytesPerMs = 64;    // and 64 KB a second for long messages
    qint64 BurstMs = 2000;     // about ten short packets at once
};

class InputPace
{
public:
    // Whether a packet of Bytes may be handled at NowMs under Rule; if so, it is charged.
    bool Admit(const PacingRule &Rule, qint64 NowMs, qsizetype Bytes);
    // When the packet that was refused may be handled.
    qint64 ReadyAt(const PacingRule &Rule) const { return m_clock - Rule.BurstMs; }
    void Reset() { m_clock = 0; }

private:
    qint64 m_clock = 0; // the time up to which this connection has used its rate
};
