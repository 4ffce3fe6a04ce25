// The Rudurov icon, which both programs give their windows (QApplication::setWindowIcon).
#pragma once

#include <QIcon>

// The icon's drawing and its renderings, in the resources under ":/rudurov/".
inline constexpr char PROGRAM_ICON_SVG[] = ":/rudurov/icon.svg";
inline constexpr int PROGRAM_ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

// Every rendering of the icon, so each place picks the size it needs. Built from the PNGs, which
// Qt reads without its SVG module.
QIcon RudurovIcon();
