// The pixel picture: the rectangles painted, then the character screen's
// texts, frames and inverse cells placed on its cells in pixels.
#include "platform/picture.h"

#include <algorithm>

#include "platform/internal/gdi.h"
#include "platform/internal/shell.h"
#include "platform/internal/window_system.h"

using namespace platform::detail;

namespace {

bool isFrameCharacter(char16_t c) { return c >= 0x2500 && c <= 0x257F; }

struct RunKey {
  COLORREF colour;
  short fontHeight;
  bool bold;
  bool operator==(const RunKey&) const = default;
};

// Texts of one row: runs of characters sharing colour and font, with the
// single spaces between their words, so that a front-end draws them with
// the font's own advances; a gap of two or more cells (between columns,
// between a label and its field) breaks the run, so that each part starts
// on its own cell. Frame characters stand apart, and the cells a shape
// stands for (`hidden`: a check box's "[ ]", a button's brackets, an icon's
// symbol) are left out.
void addRowTexts(const platform::ScreenImage& screen, int row, const ScreenGeometry& g,
                 const std::vector<bool>& hidden, platform::Picture& out) {
  platform::PictureText run;
  RunKey key{};
  int runCells = 0;
  auto flush = [&] {
    if (runCells > 0) {
      run.width = runCells * g.cellWidth;
      out.texts.push_back(std::move(run));
    }
    run = platform::PictureText{};
    runCells = 0;
  };
  auto shownAt = [&](int column) {
    const platform::Cell& cell = screen.at(column, row);
    return hidden[static_cast<std::size_t>(row * screen.columns + column)] || cell.ch == 0 ? u' ' : cell.ch;
  };
  for (int column = 0; column < screen.columns; ++column) {
    const platform::Cell& cell = screen.at(column, row);
    if (cell.wideTail) {
      if (runCells > 0) ++runCells;
      continue;
    }
    const char16_t c = shownAt(column);
    if (c == u' ') {
      if (runCells > 0 && column + 1 < screen.columns) {
        const platform::Cell& next = screen.at(column + 1, row);
        const char16_t n = shownAt(column + 1);
        if (n != u' ' && !next.wideTail && !isFrameCharacter(n) &&
            RunKey{next.foreground, next.fontHeight, next.bold} == key) {
          run.text.push_back(u' ');
          ++runCells;
          continue;
        }
      }
      flush();
      continue;
    }
    if (isFrameCharacter(c)) {
      flush();
      out.boxes.push_back(platform::PictureBox{column * g.cellWidth, row * g.cellHeight, g.cellWidth, g.cellHeight, c,
                                               cell.foreground});
      continue;
    }
    const RunKey cellKey{cell.foreground, cell.fontHeight, cell.bold};
    if (runCells > 0 && !(cellKey == key)) flush();
    if (runCells == 0) {
      key = cellKey;
      run.x = column * g.cellWidth;
      run.y = row * g.cellHeight;
      run.height = g.cellHeight;
      run.colour = cell.foreground;
      run.fontHeight = cell.fontHeight != 0 ? cell.fontHeight : scaled(13);
      run.bold = cell.bold;
    }
    run.text.push_back(c);
    if (cell.low != 0) run.text.push_back(cell.low);
    ++runCells;
  }
  flush();
}

void addRowInverse(const platform::ScreenImage& screen, int row, const ScreenGeometry& g, platform::Picture& out) {
  int first = -1;
  for (int column = 0; column <= screen.columns; ++column) {
    const bool inverse = column < screen.columns && screen.at(column, row).inverse;
    if (inverse && first < 0) first = column;
    if (!inverse && first >= 0) {
      // The last row reaches the screen's bottom edge, as its background does.
      const int bottom = row == screen.rows - 1 ? std::max(g.height, (row + 1) * g.cellHeight) : (row + 1) * g.cellHeight;
      const int right = column == screen.columns ? std::max(g.width, column * g.cellWidth) : column * g.cellWidth;
      out.inverted.push_back(
          platform::PictureRect{first * g.cellWidth, row * g.cellHeight, right - first * g.cellWidth,
                                bottom - row * g.cellHeight, 0});
      first = -1;
    }
  }
}

int floorDivide(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Finds a mark's characters on its text row; false when they are not there
// (painted over, cut off).
bool placeMark(const platform::ScreenImage& screen, const ScreenGeometry& g, platform::PictureMark& mark) {
  const int row = floorDivide(mark.y + mark.height / 2, g.cellHeight);
  if (row < 0 || row >= screen.rows) return false;
  const int first = std::clamp(firstCoveredCell(mark.x, g.cellWidth), 0, screen.columns);
  const int end = std::clamp(firstCoveredCell(mark.x + mark.width, g.cellWidth), 0, screen.columns);
  auto ch = [&](int column) { return screen.at(column, row).ch; };
  int from = -1, to = -1;  // the cells [from, to)
  switch (mark.kind) {
    case 'c':
    case 'C':
      if (end - first >= 3 && ch(first) == u'[' && ch(first + 1) == (mark.kind == 'C' ? u'x' : u' ') &&
          ch(first + 2) == u']') {
        from = first;
        to = first + 3;
      }
      break;
    case 's':
      for (int c = end - 2; c >= first; --c)
        if (ch(c) == u'<' && ch(c + 1) == u'>') {
          from = c;
          to = c + 2;
          break;
        }
      break;
    case 'b': {
      int open = first;
      while (open < end && ch(open) == u' ') ++open;
      int close = end - 1;
      while (close > open && ch(close) == u' ') --close;
      if (open + 3 <= close && ch(open) == u'[' && ch(open + 1) == u' ' && ch(close) == u']' && ch(close - 1) == u' ') {
        from = open;
        to = close + 1;
      }
      break;
    }
    default: break;
  }
  if (from < 0) return false;
  mark.x = from * g.cellWidth;
  mark.y = row * g.cellHeight;
  mark.width = (to - from) * g.cellWidth;
  mark.height = g.cellHeight;
  mark.background = screen.at(from, row).background;
  return true;
}

}  // namespace

namespace platform {

Picture renderPicture() {
  Picture picture;
  picture.screen = renderScreen();
  const ScreenGeometry& g = screenGeometry();
  picture.width = g.width;
  picture.height = g.height;
  picture.rects = pictureRects();
  const int columns = picture.screen.columns;
  std::vector<bool> hidden(static_cast<std::size_t>(columns * picture.screen.rows), false);
  auto hide = [&](int x, int y, int cells) {
    for (int k = 0; k < cells; ++k)
      hidden[static_cast<std::size_t>(y / g.cellHeight * columns + x / g.cellWidth + k)] = true;
  };
  // An icon whose symbol something painted over afterwards is gone.
  for (const PictureIcon& icon : pictureIcons()) {
    const int column = icon.x / g.cellWidth, row = icon.y / g.cellHeight;
    if (icon.x % g.cellWidth != 0 || icon.y % g.cellHeight != 0 || column < 0 || row < 0 ||
        column + 3 > columns || row >= picture.screen.rows)
      continue;
    const char16_t symbol[] = {u'(', static_cast<char16_t>(icon.kind), u')'};
    bool shown = true;
    for (int k = 0; k < 3; ++k) shown = shown && picture.screen.at(column + k, row).ch == symbol[k];
    if (!shown) continue;
    picture.icons.push_back(icon);
    hide(icon.x, icon.y, 3);
  }
  for (PictureMark mark : pictureMarks()) {
    if (!placeMark(picture.screen, g, mark)) continue;
    picture.marks.push_back(mark);
    const int cells = mark.width / g.cellWidth;
    if (mark.kind == 'b') {  // the label stays text; its brackets go
      hide(mark.x, mark.y, 1);
      hide(mark.x + mark.width - g.cellWidth, mark.y, 1);
    } else {
      hide(mark.x, mark.y, cells);
    }
  }
  for (int row = 0; row < picture.screen.rows; ++row) {
    addRowTexts(picture.screen, row, g, hidden, picture);
    addRowInverse(picture.screen, row, g, picture);
  }
  if (waitCursorShown()) {
    const RECT cells = waitCursorCells();
    picture.wait = PictureRect{static_cast<int>(cells.left) * g.cellWidth, static_cast<int>(cells.top) * g.cellHeight,
                               static_cast<int>(cells.right - cells.left) * g.cellWidth,
                               static_cast<int>(cells.bottom - cells.top) * g.cellHeight, 0};
  }
  return picture;
}

}  // namespace platform
