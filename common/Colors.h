// Colours as 24-bit values with red in the low byte, the form in which the transcript helpers
// take them, and the named colours of the room's transcript.
#pragma once

#include <QColor>

#include <cstdint>

using Rgb24 = std::uint32_t;

constexpr Rgb24 RGB(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue)
{
    return Rgb24(Red) | (Rgb24(Green) << 8) | (Rgb24(Blue) << 16);
}

inline QColor ToQColor(Rgb24 Color)
{
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

inline constexpr Rgb24 COLOR_NAVY = RGB(0, 0, 128);
inline constexpr Rgb24 COLOR_MAROON = RGB(128, 0, 0);
inline constexpr Rgb24 COLOR_GREEN = RGB(0, 128, 0);
inline constexpr Rgb24 COLOR_GREY = RGB(128, 128, 128);
inline constexpr Rgb24 COLOR_BLACK = RGB(0, 0, 0);
