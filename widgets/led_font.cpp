/*
 * Turns a character into a bit mask of strokes and paints those strokes as plain filled
 * rectangles, pixel by pixel for the diagonals. A stroke's enum value ties the tables together: it
 * is the stroke's index in Strokes() and also its bit in the masks that MaskOf() looks up.
 * DrawChar() goes from character to mask, from mask to strokes and from strokes to parts. A
 * character without a mask takes a separate path through a vector font. Apart from the constant
 * tables, nothing is kept between calls.
 */
#include "widgets/led_font.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "widgets/skin.h"

namespace led {
namespace {

// One primitive of a stroke: a filled rectangle, or (when `line`) a one-pixel line from (x, y)
// to (x2, y2), both ends included.
struct Part {
  // Both ends are inclusive for rectangles too, so a width is x2 - x + 1. A line may run right to
  // left, as J does from x 8 to 6; a rectangle may not, because its width would come out below 1.
  int x, y, x2, y2;
  bool line = false;
};
using Stroke = std::vector<Part>;

// Converts a size to an inclusive corner: Rect(1, 6, 5, 1) covers x 1..5 on row 6 alone.
constexpr Part Rect(int x, int y, int w, int h) {
  return {x, y, x + w - 1, y + h - 1};
}
constexpr Part Line(int x0, int y0, int x1, int y1) {
  return {x0, y0, x1, y1, true};
}

// The strokes, in cell coordinates; the glyph box is x 1..9, y 1..11, centre column 5, middle
// row 6.
// clang-format off
enum : int {
  // The entries of Strokes() must stand in this same order. kStrokes comes to 30, and a 32-bit
  // mask has room for two more.
  A1, A2, F, H, I, J, B, G1, G2, E, K, L, M, C, D1, D2,  // the sixteen segments
  DOT, COLON, APOS, COMMA, EXCL, LPAREN, RPAREN, HASH, QUOTE,
  A2S, D2S, BS, CS, G2S,  // shortened segments for the round right side of B and D
  kStrokes
};
// clang-format on

const std::array<Stroke, kStrokes>& Strokes() {
  // Built on the first call and shared from then on. Neighbouring segments overlap where they
  // meet, A1 and A2 at column 5 for instance, so a translucent colour would be laid on twice
  // there.
  static const std::array<Stroke, kStrokes> strokes = {{
      {Rect(1, 1, 5, 1)},                                                        // A1
      {Rect(5, 1, 5, 1)},                                                        // A2
      {Rect(1, 1, 1, 6)},                                                        // F
      {Line(2, 2, 4, 5)},                                                        // H
      {Rect(5, 1, 1, 6)},                                                        // I
      {Line(8, 2, 6, 5)},                                                        // J
      {Rect(9, 1, 1, 6)},                                                        // B
      {Rect(1, 6, 5, 1)},                                                        // G1
      {Rect(5, 6, 5, 1)},                                                        // G2
      {Rect(1, 6, 1, 6)},                                                        // E
      {Line(4, 7, 2, 10)},                                                       // K
      {Rect(5, 6, 1, 6)},                                                        // L
      {Line(6, 7, 8, 10)},                                                       // M
      {Rect(9, 6, 1, 6)},                                                        // C
      {Rect(1, 11, 5, 1)},                                                       // D1
      {Rect(5, 11, 5, 1)},                                                       // D2
      {Rect(4, 10, 2, 2)},                                                       // DOT
      {Rect(4, 3, 2, 2), Rect(4, 8, 2, 2)},                                      // COLON
      {Rect(4, 1, 2, 3)},                                                        // APOS
      {Rect(4, 10, 2, 2), Rect(4, 12, 1, 1)},                                    // COMMA
      {Rect(4, 1, 2, 7)},                                                        // EXCL
      {Line(7, 1, 5, 3), Rect(5, 4, 1, 5), Line(5, 9, 7, 11)},                   // LPAREN
      {Line(3, 1, 5, 3), Rect(5, 4, 1, 5), Line(5, 9, 3, 11)},                   // RPAREN
      {Rect(3, 2, 1, 9), Rect(7, 2, 1, 9), Rect(1, 4, 9, 1), Rect(1, 8, 9, 1)},  // HASH
      {Rect(3, 1, 1, 3), Rect(7, 1, 1, 3)},                                      // QUOTE
      {Rect(5, 1, 4, 1)},                                                        // A2S
      {Rect(5, 11, 4, 1)},                                                       // D2S
      {Rect(9, 2, 1, 4)},                                                        // BS
      {Rect(9, 7, 1, 4)},                                                        // CS
      {Rect(5, 6, 4, 1)},                                                        // G2S
  }};
  return strokes;
}

// Sets one bit per stroke: S({A1, F}) sets bits 0 and 2 and gives 5.
constexpr uint32_t S(std::initializer_list<int> strokes) {
  uint32_t mask = 0;
  for (int s : strokes)
    mask |= 1u << s;
  return mask;
}

// Shapes that several characters extend: Q and R add the tail M, 0 adds the slash J and K that
// tells it from the letter O, and 8 adds the middle bar.
constexpr uint32_t kO = S({A1, A2, B, C, D1, D2, E, F});
constexpr uint32_t kP = S({A1, A2, F, B, G1, G2, E});

// The stroke mask of a character of the table; kNone for one outside it.
constexpr uint32_t kNone = ~0u;
// A blank is found with mask 0, which is a hit that draws nothing. kNone also has bits 30 and 31
// set, which no stroke uses, so it cannot equal a real mask.
uint32_t MaskOf(char32_t ch) {
  struct Entry {
    char32_t c;
    uint32_t mask;
  };
  static constexpr Entry kTable[] = {
      {U' ', 0},
      {U'A', S({A1, A2, F, B, G1, G2, E, C})},
      {U'B', S({A1, A2S, F, E, BS, CS, D1, D2S, G1, G2S})},
      {U'C', S({A1, A2, F, E, D1, D2})},
      {U'D', S({A1, A2S, F, E, BS, CS, D1, D2S})},
      {U'E', S({A1, A2, F, E, D1, D2, G1})},
      {U'F', S({A1, A2, F, E, G1})},
      {U'G', S({A1, A2, F, E, D1, D2, C, G2})},
      {U'H', S({F, E, B, C, G1, G2})},
      {U'I', S({A1, A2, I, L, D1, D2})},
      {U'J', S({B, C, D1, D2, E})},
      {U'K', S({F, E, G1, J, M})},
      {U'L', S({F, E, D1, D2})},
      {U'M', S({F, E, B, C, H, J})},
      {U'N', S({F, E, B, C, H, M})},
      {U'O', kO},
      {U'P', kP},
      {U'Q', kO | S({M})},
      {U'R', kP | S({M})},
      {U'S', S({A1, A2, F, G1, G2, C, D1, D2})},
      {U'T', S({A1, A2, I, L})},
      {U'U', S({F, E, D1, D2, C, B})},
      {U'V', S({F, E, K, J})},
      {U'W', S({F, E, B, C, K, M})},
      {U'X', S({H, J, K, M})},
      {U'Y', S({H, J, L})},
      {U'Z', S({A1, A2, J, K, D1, D2})},
      {U'0', kO | S({J, K})},
      {U'1', S({B, C, J})},
      {U'2', S({A1, A2, B, G1, G2, E, D1, D2})},
      {U'3', S({A1, A2, B, G2, C, D1, D2})},
      {U'4', S({F, G1, G2, B, C})},
      {U'5', S({A1, A2, F, G1, G2, C, D1, D2})},
      {U'6', S({A1, A2, F, E, D1, D2, C, G1, G2})},
      {U'7', S({A1, A2, B, C})},
      {U'8', kO | S({G1, G2})},
      {U'9', S({A1, A2, F, B, G1, G2, C, D1, D2})},
      {U'.', S({DOT})},
      {U':', S({COLON})},
      {U'-', S({G1, G2})},
      {U'!', S({EXCL, DOT})},
      {U'/', S({J, K})},
      {U'#', S({HASH})},
      {U'(', S({LPAREN})},
      {U')', S({RPAREN})},
      {U'\'', S({APOS})},
      {U',', S({COMMA})},
      {U'+', S({G1, G2, I, L})},
      {U'_', S({D1, D2})},
      {U'=', S({G1, G2, D1, D2})},
      {U'*', S({H, I, J, K, L, M, G1, G2})},
      {U'<', S({J, M})},
      {U'>', S({H, K})},
      {U'"', S({QUOTE})},
  };
  if (ch > 0x7F) return kNone;
  const char32_t c = QChar::toUpper(ch);
  for (const Entry& e : kTable) {
    if (e.c == c) return e.mask;
  }
  // ASCII characters without an entry, such as '?', end here and get the vector font as well.
  return kNone;
}

void DrawPart(QPainter& p, QPoint o, const Part& part, const QColor& color) {
  if (!part.line) {
    p.fillRect(o.x() + part.x, o.y() + part.y, part.x2 - part.x + 1, part.y2 - part.y + 1, color);
    return;
  }
  // Bresenham, so the pixels are the same at every zoom.
  int x = part.x, y = part.y;
  // dy is kept negative, so err weighs both axes in one number. H, from (2, 2) to (4, 5), has dx
  // 2, dy -3 and err -1, and paints (2, 2), (3, 3), (3, 4) and (4, 5).
  const int dx = std::abs(part.x2 - x), dy = -std::abs(part.y2 - y);
  const int sx = x < part.x2 ? 1 : -1, sy = y < part.y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    p.fillRect(o.x() + x, o.y() + y, 1, 1, color);
    if (x == part.x2 && y == part.y2) break;
    const int e2 = 2 * err;
    // Both tests use the e2 taken before either update, so one pass may move in x and y together
    // and make a diagonal step.
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

bool InTable(char32_t c) {
  return MaskOf(c) != kNone;
}

void DrawChar(QPainter& p, QPoint origin, char32_t c, const QColor& color) {
  const uint32_t mask = MaskOf(c);
  if (mask == kNone) {
    // Outside the table: the vector font, in the same cell.
    p.save();
    // Font and pen belong to the caller's painter, hence the save and restore around them; the
    // stroke path passes its colour to fillRect and changes neither.
    p.setFont(skin::PixelFont(12));
    p.setPen(color);
    p.drawText(QRect(origin, QSize(kCellWidth, kCellHeight)), Qt::AlignCenter,
               QString::fromUcs4(&c, 1));
    p.restore();
    return;
  }
  // Strokes are painted in enum order, but all in one colour, so the order does not show.
  for (int s = 0; s < kStrokes; ++s) {
    if (!(mask & (1u << s))) continue;
    for (const Part& part : Strokes()[static_cast<size_t>(s)])
      DrawPart(p, origin, part, color);
  }
}

}  // namespace led
