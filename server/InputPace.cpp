#include "InputPace.h"

bool InputPace::Admit(const PacingRule &Rule, qint64 NowMs, qsizetype Bytes)
{
    if (Rule.PacketCostMs <= 0)
        return true;
    // Time left unused is not saved up: after a pause the burst is the same as at the start.
    if (m_clock < NowMs)
        m_clock = NowMs;
    if (m_clock - NowMs > Rule.BurstMs)
        return false;
    m_clock += Rule.PacketCostMs + (Rule.BytesPerMs > 0 ? Bytes / Rule.BytesPerMs : 0);
    return true;
}
