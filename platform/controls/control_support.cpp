/*
 * Shared helpers for the controls: reading a window's style, sending WM_COMMAND notifications to
 * the parent, copying text out by the usual buffer rule, and stripping mnemonics. Text is laid on
 * a grid of character cells measured in screen pixels, 6 by 22 at 96 dpi and scaled with the
 * resolution, so counts of rows and columns depend on where a window sits on the screen. A control
 * makes a Painter in WM_PAINT, draws text and inversions through it, and lets it go out of scope,
 * which restores the font and ends painting.
 */
#include "platform/controls/control_support.h"

#include <algorithm>

namespace platform::controls {

DWORD styleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }

// The parent gets the control's identifier in the low word, the code in the high word and the
// control in lParam; a window without a parent notifies no one.
void notifyParent(HWND window, WORD code) {
  HWND parent = GetParent(window);
  if (parent == nullptr) return;
  const WORD id = LOWORD(static_cast<std::uintptr_t>(GetWindowLongW(window, GWL_ID)));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(window));
}

// A null pointer or an integer resource identifier gives an empty text.
std::u16string textParam(LPCWSTR text) {
  if (text == nullptr || IS_INTRESOURCE(text)) return {};
  return std::u16string(text);
}

std::u16string creationText(LPARAM createStruct) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(createStruct);
  return create == nullptr ? std::u16string() : textParam(create->lpszName);
}

// Copies at most size - 1 units and always terminates; returns the count without the terminator.
// For example, "hello" into a 4-unit buffer gives "hel" and returns 3. A null buffer or zero size
// writes nothing and returns 0.
LRESULT copyOut(std::u16string_view text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<WCHAR*>(buffer);
  if (out == nullptr || size == 0) return 0;
  const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
  std::copy_n(text.data(), count, out);
  out[count] = u'\0';
  return static_cast<LRESULT>(count);
}

// "&&" becomes "&", and a single "&", including a trailing one, is dropped: "&File && Edit"
// becomes "File & Edit".
std::u16string withoutMnemonics(std::u16string_view caption) {
  std::u16string out;
  out.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

namespace {

// Rounds toward minus infinity for a positive b: floorDiv(-7, 6) is -((7 + 5) / 6) = -2, where
// plain division would give -1.
int floorDiv(LONG a, int b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }
// The first cell whose centre lies at or after `pixel`.
int firstCoveredCell(LONG pixel, int size) { return -floorDiv(-(pixel - size / 2), size); }

}  // namespace

namespace {

// A resolution of zero or below counts as 96. At 192 dpi a cell is 12 by 44; the max keeps a very
// low resolution from giving a zero-sized cell.
CellSize cellSizeAt(int dpi) {
  if (dpi <= 0) dpi = 96;
  return CellSize{std::max(1, 6 * dpi / 96), std::max(1, 22 * dpi / 96)};
}

}  // namespace

CellSize cellSize(HDC dc) { return cellSizeAt(dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0); }

// The origin is the client area's top-left corner in screen coordinates, so cells line up with the
// screen, not with the window.
TextGrid textGridOf(HWND window, HDC dc) {
  TextGrid grid;
  ClientToScreen(window, &grid.origin);
  grid.cell = cellSize(dc);
  return grid;
}

TextGrid textGridOf(HWND window) {
  // Every device context of the screen answers the screen's resolution, so
  // none is made to ask it: an edit box asks on every key.
  TextGrid grid;
  ClientToScreen(window, &grid.origin);
  // A handle that is no longer a window falls back to 96 dpi through the zero resolution.
  grid.cell = cellSizeAt(window == nullptr || IsWindow(window) ? GetDeviceCaps(nullptr, LOGPIXELSY) : 0);
  return grid;
}

RECT clientRectOf(HWND window) {
  RECT rc{};
  GetClientRect(window, &rc);
  return rc;
}

// Counts the cells whose centres lie in [from, to), and at least 1. With origin 0 and width 6,
// from 0 to 30 gives 5 - 0 = 5, the centres 3, 9, 15, 21 and 27.
int columnsCovered(const TextGrid& grid, LONG from, LONG to) {
  const int w = grid.cell.width;
  return std::max(1, firstCoveredCell(grid.origin.x + to, w) - firstCoveredCell(grid.origin.x + from, w));
}

int rowsCovered(const TextGrid& grid, LONG from, LONG to) {
  const int h = grid.cell.height;
  return std::max(1, firstCoveredCell(grid.origin.y + to, h) - firstCoveredCell(grid.origin.y + from, h));
}

// The row is the cell holding the area's vertical midpoint. The result is in client coordinates
// and is count cells wide. With origin 0 and a 6 by 22 cell, an area from 0 to 22 gives row 0 and
// top 11, and firstColumn 2 gives left 15.
RECT textCells(const TextGrid& grid, const RECT& area, int firstColumn, int count) {
  const int w = grid.cell.width;
  const int h = grid.cell.height;
  // The text row and first column as the drawing calls find them, then a
  // one-pixel line through the centres of the wanted cells.
  const LONG screenTop = grid.origin.y + area.top;
  const LONG screenBottom = grid.origin.y + area.bottom;
  const int row = floorDiv((screenTop + screenBottom) / 2, h);
  const int column = firstCoveredCell(grid.origin.x + area.left, w) + firstColumn;
  const LONG left = static_cast<LONG>(column) * w + w / 2 - grid.origin.x;
  const LONG top = static_cast<LONG>(row) * h + h / 2 - grid.origin.y;
  return RECT{left, top, left + static_cast<LONG>(count) * w, top + 1};
}

// Rows count from the first one whose centre is at or below area.top. If no row centre falls in
// the area, the area itself comes back. index is not checked against the area's height.
RECT textRow(const TextGrid& grid, const RECT& area, int index) {
  const int h = grid.cell.height;
  const int first = firstCoveredCell(grid.origin.y + area.top, h);
  if (firstCoveredCell(grid.origin.y + area.bottom, h) <= first) return area;
  const LONG top = static_cast<LONG>(first + index) * h - grid.origin.y;
  return RECT{area.left, top, area.right, top + h};
}

// With keepErased, when BeginPaint reports no erase, the window's own background stays and text
// draws transparently; otherwise the client area is filled. If the parent answers no brush, white
// is used for both the fill and the text background.
Painter::Painter(HWND window, UINT ctlColorMessage, HFONT font, bool keepErased) : window_(window) {
  BeginPaint(window, &paint_);
  const bool erasedByWindow = keepErased && paint_.fErase == FALSE;
  GetClientRect(window, &client_);
  grid_ = textGridOf(window, paint_.hdc);
  HBRUSH brush = nullptr;
  if (HWND parent = GetParent(window)) {
    brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, ctlColorMessage,
                                                   reinterpret_cast<WPARAM>(paint_.hdc),
                                                   reinterpret_cast<LPARAM>(window)));
  }
  if (brush == nullptr) {
    brush = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    SetBkColor(paint_.hdc, RGB(255, 255, 255));
  }
  if (erasedByWindow) {
    SetBkMode(paint_.hdc, TRANSPARENT);
  } else {
    FillRect(paint_.hdc, &client_, brush);
  }
  // The previous font is kept so that the destructor can select it back before EndPaint.
  if (font != nullptr) oldFont_ = SelectObject(paint_.hdc, reinterpret_cast<HGDIOBJ>(font));
}

Painter::~Painter() {
  if (oldFont_ != nullptr) SelectObject(paint_.hdc, oldFont_);
  EndPaint(window_, &paint_);
}

// An empty text draws nothing. DT_NOPREFIX draws "&" literally, which is why captions are stripped
// of mnemonics first.
void Painter::text(std::u16string_view text, RECT area, UINT align) const {
  if (text.empty()) return;
  DrawTextW(paint_.hdc, text.data(), static_cast<int>(text.size()), &area,
            align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// A count of zero or below inverts nothing.
void Painter::invert(const RECT& area, int firstColumn, int count) const {
  if (count <= 0) return;
  const RECT cells = textCells(grid_, area, firstColumn, count);
  InvertRect(paint_.hdc, &cells);
}

}  // namespace platform::controls
