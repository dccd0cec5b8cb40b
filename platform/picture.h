// The phone's screen in pixels, for front-ends that draw it as it is on a
// phone (the web page) rather than as characters: a display list made by the
// same painting that produces the character screen.
//
// Filled rectangles come exactly as windows painted them (their brushes'
// colours, in paint order, clipped as the device contexts clip them); the
// texts, the highlights and the frames are those the character screen ends
// up holding, so that a highlight stands exactly over the text it marks and
// the picture and the text never disagree. A front-end draws, in order:
// rects, then texts and boxes, then inverts each `inverted` rectangle (the
// focus, selections, the caret, the title and soft-key rows). Icons go
// over their symbol's cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/phone.h"

namespace platform {

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  COLORREF colour = 0;  // 0x00BBGGRR, as RGB() makes it
};

// A run of characters of one colour and font, words with single spaces
// between them: its first character stands at x, and the run fills `width`
// pixels (the cells it covers on the character screen).
struct PictureText {
  int x = 0, y = 0, width = 0, height = 0;
  std::u16string text;
  COLORREF colour = 0;
  int fontHeight = 0;  // character height in pixels
  bool bold = false;
};

// A frame-drawing character (U+2500 to U+257F) in its cell: front-ends draw
// it as lines so that frames join.
struct PictureBox {
  int x = 0, y = 0, width = 0, height = 0;
  char16_t ch = 0;
  COLORREF colour = 0;
};

// A message box's icon over the cells of its symbol ("(X)", "(?)", "(!)",
// "(i)"): kind is the letter between the brackets.
struct PictureIcon {
  int x = 0, y = 0, width = 0, height = 0;
  char kind = 0;
};

// A control's own shape over the characters that stand for it on the
// character screen: 'c' an empty check box and 'C' a checked one (over
// "[ ]" and "[x]"), 'b' a push button's frame (from its "[" to its "]"),
// 's' a pick list's spin arrows (over "<>"). background is the cells'.
// shape is the control's own rectangle as it painted it (clipped), where
// its frame and its fill lie (colour unused).
struct PictureMark {
  int x = 0, y = 0, width = 0, height = 0;
  char kind = 0;
  COLORREF background = 0xFFFFFF;
  PictureRect shape;
};

struct Picture {
  int width = 0, height = 0;
  // The wait cursor's place while the program is busy (its framed "Please
  // wait" on the character screen); width 0 when it is not shown. A
  // front-end draws it last, over everything.
  PictureRect wait;
  std::vector<PictureRect> rects;
  std::vector<PictureText> texts;
  std::vector<PictureBox> boxes;
  std::vector<PictureRect> inverted;  // colour unused
  std::vector<PictureIcon> icons;     // drawn over the texts
  std::vector<PictureMark> marks;     // drawn over the texts
  ScreenImage screen;                 // the same paint as characters
};

// Paints every visible window as renderScreen does and returns both the
// display list and the character screen.
Picture renderPicture();

}  // namespace platform
