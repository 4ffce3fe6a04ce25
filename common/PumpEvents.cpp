#include "PumpEvents.h"

#include <QCoreApplication>

namespace {
int Depth = 0;
std::function<void()> &Hook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void PumpEvents()
{
    if (Depth >= MAX_PUMP_DEPTH)
        return;
    ++Depth;
    QCoreApplication::processEvents();
    // Copied, so that a hook that replaces itself does not destroy the function it runs in.
    if (auto hook = Hook())
        hook();
    --Depth;
}

int PumpDepth()
{
    return Depth;
}

void SetPumpHook(std::function<void()> NewHook)
{
    Hook() = std::move(NewHook);
}
