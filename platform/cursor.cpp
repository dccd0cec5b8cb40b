// The cursor and the note a program leaves when it ends unseen.
//
// The phone has no pointer: the only cursor it shows is the wait cursor, in
// the middle of the screen over everything else, while the program works
// on something long. The program keeps the user-interface thread for that
// time, so the front-end is asked to show the screen as soon as the wait
// cursor appears (setBusyHandler); it goes again once the program sets the
// cursor back or waits for the user's next key.
#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/aygshell.h"
#include "platform/internal/gdi.h"
#include "platform/internal/shell.h"
#include "platform/internal/window_system.h"
#include "platform/phone.h"

namespace {

// The one cursor there is; any other value names none.
const HCURSOR waitCursor = reinterpret_cast<HCURSOR>(std::uintptr_t{0x7F02});

struct CursorState {
  HCURSOR shown = nullptr;
  platform::BusyHandler busy;
  std::u16string exitNote;
};
CursorState& cursor() {
  static CursorState c;
  return c;
}

}  // namespace

namespace platform {

void setBusyHandler(BusyHandler handler) { cursor().busy = std::move(handler); }

bool waitCursorShown() { return cursor().shown == waitCursor; }

std::u16string exitNote() { return cursor().exitNote; }

}  // namespace platform

namespace platform::detail {

void hideWaitCursor() { cursor().shown = nullptr; }

void resetCursor() {
  cursor().shown = nullptr;
  cursor().exitNote.clear();
}

constexpr std::u16string_view waitText = u" Please wait ";

RECT waitCursorCells() {
  const auto& g = screenGeometry();
  const int width = std::min(static_cast<int>(waitText.size()) + 2, g.columns);
  const int left = std::max(0, (g.columns - width) / 2);
  const int top = std::max(0, (g.rows - 3) / 2);
  return RECT{left, top, left + width, top + 3};
}

// A framed "Please wait" in the middle of the screen, over everything.
void drawWaitCursor() {
  if (!waitCursorShown()) return;
  const auto& g = screenGeometry();
  const RECT box = waitCursorCells();
  const auto inside = static_cast<std::size_t>(std::max(0, static_cast<int>(box.right - box.left) - 2));
  addPictureRect(RECT{box.left * g.cellWidth, box.top * g.cellHeight, box.right * g.cellWidth, box.bottom * g.cellHeight},
                 RGB(255, 255, 255));
  const std::u16string line(inside, u'\u2500');
  putText(box.left, box.top, u"\u250C" + line + u"\u2510");
  putText(box.left, box.top + 1, u"\u2502" + std::u16string(waitText.substr(0, inside)) + u"\u2502");
  putText(box.left, box.top + 2, u"\u2514" + line + u"\u2518");
}

}  // namespace platform::detail

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  return name == IDC_WAIT ? waitCursor : nullptr;
}

HCURSOR SetCursor(HCURSOR shown) {
  CursorState& c = cursor();
  const HCURSOR before = c.shown;
  c.shown = shown == waitCursor ? waitCursor : nullptr;
  if (c.shown == waitCursor && before != waitCursor && c.busy) c.busy();
  return before;
}

void SHSetExitNote(LPCWSTR text) { cursor().exitNote = text != nullptr ? std::u16string(text) : std::u16string(); }
