// The one way the product lets pending window and socket events run in the middle of a handler
// (the cipher between blocks, the broadcast after its sends).
#pragma once

#include <functional>

// Nested pumps past this depth return at once, so a flood of nested events cannot exhaust the stack.
inline constexpr int MAX_PUMP_DEPTH = 6;

// Runs every pending event once (QCoreApplication::processEvents) and returns.
void PumpEvents();

// How deep PumpEvents calls are nested right now (0 outside any).
int PumpDepth();

// Tests only: a hook that runs inside every PumpEvents that is not cut off by the depth limit,
// after the pending events, so that a test can script what happens at a yield. An empty
// function removes it.
void SetPumpHook(std::function<void()> Hook);
