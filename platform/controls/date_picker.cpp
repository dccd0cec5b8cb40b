// "SysDateTimePick32": a date (or, with the time format, a time of day) in the
// phone locale's short format, with the none state of DTS_SHOWNONE.
//
// Keypad editing. The picker's owner often takes Up and Down for itself, so
// digits do the work: digits typed into the focused field set it once the
// field is full (two digits, four for the year) or no further digit could
// fit ("4" in a day field is the 4th, "2" in the hour of a 12-hour clock is
// 2 o'clock), and the next field takes the focus: a time is typed hours,
// then minutes, then seconds, left to right. Until then the value is the
// time with the digits typed so far in their field: that is what the picker
// shows, what DTM_GETSYSTEMTIME answers and what the change notice carries,
// while the digits' own field keeps the time they were typed over (so "2"
// on its way to a year 2024 never clamps a 29th of February). Digits that
// do not yet make a value of their field (the year 202, the day 0) are not
// a date: DTM_GETSYSTEMTIME answers GDT_ERROR for them. They stay, shown,
// while the focus is elsewhere (a message box about them), and moving to
// another field of the picker drops them, so that the field shows its value
// again. A digit that cannot follow those typed starts the next field.
// Left/Right move between the fields, committing digits typed so far; Up
// and Down, when they arrive, step the focused field. A and P (the first
// letters of the locale's morning and afternoon names) set the half of the
// day, as do the digit keys on the AM/PM field (2 for A, 7 for P, as on the
// keypad's letters; any other digit turns it over). '*' or '#' toggles the none
// state; a digit typed in the none state makes the picker valid again at
// its first field, and a picker switched on from the none state starts at
// the whole minute. Every change made from the keypad, every digit typed
// included, reaches the parent as WM_NOTIFY DTN_DATETIMECHANGE;
// DTM_SETSYSTEMTIME changes are not reported.
#include "platform/commctrl.h"
#include "platform/controls/control_support.h"
#include "platform/controls/date_fields.h"
#include "platform/win_base.h"

namespace platform::controls {
namespace {

struct PickerState {
  SYSTEMTIME time{};
  bool valid = true;
  std::vector<PicturePiece> picture;
  bool fourDigitYear = false;
  std::size_t field = 0;  // the focused field, among the editable ones
  std::u16string typed;   // digits typed into it so far
  bool focused = false;
  HFONT font = nullptr;
};

// The date format bits: 0x0C century short date, 0x04 long date, 0x08 time,
// 0x00 short date.
constexpr DWORD kFormatMask = 0x000C;

std::u16string localePicture(LCTYPE type, std::u16string_view fallback) {
  WCHAR buffer[80] = {};
  const int written = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 80);
  if (written <= 1) return std::u16string(fallback);
  return std::u16string(buffer, static_cast<std::size_t>(written - 1));
}

void readFormat(HWND window, PickerState& state) {
  const DWORD format = styleOf(window) & kFormatMask;
  if (format == DTS_TIMEFORMATBIT) {
    state.picture = parsePicture(localePicture(LOCALE_STIMEFORMAT, u"h:mm:ss tt"));
  } else {
    state.picture = parsePicture(localePicture(LOCALE_SSHORTDATE, u"M/d/yyyy"));
  }
  state.fourDigitYear = format == DTS_SHORTDATECENTURYFORMAT;
}

// The focused field's part, if the picture has any field.
bool focusedPart(const PickerState& state, DatePart* part);

int typedValue(const PickerState& state) {
  int value = 0;
  for (char16_t digit : state.typed) value = value * 10 + (digit - u'0');
  return value;
}

// The time with the digits being typed in their field.
SYSTEMTIME effectiveTime(const PickerState& state) {
  SYSTEMTIME time = state.time;
  DatePart part{};
  if (state.typed.empty() || !focusedPart(state, &part)) return time;
  setPart(time, part, typedValue(state));
  return time;
}

// True unless digits being typed make no value of their field yet: the time
// with them would then be another than the one shown.
bool typedHolds(const PickerState& state) {
  DatePart part{};
  if (state.typed.empty() || !focusedPart(state, &part)) return true;
  return holdsPart(effectiveTime(state), part, typedValue(state));
}

ShownTime shown(const PickerState& state) {
  return showTime(state.picture, effectiveTime(state), state.fourDigitYear);
}

// What the picker shows of a value: digits being typed stand in their field
// until it is complete ("1/31/202"). focused gets the focused field's span.
ShownTime displayed(const PickerState& state, FieldSpan* focused) {
  ShownTime now = shown(state);
  if (now.fields.empty()) return now;
  FieldSpan field = now.fields[std::min(state.field, now.fields.size() - 1)];
  if (!state.typed.empty()) {
    now.text.replace(field.start, field.length, state.typed);
    field.length = state.typed.size();
  }
  if (focused != nullptr) *focused = field;
  return now;
}

std::u16string shownText(const PickerState& state) {
  return state.valid ? displayed(state, nullptr).text : std::u16string();
}

void notifyChange(HWND window, const PickerState& state) {
  HWND parent = GetParent(window);
  if (parent == nullptr) return;
  NMDATETIMECHANGE change{};
  const LONG_PTR id = GetWindowLongW(window, GWL_ID);
  change.nmhdr = NMHDR{window, static_cast<UINT_PTR>(id), DTN_DATETIMECHANGE};
  change.dwFlags = static_cast<DWORD>(state.valid ? GDT_VALID : GDT_NONE);
  change.st = effectiveTime(state);
  SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
}

bool focusedPart(const PickerState& state, DatePart* part) {
  const ShownTime now = showTime(state.picture, state.time, state.fourDigitYear);
  if (now.fields.empty()) return false;
  *part = now.fields[std::min(state.field, now.fields.size() - 1)].part;
  return true;
}

// Ends the digits typed into the focused field. Digits that make a value
// go in, and the value does not change as the owner saw it: they already
// stood in it. Digits that make none are dropped, and the field's value
// before them comes back: true then, as the owner saw another value.
bool commitTyped(PickerState& state) {
  if (state.typed.empty()) return false;
  const bool holds = typedHolds(state);
  if (holds) state.time = effectiveTime(state);
  state.typed.clear();
  return !holds;
}

// Switched on from the none state: a new value, from the whole minute.
void revive(PickerState& state) {
  state.valid = true;
  state.typed.clear();
  state.time.wSecond = 0;
  state.time.wMilliseconds = 0;
}

// The locale's name of the morning (pm false) or the afternoon as the
// picture shows it; empty when the picture has no such field.
std::u16string halfOfDayName(const PickerState& state, bool pm) {
  SYSTEMTIME time = state.time;
  time.wHour = pm ? 12 : 0;
  const ShownTime shownTime = showTime(state.picture, time, state.fourDigitYear);
  for (const FieldSpan& field : shownTime.fields)
    if (field.part == DatePart::AmPm) return shownTime.text.substr(field.start, field.length);
  return {};
}

char16_t foldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// A letter that names a half of the day: 1 for the afternoon, 0 for the
// morning, -1 for none (or a picture without AM/PM).
int halfOfDayNamed(const PickerState& state, char16_t c) {
  const std::u16string am = halfOfDayName(state, false);
  const std::u16string pm = halfOfDayName(state, true);
  if (am.empty() || pm.empty()) return -1;
  c = foldCase(c);
  if (c == foldCase(am[0]) || c == u'a') return 0;
  if (c == foldCase(pm[0]) || c == u'p') return 1;
  return -1;
}

void moveField(PickerState& state, int step) {
  const std::size_t count = shown(state).fields.size();
  if (count == 0) return;
  if (step < 0 && state.field > 0) --state.field;
  if (step > 0 && state.field + 1 < count) ++state.field;
}

// A digit key. Returns true when the picker's value, state or what it shows
// changed: a digit that leaves the value as it was ("0" on its way to a
// month 01) still changes what the form shows, and the owner must know.
bool typeDigit(PickerState& state, char16_t digit) {
  bool changed = false;
  if (!state.valid) {
    revive(state);
    state.field = 0;
    changed = true;
  }
  DatePart part{};
  if (!focusedPart(state, &part)) return changed;
  // A digit that cannot follow the digits typed ("3" after a month's "1")
  // leaves them as the field's value and starts the next field: 1, 3 is
  // January, then the 3rd.
  const int digitValue = digit - u'0';
  if (part != DatePart::AmPm && !state.typed.empty() && typedValue(state) * 10 + digitValue > largestTyped(part) &&
      typedHolds(state) && state.field + 1 < shown(state).fields.size()) {
    commitTyped(state);
    moveField(state, +1);
    focusedPart(state, &part);
  }
  if (part == DatePart::AmPm) {
    // The keypad's 2 carries A and its 7 P; another digit turns the half over.
    const bool pm = digit == u'2' ? false : digit == u'7' ? true : state.time.wHour < 12;
    return setHalfOfDay(state.time, pm) || changed;
  }
  state.typed += digit;
  const int value = typedValue(state);
  if (state.typed.size() >= digitsOf(part) || value * 10 > largestTyped(part)) {
    state.typed.clear();
    setPart(state.time, part, value);
    moveField(state, +1);
  }
  return true;  // the digit shows, whatever the value makes of it
}

bool toggleNone(HWND window, PickerState& state) {
  if ((styleOf(window) & DTS_SHOWNONE) == 0) return false;
  commitTyped(state);
  if (state.valid) {
    state.valid = false;
  } else {
    revive(state);
  }
  return true;
}

bool stepField(PickerState& state, int step) {
  bool changed = commitTyped(state);
  if (!state.valid) {
    revive(state);
    return true;
  }
  DatePart part{};
  if (focusedPart(state, &part)) changed = stepPart(state.time, part, step) || changed;
  return changed;
}

// Repaints, then tells the parent, which may set the picker again at once.
void afterKey(HWND window, const PickerState& state, bool changed) {
  InvalidateRect(window, nullptr, TRUE);
  if (changed) notifyChange(window, state);
}

LRESULT onKeyDown(HWND window, PickerState& state, WPARAM key, LPARAM lParam) {
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      const bool changed = commitTyped(state);
      moveField(state, key == VK_RIGHT ? +1 : -1);
      afterKey(window, state, changed);
      return 0;
    }
    case VK_UP:
    case VK_DOWN:
      afterKey(window, state, stepField(state, key == VK_UP ? +1 : -1));
      return 0;
    default:
      return DefWindowProcW(window, WM_KEYDOWN, key, lParam);
  }
}

LRESULT onChar(HWND window, PickerState& state, WPARAM wParam, LPARAM lParam) {
  const auto c = static_cast<char16_t>(wParam);
  if (c >= u'0' && c <= u'9') {
    afterKey(window, state, typeDigit(state, c));
    return 0;
  }
  if (c == u'*' || c == u'#') {
    afterKey(window, state, toggleNone(window, state));
    return 0;
  }
  if (const int pm = state.valid ? halfOfDayNamed(state, c) : -1; pm >= 0) {
    const bool changed = commitTyped(state);
    afterKey(window, state, setHalfOfDay(state.time, pm == 1) || changed);
    return 0;
  }
  return DefWindowProcW(window, WM_CHAR, wParam, lParam);
}

LRESULT setSystemTime(HWND window, PickerState& state, WPARAM flag, LPARAM lParam) {
  const auto kind = static_cast<LRESULT>(flag);
  if (kind == GDT_VALID) {
    const auto* time = reinterpret_cast<const SYSTEMTIME*>(lParam);
    if (time == nullptr) return FALSE;
    state.time = *time;
    clampTime(state.time);
    state.valid = true;
  } else if (kind == GDT_NONE) {
    // The none state keeps the time it had.
    if ((styleOf(window) & DTS_SHOWNONE) == 0) return FALSE;
    state.valid = false;
  } else {
    return FALSE;
  }
  state.typed.clear();
  InvalidateRect(window, nullptr, TRUE);
  return TRUE;
}

void paintPicker(HWND window, const PickerState& state) {
  const Painter painter(window, WM_CTLCOLOREDIT, state.font, true);
  const RECT& client = painter.client();
  if (!state.valid) {
    // No date: the picture with a dash for every character of its fields
    // ("--/--/----"), so that an empty picker still shows where it is and
    // what it takes; focused, its first field is marked, where digits go.
    ShownTime none = shown(state);
    for (const FieldSpan& field : none.fields) {
      for (std::size_t i = field.start; i < field.start + field.length && i < none.text.size(); ++i)
        none.text[i] = u'-';
    }
    painter.text(none.text, client, DT_LEFT);
    if (state.focused) {
      if (none.fields.empty()) {
        painter.invert(client, 0, 1);
      } else {
        painter.invert(client, static_cast<int>(none.fields[0].start), static_cast<int>(none.fields[0].length));
      }
    }
    return;
  }
  FieldSpan field{};
  const ShownTime now = displayed(state, &field);
  painter.text(now.text, client, DT_LEFT);
  if (state.focused && !now.fields.empty()) {
    painter.invert(client, static_cast<int>(field.start), static_cast<int>(field.length));
  }
}

}  // namespace

LRESULT datePickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    if (!attachState<PickerState>(window)) return -1;
    PickerState* created = stateOf<PickerState>(window);
    GetLocalTime(&created->time);
    clampTime(created->time);
    readFormat(window, *created);
    return 0;
  }
  PickerState* state = stateOf<PickerState>(window);
  if (state == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (auto answer = stateAndFont(window, *state, message, wParam, lParam)) return *answer;

  switch (message) {
    case DTM_SETSYSTEMTIME:
      return setSystemTime(window, *state, wParam, lParam);
    case DTM_GETSYSTEMTIME: {
      auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
      if (out == nullptr) return GDT_ERROR;
      *out = effectiveTime(*state);
      if (!state->valid) return GDT_NONE;
      return typedHolds(*state) ? GDT_VALID : GDT_ERROR;
    }
    case WM_GETTEXT:
      return copyOut(shownText(*state), wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(shownText(*state).size());
    case WM_SETTEXT:
      return FALSE;  // the picker's text follows its value only
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      return onKeyDown(window, *state, wParam, lParam);
    case WM_CHAR:
      return onChar(window, *state, wParam, lParam);
    case WM_SETFOCUS:
      state->focused = true;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS: {
      // Digits that make a value go in. Those that make none yet stay, and
      // stay shown, so that the user comes back to finish them: a message
      // box that took the focus must not throw them away.
      state->focused = false;
      afterKey(window, *state, typedHolds(*state) && commitTyped(*state));
      return 0;
    }
    case WM_ENABLE:
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      paintPicker(window, *state);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace platform::controls
