#include "frontends/terminal/screen_view.h"

#include <curses.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "frontends/terminal/colours.h"
#include "frontends/terminal/keys.h"

namespace terminal {

namespace {

bool inside(int y, int x) { return y >= 0 && x >= 0 && y < LINES && x < COLS; }

void putChar(int y, int x, chtype ch) {
  if (inside(y, x)) mvaddch(y, x, ch);
}

// The character of a phone cell as the terminal shows it in `cells` cells
// (two for a wide character): what this terminal would not show in exactly
// that many becomes '?'.
wchar_t displayable(const platform::Cell& cell, int cells) {
  if (cell.ch == 0 || cell.ch == u'\t') return L' ';
  char32_t c = cell.ch;
  if (c >= 0xD800 && c <= 0xDBFF && cell.low >= 0xDC00 && cell.low <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (cell.low - 0xDC00);
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    return L'?';
  }
  if (c < 0x20) return L'?';
  const auto shown = static_cast<wchar_t>(c);
  return wcwidth(shown) == cells ? shown : L'?';
}

void drawFrame(int top, int left, int height, int width) {
  const int bottom = top + height - 1;
  const int right = left + width - 1;
  for (int x = left + 1; x < right; ++x) {
    putChar(top, x, ACS_HLINE);
    putChar(bottom, x, ACS_HLINE);
  }
  for (int y = top + 1; y < bottom; ++y) {
    putChar(y, left, ACS_VLINE);
    putChar(y, right, ACS_VLINE);
  }
  putChar(top, left, ACS_ULCORNER);
  putChar(top, right, ACS_URCORNER);
  putChar(bottom, left, ACS_LLCORNER);
  putChar(bottom, right, ACS_LRCORNER);
}

void drawCentred(int y, const std::string& text) {
  if (y < 0 || y >= LINES) return;
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(COLS)));
  mvaddnstr(y, std::max(0, (COLS - length) / 2), text.c_str(), length);
}

// The key map's items wrapped into lines as wide as the terminal.
std::vector<std::string> helpLines() {
  const std::string help = keyHelp();
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find("  ", start);
    if (end == std::string::npos) end = help.size();
    const std::string item = help.substr(start, end - start);
    const std::string longer = line.empty() ? item : line + "  " + item;
    if (!line.empty() && static_cast<int>(longer.size()) > COLS) {
      lines.push_back(line);
      line = item;
    } else {
      line = longer;
    }
    start = end + 2;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

int helpRows() { return static_cast<int>(helpLines().size()); }

void drawHelp(int firstRow) {
  int row = firstRow;
  for (const std::string& line : helpLines()) {
    if (row >= LINES) break;
    drawCentred(row++, line);
  }
}

}  // namespace

short ScreenView::pairFor(COLORREF foreground, COLORREF background) {
  if (!has_colors()) return 0;
  const int fg = nearestColour(foreground, COLORS);
  const int bg = nearestColour(background, COLORS);
  if (fg < 0 || bg < 0) return 0;
  const auto key = std::make_pair(fg, bg);
  if (const auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  const int limit = std::min(COLOR_PAIRS, static_cast<int>(SHRT_MAX));
  if (nextPair_ >= limit) {  // all pairs used: start over, the next frame repaints everything
    pairs_.clear();
    nextPair_ = 1;
    if (limit <= 1) return 0;
  }
  const short pair = nextPair_++;
  init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
  pairs_.emplace(key, pair);
  return pair;
}

void ScreenView::draw(const platform::ScreenImage& image) {
  erase();
  const int frameHeight = image.rows + 2;
  const int frameWidth = image.columns + 2;
  const int top = std::max(0, (LINES - frameHeight - 1) / 2);
  const int left = std::max(0, (COLS - frameWidth) / 2);
  drawFrame(top, left, frameHeight, frameWidth);

  const auto cellCount = static_cast<std::size_t>(std::max(0, image.rows)) * static_cast<std::size_t>(std::max(0, image.columns));
  for (int row = 0; row < image.rows; ++row) {
    for (int column = 0; column < image.columns; ++column) {
      const int y = top + 1 + row;
      const int x = left + 1 + column;
      const auto index = static_cast<std::size_t>(row) * static_cast<std::size_t>(image.columns) + static_cast<std::size_t>(column);
      if (!inside(y, x) || index >= cellCount || index >= image.cells.size()) continue;
      const platform::Cell& cell = image.cells[index];
      attr_t attributes = A_NORMAL;
      if (cell.bold) attributes |= A_BOLD;
      if (cell.inverse) attributes |= A_REVERSE;
      // A wide character covers its right half too, when both are on screen.
      const bool wide = cell.wide && column + 1 < image.columns && index + 1 < image.cells.size() &&
                        image.cells[index + 1].wideTail && inside(y, x + 1);
      const wchar_t text[2] = {cell.wideTail ? L' ' : displayable(cell, wide ? 2 : 1), L'\0'};
      cchar_t shown;
      if (wide && text[0] != L'?') {
        setcchar(&shown, text, attributes, pairFor(cell.foreground, cell.background), nullptr);
        mvadd_wch(y, x, &shown);
        ++column;
        continue;
      }
      setcchar(&shown, text, attributes, pairFor(cell.foreground, cell.background), nullptr);
      mvadd_wch(y, x, &shown);
    }
  }

  // The keys on the terminal's last lines, below the phone when it fits.
  const int helpRow = std::max(std::min(top + frameHeight, LINES - 1), LINES - helpRows());
  drawHelp(helpRow);
  // A database the program cannot read is not lost: the tool saves every
  // record that is whole. Said beside the program's message, between the
  // phone and the keys.
  if (helpRow > top + frameHeight && image.text().find("Error reading data") != std::string::npos)
    drawCentred(top + frameHeight, "`tsq recover` can save its records");
  if (frameHeight + 1 > LINES || frameWidth > COLS) {
    drawCentred(0, "Enlarge the terminal to " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight + 1));
  }
}

}  // namespace terminal
