#include "frontends/terminal/keys.h"

#include <curses.h>

#include <cstdint>

namespace terminal {

namespace {

TerminalKey press(platform::Key key, char16_t ch = 0) { return {KeyAction::Press, platform::KeyEvent{key, ch}}; }

TerminalKey shifted(platform::Key key) {
  TerminalKey pressed = press(key);
  pressed.key.shift = true;
  return pressed;
}

constexpr wint_t ctrl(char letter) { return static_cast<wint_t>(letter & 0x1F); }

}  // namespace

TerminalKey translateKey(wint_t code, bool isFunctionKey) {
  using platform::Key;
  if (isFunctionKey) {
    switch (code) {
      case KEY_F(1): return press(Key::SoftLeft);
      case KEY_F(2): return press(Key::SoftRight);
      case KEY_UP: return press(Key::Up);
      case KEY_DOWN: return press(Key::Down);
      case KEY_LEFT: return press(Key::Left);
      case KEY_RIGHT: return press(Key::Right);
      case KEY_ENTER: return press(Key::Action);
      case KEY_BACKSPACE: return press(Key::Back);
      case KEY_PPAGE: return press(Key::PageUp);
      case KEY_NPAGE: return press(Key::PageDown);
      case KEY_HOME: return press(Key::Home);
      case KEY_END: return press(Key::End);
      case KEY_SHOME: return shifted(Key::Home);
      case KEY_SEND: return shifted(Key::End);
      case KEY_F(10): return {KeyAction::Quit, {}};
      case KEY_RESIZE: return {KeyAction::Resize, {}};
      default: return {};
    }
  }
  switch (code) {
    case 27:  // Esc: Cancel in a dialog and on the Editing screen, Back elsewhere
      return press(Key::Escape);
    case 127:  // Backspace on most terminals
    case ctrl('H'):
      return press(Key::Back);
    case '\n':
    case '\r':
      return press(Key::Action);
    // Many terminal emulators keep F1, F2 and F10 for themselves; these
    // control keys reach the program in every one.
    case ctrl('L'):
      return press(Key::SoftLeft);
    case ctrl('R'):
      return press(Key::SoftRight);
    case ctrl('Q'):
    case ctrl('C'):
      return {KeyAction::Quit, {}};
    default:
      break;
  }
  // Printable characters are typed; one beyond the Basic Multilingual Plane
  // as its surrogate pair.
  if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || (code >= 0xD800 && code <= 0xDFFF) ||
      code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF) {
    return {};
  }
  if (code < 0x10000) return press(Key::Char, static_cast<char16_t>(code));
  const auto offset = static_cast<std::uint32_t>(code) - 0x10000;
  TerminalKey key = press(Key::Char, static_cast<char16_t>(0xD800 + (offset >> 10)));
  key.key.low = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  return key;
}

const char* keyHelp() {
  return "F1/^L F2/^R soft keys  Bksp Back  Esc Cancel (else Back)  Enter action/OK  arrows  "
         "PgUp/PgDn/Home/End  0-9 * # letters  F10/^Q quit";
}

}  // namespace terminal
