// The LED font: characters drawn as lit segments in cells of 11 × 13 pixels, in the manner of a
// sixteen-segment display, from our own stroke table. Only lit strokes are drawn; the rest of the
// cell stays as it was (unlit segments are not drawn).
//
// The table covers letters (lower case shows as upper case), digits, blank and the punctuation
// the player shows (. : - ! / # ( ) ' and a few more: , + _ = * < > "). Any other character (a
// non-Latin title from the network or the disc) is drawn from a vector font in the same cell
// rather than dropped.
#pragma once

#include <QColor>
#include <QPainter>

namespace led {

constexpr int kCellWidth = 11;
constexpr int kCellHeight = 13;

// Whether `c` has strokes of its own in the table (blank included).
bool InTable(char32_t c);
// Draws `c` in the cell whose top-left corner is `origin`.
void DrawChar(QPainter& p, QPoint origin, char32_t c, const QColor& color);

}  // namespace led
