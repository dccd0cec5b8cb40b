// Device contexts and the drawing calls on the cell grid.
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/internal/gdi.h"
#include "platform/internal/window_system.h"
#include "platform/text.h"

namespace platform::detail {

namespace {

constexpr std::uintptr_t dcHandleBase = std::uintptr_t{1} << 44;

struct DeviceContext {
  POINT origin{};
  RECT clip{};
  COLORREF background = RGB(255, 255, 255);
  COLORREF foreground = RGB(0, 0, 0);
  int bkMode = OPAQUE;
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
  std::uint32_t generation = 0;
  bool live = false;
};

struct Canvas {
  std::vector<DeviceContext> dcs;
  ScreenImage screen;
  std::vector<PictureRect> rects;
  std::vector<PictureIcon> icons;
  std::vector<PictureMark> marks;
};
Canvas& canvas() {
  static Canvas c;
  return c;
}

DeviceContext* findDC(HDC handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if ((value & dcHandleBase) == 0) return nullptr;
  value &= ~dcHandleBase;
  std::size_t index = value & 0xFFFF;
  auto generation = static_cast<std::uint32_t>(value >> 16);
  auto& dcs = canvas().dcs;
  if (index >= dcs.size() || !dcs[index].live || dcs[index].generation != generation) return nullptr;
  return &dcs[index];
}

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int ceilDiv(int a, int b) { return -floorDiv(-a, b); }

RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The cells a rectangle (screen pixels) covers, limited to the screen. A
// rectangle lower than a row that holds no row's centre (a control scrolled
// by an odd number of pixels) still takes the row of its own centre, so
// that no control vanishes from the screen.
struct CellSpan {
  int firstColumn, endColumn, firstRow, endRow;
};
CellSpan cellsOf(const RECT& r) {
  const auto& g = screenGeometry();
  CellSpan s{firstCoveredCell(r.left, g.cellWidth), firstCoveredCell(r.right, g.cellWidth),
             firstCoveredCell(r.top, g.cellHeight), firstCoveredCell(r.bottom, g.cellHeight)};
  if (s.endRow <= s.firstRow && r.bottom > r.top) {
    s.firstRow = floorDiv((r.top + r.bottom) / 2, g.cellHeight);
    s.endRow = s.firstRow + 1;
  }
  s.firstColumn = std::clamp(s.firstColumn, 0, g.columns);
  s.endColumn = std::clamp(s.endColumn, 0, g.columns);
  s.firstRow = std::clamp(s.firstRow, 0, g.rows);
  s.endRow = std::clamp(s.endRow, 0, g.rows);
  return s;
}

Cell* cellAt(int column, int row) {
  ScreenImage& s = screenBuffer();
  if (column < 0 || row < 0 || column >= s.columns || row >= s.rows) return nullptr;
  return &s.cells[static_cast<std::size_t>(row * s.columns + column)];
}

RECT toScreen(const DeviceContext& dc, const RECT& r) {
  return RECT{r.left + dc.origin.x, r.top + dc.origin.y, r.right + dc.origin.x, r.bottom + dc.origin.y};
}

// The text as drawn: "&x" shows x, "&&" shows &, tabs become spaces.
std::u16string shownText(std::u16string_view text, bool prefixes) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (prefixes && c == u'&' && i + 1 < text.size()) c = text[++i];
    if (c == u'\t') c = u' ';
    out.push_back(c);
  }
  return out;
}

// Before a cell is written: a two-cell character that it is half of is
// gone, and its other half becomes a blank.
void breakWideCharacter(int column, int row) {
  Cell* cell = cellAt(column, row);
  if (cell == nullptr) return;
  if (cell->wideTail) {
    if (Cell* head = cellAt(column - 1, row); head != nullptr && head->wide) {
      head->ch = u' ';
      head->low = 0;
      head->wide = false;
    }
  }
  if (cell->wide) {
    if (Cell* tail = cellAt(column + 1, row); tail != nullptr && tail->wideTail) {
      tail->ch = u' ';
      tail->wideTail = false;
    }
  }
  cell->low = 0;
  cell->wide = cell->wideTail = false;
}

// Writes text's characters into the row from `column` on, up to (not
// including) `end`, skipping cells outside [clipFirst, end); a character two
// cells wide takes both or, at the edge, neither. `style` sets each written
// cell's colours and attributes.
template <typename Style>
void forEachCharacter(std::u16string_view text, int column, int end, Style style, int row, int clipFirst = 0) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 1;
    const char32_t c = characterAt(text, i, &units);
    const int width = cellWidth(c);
    if (column + width > end) break;
    if (column >= clipFirst) {
      for (int k = 0; k < width; ++k) breakWideCharacter(column + k, row);
      Cell* head = cellAt(column, row);
      Cell* tail = width == 2 ? cellAt(column + 1, row) : nullptr;
      if (head != nullptr && (width == 1 || tail != nullptr)) {
        // A lone surrogate cannot be shown.
        head->ch = units == 1 && c >= 0xD800 && c <= 0xDFFF ? u'\uFFFD' : text[i];
        head->low = units == 2 ? text[i + 1] : u'\0';
        head->wide = width == 2;
        style(column, *head);
        if (tail != nullptr) {
          tail->ch = u' ';
          tail->wideTail = true;
          style(column + 1, *tail);
        }
      } else if (head != nullptr) {
        head->ch = u' ';  // half a wide character at the screen's edge
        style(column, *head);
      }
    }
    column += width;
    i += units;
  }
}

}  // namespace

int firstCoveredCell(int pixel, int cellSize) { return ceilDiv(pixel - cellSize / 2, cellSize); }

ScreenImage& screenBuffer() {
  auto& s = canvas().screen;
  const auto& g = screenGeometry();
  if (s.columns != g.columns || s.rows != g.rows) {
    s.columns = g.columns;
    s.rows = g.rows;
    s.cells.assign(static_cast<std::size_t>(g.columns * g.rows), Cell{});
  }
  return s;
}

const std::vector<PictureRect>& pictureRects() { return canvas().rects; }

void addPictureRect(const RECT& rect, COLORREF colour) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  auto& rects = canvas().rects;
  // A bound for a program that paints without end between two renders.
  if (rects.size() >= 100000) return;
  PictureRect r{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, colour & 0xFFFFFF};
  // A text's background comes cell by cell: one rectangle per stretch.
  if (!rects.empty()) {
    PictureRect& last = rects.back();
    if (last.colour == r.colour && last.y == r.y && last.height == r.height && last.x + last.width == r.x) {
      last.width += r.width;
      return;
    }
  }
  rects.push_back(r);
}

const std::vector<PictureIcon>& pictureIcons() { return canvas().icons; }

void addPictureIcon(HDC handle, const RECT& rect, char kind) {
  const DeviceContext* dc = findDC(handle);
  auto& icons = canvas().icons;
  if (dc == nullptr || icons.size() >= 64) return;
  const RECT r = toScreen(*dc, rect);
  icons.push_back(PictureIcon{r.left, r.top, r.right - r.left, r.bottom - r.top, kind});
}

const std::vector<PictureMark>& pictureMarks() { return canvas().marks; }

void addPictureMark(HDC handle, const RECT& rect, char kind) {
  const DeviceContext* dc = findDC(handle);
  auto& marks = canvas().marks;
  if (dc == nullptr || marks.size() >= 4096) return;
  const RECT r = intersect(toScreen(*dc, rect), dc->clip);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const PictureRect shape{r.left, r.top, r.right - r.left, r.bottom - r.top, 0};
  marks.push_back(PictureMark{shape.x, shape.y, shape.width, shape.height, kind, 0xFFFFFF, shape});
}

void clearScreenBuffer() {
  canvas().rects.clear();
  canvas().icons.clear();
  canvas().marks.clear();
  ScreenImage& s = screenBuffer();
  std::fill(s.cells.begin(), s.cells.end(), Cell{});
}

HDC openDC(HWND window) {
  const auto& g = screenGeometry();
  DeviceContext dc;
  dc.clip = RECT{0, 0, g.width, g.height};
  if (const Window* w = findWindow(window)) {
    RECT r = screenRectOf(*w);
    dc.origin = POINT{r.left, r.top};
    dc.clip = intersect(dc.clip, r);
    int depth = 0;  // parent chains are short; the bound only guards the walk
    for (const Window* p = findWindow(w->parent); p != nullptr && depth++ < 256; p = findWindow(p->parent))
      dc.clip = intersect(dc.clip, screenRectOf(*p));
  }
  dc.live = true;
  auto& dcs = canvas().dcs;
  std::size_t index = 0;
  while (index < dcs.size() && dcs[index].live) ++index;
  if (index >= 0xFFFF) return nullptr;  // a program that never releases its DCs
  if (index == dcs.size()) dcs.push_back(DeviceContext{});
  dc.generation = dcs[index].generation + 1;
  dcs[index] = dc;
  return reinterpret_cast<HDC>(dcHandleBase | (static_cast<std::uintptr_t>(dc.generation) << 16) | index);
}

void closeDC(HDC handle) {
  if (DeviceContext* dc = findDC(handle)) dc->live = false;
}

void putText(int column, int row, std::u16string_view text, bool inverse, bool bold) {
  forEachCharacter(
      text, column, std::numeric_limits<int>::max(),
      [&](int, Cell& cell) {
        cell.inverse = inverse;
        cell.bold = bold;
        cell.fontHeight = 0;
      },
      row);
}

}  // namespace platform::detail

using namespace platform::detail;
using platform::Cell;

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = findDC(handle);
  COLORREF colour = 0;
  if (dc == nullptr || rect == nullptr || !brushColour(brush, &colour)) return 0;
  const RECT area = intersect(toScreen(*dc, *rect), dc->clip);
  addPictureRect(area, colour);
  CellSpan s = cellsOf(area);
  for (int row = s.firstRow; row < s.endRow; ++row)
    for (int column = s.firstColumn; column < s.endColumn; ++column)
      if (Cell* cell = cellAt(column, row)) {
        breakWideCharacter(column, row);
        *cell = Cell{u' ', colour, cell->foreground, false, false};
      }
  return 1;
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
  DeviceContext* dc = findDC(handle);
  if (dc == nullptr) return 0xFFFFFFFF;
  COLORREF old = dc->background;
  dc->background = colour & 0xFFFFFF;
  return old;
}

COLORREF SetTextColor(HDC handle, COLORREF colour) {
  DeviceContext* dc = findDC(handle);
  if (dc == nullptr) return 0xFFFFFFFF;
  COLORREF old = dc->foreground;
  dc->foreground = colour & 0xFFFFFF;
  return old;
}

int SetBkMode(HDC handle, int mode) {
  DeviceContext* dc = findDC(handle);
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  DeviceContext* dc = findDC(handle);
  if (dc == nullptr) return nullptr;
  if (findFont(reinterpret_cast<HFONT>(object)) != nullptr) {
    HGDIOBJ old = reinterpret_cast<HGDIOBJ>(dc->font);
    dc->font = reinterpret_cast<HFONT>(object);
    return old;
  }
  if (brushColour(reinterpret_cast<HBRUSH>(object), nullptr)) {
    HGDIOBJ old = reinterpret_cast<HGDIOBJ>(dc->brush);
    dc->brush = reinterpret_cast<HBRUSH>(object);
    return old;
  }
  return nullptr;
}

// Single-line texts stand on the row of the rectangle's vertical centre;
// texts with line breaks (without DT_SINGLELINE) start on its first row.
// Each line is aligned within the columns the rectangle covers and cut at
// its edges and at the clip.
int DrawTextW(HDC handle, LPCWSTR text, int count, RECT* rect, UINT format) {
  DeviceContext* dc = findDC(handle);
  if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
  std::u16string_view raw = count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
  std::u16string shown = shownText(raw, (format & DT_NOPREFIX) == 0);

  std::vector<std::u16string> lines;
  if ((format & DT_SINGLELINE) != 0) {
    std::replace(shown.begin(), shown.end(), u'\n', u' ');
    std::erase(shown, u'\r');
    lines.push_back(shown);
  } else {
    std::size_t start = 0;
    for (;;) {
      std::size_t end = shown.find(u'\n', start);
      std::u16string line = shown.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
      std::erase(line, u'\r');
      lines.push_back(line);
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
  }

  const auto& g = screenGeometry();
  const RECT area = toScreen(*dc, *rect);
  CellSpan span = cellsOf(area);
  CellSpan clip = cellsOf(dc->clip);
  int row = lines.size() == 1 ? floorDiv((area.top + area.bottom) / 2, g.cellHeight) : span.firstRow;
  const int width = span.endColumn - span.firstColumn;
  const FontInfo* font = findFont(dc->font);
  const bool bold = font != nullptr && font->bold();
  const auto fontHeight = static_cast<short>(font != nullptr ? std::clamp<LONG>(font->height < 0 ? -font->height : font->height, 0, 1000) : 0);
  for (const auto& line : lines) {
    if (row >= clip.firstRow && row < clip.endRow && row >= 0 && row < g.rows) {
      const int length = platform::columnsOf(line);
      int start = span.firstColumn;
      if ((format & DT_CENTER) != 0) {
        start += std::max(0, (width - length) / 2);
      } else if ((format & DT_RIGHT) != 0) {
        start += std::max(0, width - length);
      }
      forEachCharacter(
          line, start, std::min(span.endColumn, clip.endColumn),
          [&](int cellColumn, Cell& cell) {
            cell.foreground = dc->foreground;
            cell.bold = bold;
            cell.fontHeight = fontHeight;
            if (dc->bkMode == OPAQUE) {
              cell.background = dc->background;
              // A text's background stays inside the window that drew it,
              // though its cell row may be taller.
              addPictureRect(intersect(RECT{cellColumn * g.cellWidth, row * g.cellHeight,
                                            (cellColumn + 1) * g.cellWidth, (row + 1) * g.cellHeight},
                                       dc->clip),
                             dc->background);
            }
          },
          row, clip.firstColumn);
    }
    ++row;
  }
  return static_cast<int>(lines.size()) * g.cellHeight;
}

// The cells inverted are those of the rectangle that the clip's cells hold,
// the rows found as DrawTextW finds them: a window lower than a text row
// still shows its row, so the caret and selection drawn in it show too.
BOOL InvertRect(HDC handle, const RECT* rect) {
  DeviceContext* dc = findDC(handle);
  if (dc == nullptr || rect == nullptr) return FALSE;
  CellSpan s = cellsOf(toScreen(*dc, *rect));
  const CellSpan clip = cellsOf(dc->clip);
  s.firstColumn = std::max(s.firstColumn, clip.firstColumn);
  s.endColumn = std::min(s.endColumn, clip.endColumn);
  s.firstRow = std::max(s.firstRow, clip.firstRow);
  s.endRow = std::min(s.endRow, clip.endRow);
  for (int row = s.firstRow; row < s.endRow; ++row)
    for (int column = s.firstColumn; column < s.endColumn; ++column)
      if (Cell* cell = cellAt(column, row)) cell->inverse = !cell->inverse;
  return TRUE;
}

