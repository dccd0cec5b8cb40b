// The phone as a front-end drives it: keys in, a character screen out.
// Front-ends (the terminal and the headless driver) and tests use this;
// app code never includes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace platform {

// The emulated screen: size in pixels and dots per inch. Text cells are
// 6 x 22 pixels at 96 dpi (scaled with the dpi), so one form line is one
// text row and the default 240 x 320 screen is 40 columns wide.
struct ScreenConfig {
  int width = 240;
  int height = 320;
  int dpi = 96;
};
void configureScreen(const ScreenConfig& config);

// The phone's keys. Char carries a digit, '*', '#' or a letter; a
// character outside the Basic Multilingual Plane comes as its surrogate
// pair, ch and low. None is no key at all: an input source returns it when
// something else woke it (a request of another instance), so that the loop
// looks at its queue again.
//
// A keyboard's keys that the phone lacks: PageUp, PageDown, Home and End go
// to the focused window (a list moves by a page and to its ends, an edit
// box's caret to the start or end of its text; with shift, which the focused
// window reads with GetKeyState(VK_SHIFT), an edit box selects that far);
// Escape cancels: a dialog, a message box or an open menu, and a screen
// whose right soft key is a command of its own (not a menu), which it
// presses; elsewhere it is Back.
enum class Key { SoftLeft, SoftRight, Back, Up, Down, Left, Right, Action, Char, None, PageUp, PageDown, Home, End, Escape };
struct KeyEvent {
  Key key = Key::Action;
  char16_t ch = 0;
  char16_t low = 0;  // the low surrogate when ch is a high one
  bool shift = false;  // held down with the key (Home and End)
};

// A key by the name scripts and the web page give it: SoftLeft, SoftRight,
// Back, Up, Down, Left, Right, Action, PageUp, PageDown, Home, End, Escape,
// ShiftHome, ShiftEnd, or one of the keypad's 0-9, * and #. nullopt for any
// other name.
std::optional<KeyEvent> keyNamed(std::string_view name);

// Called by the message loop whenever the queue is empty: waits for the
// user's next key and returns it. nullopt means the user leaves the program
// (the main window is closed as the phone's home key would). A front-end may
// also end the process from here.
using InputSource = std::function<std::optional<KeyEvent>()>;
void setInputSource(InputSource source);

// Called on the user-interface thread when the program shows the wait
// cursor (SetCursor with IDC_WAIT): it is about to keep the thread for long
// work, so a front-end that shows the screen shows it now, as
// renderScreen and renderPicture give it (the wait cursor stands in the
// middle of the screen). The wait cursor goes when the program sets
// another cursor or waits for the user's next key.
using BusyHandler = std::function<void()>;
void setBusyHandler(BusyHandler handler);
bool waitCursorShown();

// What the program said about why it ended without showing it (another
// instance was brought to the front instead, another start took over):
// empty when it said nothing. A front-end with a terminal prints it there
// once the program is gone.
std::u16string exitNote();

// Turns a key into the messages the phone sends: soft keys and Back go to the
// shell (soft-key bars, menus, the Back override), every other key to the
// focused window as WM_KEYDOWN / WM_CHAR / WM_KEYUP. Key::None does nothing.
void pressKey(const KeyEvent& key);

// Runs queued messages until the queue is empty (tests).
void runPending();

// Work the program does while it waits for the user: each call does a
// slice of it and says whether more is left. The main loop calls it when
// it has no message and is about to ask for a key, slice after slice while
// the front-end says no key is waiting (with no such probe, until it is
// done); a dialog's loop does not. Empty for none.
using IdleWork = std::function<bool()>;
void setIdleWork(IdleWork work);
// Whether a key is waiting to be read: the front-end's answer, without
// waiting. Empty when the front-end cannot tell.
using KeyWaiting = std::function<bool()>;
void setKeyWaiting(KeyWaiting probe);
// Runs the idle work to its end, as a user's pause would (tests, benchmarks).
void runIdle();

// Destroys every window and forgets queued messages, menus, beeps and shell
// requests, so that each test starts from an empty phone. The input source
// and the screen configuration stay.
void resetWindows();

// How many times the program sounded MessageBeep.
int beepCount();

// The requests the program handed to ShellExecuteExW, oldest first. A
// "TEL:" request also places a call (docs/phone-services.md); any other is
// only recorded.
struct ShellRequest {
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
};
const std::vector<ShellRequest>& shellRequests();

// One character cell of the screen. A character two cells wide (East Asian
// wide characters, emoji) stands in the left one, marked wide, and the
// right one is marked wideTail; one beyond the Basic Multilingual Plane
// keeps its low surrogate in low.
struct Cell {
  char16_t ch = u' ';
  COLORREF background = 0xFFFFFF;
  COLORREF foreground = 0x000000;
  bool bold = false;
  bool inverse = false;
  char16_t low = 0;
  bool wide = false;
  bool wideTail = false;
  // The height in pixels of the font the character was drawn in (0: the
  // screen's own font), for front-ends that draw pixels.
  short fontHeight = 0;
};
struct ScreenImage {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;  // row-major
  const Cell& at(int column, int row) const { return cells[static_cast<std::size_t>(row * columns + column)]; }
  // The labels the soft-key row shows, left and right ("" for none).
  std::u16string softLeft, softRight;
  // The focused window takes letters: an edit box in text mode, in the
  // active window, no menu open. A keypad types letters into it.
  bool textEntry = false;
  // The screen as UTF-8 text, one line per row, trailing spaces kept; a
  // wide character is written once for its two cells.
  std::string text() const;
  // The same with every line started by '>' when the row shows the
  // selection (inverse cells: a selected list row or menu item, a focused
  // edit box's caret or selected text, a focused button) and by ' '
  // otherwise; the title and soft-key rows, inverse throughout, always get
  // ' '.
  std::string markedText() const;
  // The text of one row as UTF-16, in the same way.
  std::u16string rowText(int row) const;
};
// Paints every visible window (title, client area, dialogs and message boxes
// on top, open menus, the soft-key labels) and returns the screen.
ScreenImage renderScreen();

}  // namespace platform
