// Window places and sizes are designed in twips; 15 twips make one pixel.
#pragma once

#include <QRect>

inline constexpr int TWIPS_PER_PIXEL = 15;

constexpr int Twips(int Value)
{
    return Value / TWIPS_PER_PIXEL;
}

constexpr QRect TwipsRect(int Left, int Top, int Width, int Height)
{
    return QRect(Twips(Left), Twips(Top), Twips(Width), Twips(Height));
}
