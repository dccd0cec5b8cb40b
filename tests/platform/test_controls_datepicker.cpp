// "SysDateTimePick32": the value and its none state, the text it shows, and
// keypad editing with DTN_DATETIMECHANGE.
#include "controls_fixture.h"
#include "platform/emulator.h"

namespace {

using controls_test::ControlsTest;
using controls_test::notices;

// The form's date and time fields.
constexpr DWORD kDateStyle = WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP | DTS_SHORTDATECENTURYFORMAT | DTS_SHOWNONE;
constexpr DWORD kTimeStyle = WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP | DTS_TIMEFORMATBIT | DTS_SHOWNONE;

SYSTEMTIME date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

class DatePickerTest : public ControlsTest {
 protected:
  void SetUp() override {
    platform::setLocale("en_US");  // "M/d/yyyy" and "h:mm:ss tt"
    ControlsTest::SetUp();
  }
  void TearDown() override {
    ControlsTest::TearDown();
    platform::setLocale("");
  }
  static BOOL set(HWND picker, LRESULT flag, const SYSTEMTIME& t) {
    return static_cast<BOOL>(SendMessageW(picker, DTM_SETSYSTEMTIME, static_cast<WPARAM>(flag), reinterpret_cast<LPARAM>(&t)));
  }
  static LRESULT get(HWND picker, SYSTEMTIME* t) {
    return SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(t));
  }
  // The flags of the DTN_DATETIMECHANGE notices received, in order.
  static std::vector<DWORD> changeFlags() {
    std::vector<DWORD> flags;
    for (const auto& n : notices()) {
      EXPECT_EQ(n.message, WM_NOTIFY);
      EXPECT_EQ(n.code, DTN_DATETIMECHANGE);
      flags.push_back(n.change.dwFlags);
    }
    return flags;
  }
};

TEST_F(DatePickerTest, SetAndGetRoundTripWithTheNoneStateKeepingTheTime) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle, 119);
  const SYSTEMTIME may = date(2024, 5, 17);
  ASSERT_TRUE(set(picker, GDT_VALID, may));
  SYSTEMTIME read{};
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  EXPECT_EQ(read.wYear, 2024);
  EXPECT_EQ(read.wMonth, 5);
  EXPECT_EQ(read.wDay, 17);
  EXPECT_EQ(textOf(picker), u"5/17/2024");

  const SYSTEMTIME ignored = date(1999, 1, 1);
  ASSERT_TRUE(set(picker, GDT_NONE, ignored));
  read = SYSTEMTIME{};
  EXPECT_EQ(get(picker, &read), GDT_NONE);
  EXPECT_EQ(read.wYear, 2024) << "the none state keeps the time it had";
  EXPECT_EQ(textOf(picker), u"") << "no date shows as an empty text";

  EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
  EXPECT_TRUE(notices().empty()) << "DTM_SETSYSTEMTIME is not the user's change";
}

TEST_F(DatePickerTest, WithoutShowNoneThereIsNoNoneState) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle & ~DTS_SHOWNONE);
  ASSERT_TRUE(set(picker, GDT_VALID, date(2024, 5, 17)));
  EXPECT_FALSE(set(picker, GDT_NONE, date(2024, 5, 17)));
  type(picker, u"*");
  SYSTEMTIME read{};
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  EXPECT_TRUE(notices().empty());
}

TEST_F(DatePickerTest, ImpossibleValuesAreClampedIntoRange) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
  struct Case {
    SYSTEMTIME given;
    WORD month, day;
  };
  const Case cases[] = {
      {date(2024, 2, 30), 2, 29},
      {date(2023, 2, 29), 2, 28},
      {date(2024, 13, 31), 12, 31},
      {date(2024, 4, 0), 4, 1},
  };
  for (const Case& c : cases) {
    set(picker, GDT_VALID, c.given);
    SYSTEMTIME read{};
    get(picker, &read);
    EXPECT_EQ(read.wMonth, c.month) << c.given.wMonth << "/" << c.given.wDay;
    EXPECT_EQ(read.wDay, c.day) << c.given.wMonth << "/" << c.given.wDay;
  }
}

TEST_F(DatePickerTest, DigitsFillTheFieldsInTheLocalesOrder) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
  set(picker, GDT_VALID, date(2024, 1, 31));
  SetFocus(picker);

  type(picker, u"02");  // month: February, the 31st clamped to the 29th
  type(picker, u"4");   // day: no day starts with 4 and a second digit
  type(picker, u"2030");
  EXPECT_EQ(textOf(picker), u"2/4/2030");

  // Every digit is a change the owner hears of, "0" of a month 02 too,
  // though the value it makes (January) is the one the picker held.
  const std::vector<DWORD> sevenChanges(7, static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(changeFlags(), sevenChanges);
  const NMDATETIMECHANGE& last = notices().back().change;
  EXPECT_EQ(last.st.wYear, 2030);
  EXPECT_EQ(last.st.wMonth, 2);
  EXPECT_EQ(last.st.wDay, 4);
  EXPECT_EQ(last.nmhdr.hwndFrom, picker);
}

TEST_F(DatePickerTest, LeftAndRightMoveBetweenFieldsCommittingDigitsTyped) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
  set(picker, GDT_VALID, date(2024, 1, 31));
  SetFocus(picker);

  key(picker, VK_RIGHT);  // day
  type(picker, u"1");     // could still become 1x, and is the 1st meanwhile
  EXPECT_EQ(textOf(picker), u"1/1/2024");
  SYSTEMTIME read{};
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  EXPECT_EQ(read.wDay, 1);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices().back().change.st.wDay, 1);
  key(picker, VK_RIGHT);  // leaving the field ends it: nothing changes
  EXPECT_EQ(notices().size(), 1u);
  type(picker, u"1999");
  key(picker, VK_LEFT);
  key(picker, VK_LEFT);
  type(picker, u"12");
  EXPECT_EQ(textOf(picker), u"12/1/1999");
}

TEST_F(DatePickerTest, ADigitStillBeingTypedIsWhatTheValueHolds) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
  set(picker, GDT_VALID, date(2024, 6, 15));
  SetFocus(picker);
  type(picker, u"1");  // month 1x: January for now
  SYSTEMTIME read{};
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  EXPECT_EQ(read.wMonth, 1);
  type(picker, u"1");  // November
  get(picker, &read);
  EXPECT_EQ(read.wMonth, 11);
  EXPECT_EQ(notices().back().change.st.wMonth, 11);
}

TEST_F(DatePickerTest, StarTogglesTheNoneStateAndADigitRestoresAValue) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
  set(picker, GDT_VALID, date(2024, 6, 15));
  SetFocus(picker);

  type(picker, u"*");
  SYSTEMTIME read{};
  EXPECT_EQ(get(picker, &read), GDT_NONE);
  EXPECT_EQ(textOf(picker), u"");
  type(picker, u"#");
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  type(picker, u"*");
  type(picker, u"7");  // valid again, and the month becomes July
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  EXPECT_EQ(textOf(picker), u"7/15/2024");

  const std::vector<DWORD> expected{static_cast<DWORD>(GDT_NONE), static_cast<DWORD>(GDT_VALID),
                                    static_cast<DWORD>(GDT_NONE), static_cast<DWORD>(GDT_VALID)};
  EXPECT_EQ(changeFlags(), expected);
}

TEST_F(DatePickerTest, TimePickersEditHoursMinutesAndSeconds) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kTimeStyle);
  set(picker, GDT_VALID, date(1899, 12, 30, 9, 5, 7));
  EXPECT_EQ(textOf(picker), u"9:05:07 AM");
  SetFocus(picker);

  type(picker, u"2");   // no hour of a 12-hour clock starts with 2 and a second digit
  type(picker, u"7");   // minutes: 7 cannot start a two-digit minute
  type(picker, u"30");
  EXPECT_EQ(textOf(picker), u"2:07:30 AM") << "hours stay in the half of the day shown";
  SYSTEMTIME read{};
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  EXPECT_EQ(read.wHour, 2);
  EXPECT_EQ(read.wYear, 1899) << "the date part of a time stays";
  EXPECT_EQ(read.wDay, 30);
}

// Typed digits fill hours, minutes and seconds left to right on the clock
// the picture shows; A and P, or the digit keys on the AM/PM field, set the
// half of the day; a value switched on from the none state starts at the
// whole minute.
TEST_F(DatePickerTest, TimesAreTypedLeftToRightWithTheHalfOfTheDaySetByLetterOrKey) {
  struct Case {
    const char* locale;
    bool fromNone;  // the picker held 14:48:34 and was then cleared
    std::vector<WPARAM> keys;  // characters, or VK_RIGHT as a key-down
    std::u16string shown;
    WORD hour, minute, second;
  };
  const auto chars = [](std::u16string_view text) {
    std::vector<WPARAM> keys;
    for (char16_t c : text) keys.push_back(c);
    return keys;
  };
  std::vector<WPARAM> toAmPm{VK_RIGHT, VK_RIGHT, VK_RIGHT};
  const auto then = [](std::vector<WPARAM> keys, std::u16string_view text) {
    for (char16_t c : text) keys.push_back(c);
    return keys;
  };
  const Case cases[] = {
      {"en_US", true, chars(u"230"), u"2:30:00 PM", 14, 30, 0},
      {"en_US", true, chars(u"2"), u"2:48:00 PM", 14, 48, 0},
      {"en_US", true, chars(u"1"), u"1:48:00 PM", 13, 48, 0},   // 1x still open: one o'clock for now
      {"en_US", true, chars(u"12"), u"12:48:00 PM", 12, 48, 0},
      {"en_US", true, chars(u"1245a"), u"12:45:00 AM", 0, 45, 0},
      {"en_US", false, chars(u"830p"), u"8:30:34 PM", 20, 30, 34},
      {"en_US", false, chars(u"P"), u"2:48:34 PM", 14, 48, 34},
      {"en_US", false, chars(u"A"), u"2:48:34 AM", 2, 48, 34},
      {"en_US", false, then(toAmPm, u"2"), u"2:48:34 AM", 2, 48, 34},
      {"en_US", false, then(toAmPm, u"7"), u"2:48:34 PM", 14, 48, 34},
      {"en_US", false, then(toAmPm, u"5"), u"2:48:34 AM", 2, 48, 34},  // another digit turns it over
      {"en_US", false, then(toAmPm, u"b"), u"2:48:34 PM", 14, 48, 34},  // no half of the day
      {"de_DE", true, chars(u"1430"), u"14:30:00", 14, 30, 0},
      {"de_DE", true, chars(u"230"), u"23:0:00", 23, 0, 0},  // the minute's 0 still open
  };
  for (const Case& c : cases) {
    platform::setLocale(c.locale);
    HWND picker = create(DATETIMEPICK_CLASSW, u"", kTimeStyle);
    set(picker, GDT_VALID, date(1899, 12, 30, 14, 48, 34));
    if (c.fromNone) set(picker, GDT_NONE, date(1899, 12, 30, 14, 48, 34));
    SetFocus(picker);
    for (WPARAM k : c.keys) {
      if (k == VK_RIGHT) {
        key(picker, VK_RIGHT);
      } else {
        SendMessageW(picker, WM_CHAR, k, 0);
      }
    }
    const std::string label = std::string(c.locale) + " keys " + std::to_string(c.keys.size());
    EXPECT_EQ(textOf(picker), c.shown) << label;
    SYSTEMTIME read{};
    EXPECT_EQ(get(picker, &read), GDT_VALID) << label;
    EXPECT_EQ(read.wHour, c.hour) << label;
    EXPECT_EQ(read.wMinute, c.minute) << label;
    EXPECT_EQ(read.wSecond, c.second) << label;
    DestroyWindow(picker);
  }
}

TEST_F(DatePickerTest, StarSwitchesANewValueOnAtTheWholeMinute) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kTimeStyle);
  set(picker, GDT_VALID, date(1899, 12, 30, 14, 48, 34));
  set(picker, GDT_NONE, date(1899, 12, 30, 14, 48, 34));
  SetFocus(picker);
  type(picker, u"#");
  EXPECT_EQ(textOf(picker), u"2:48:00 PM");
}

// Digits that make no value of their field yet are no date: the picker
// answers GDT_ERROR, so that a form refuses them instead of storing what
// clamping would make of them (the year 1601 for "202"). Digits that do
// make one are that value, exactly as shown.
TEST_F(DatePickerTest, AHalfTypedPartIsEitherExactlyItsValueOrNoDate) {
  struct Case {
    int rights;  // fields moved right before typing
    std::u16string typed;
    std::u16string shown;
    LRESULT answer;
    WORD year, month, day;  // with GDT_VALID
  };
  const Case cases[] = {
      {2, u"202", u"1/31/202", GDT_ERROR, 0, 0, 0},
      {2, u"2", u"1/31/2", GDT_ERROR, 0, 0, 0},
      {1, u"0", u"1/0/2024", GDT_ERROR, 0, 0, 0},
      {0, u"0", u"0/31/2024", GDT_ERROR, 0, 0, 0},
      {1, u"3", u"1/3/2024", GDT_VALID, 2024, 1, 3},
      {0, u"1", u"1/31/2024", GDT_VALID, 2024, 1, 31},
      {2, u"2024", u"1/31/2024", GDT_VALID, 2024, 1, 31},
      {0, u"13", u"1/3/2024", GDT_VALID, 2024, 1, 3},  // 3 cannot follow a month's 1: the day takes it
  };
  for (const Case& c : cases) {
    HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
    set(picker, GDT_VALID, date(2024, 1, 31));
    SetFocus(picker);
    for (int i = 0; i < c.rights; ++i) key(picker, VK_RIGHT);
    type(picker, c.typed);
    EXPECT_EQ(textOf(picker), c.shown) << "typed " << c.typed.size() << " after " << c.rights;
    SYSTEMTIME read{};
    EXPECT_EQ(get(picker, &read), c.answer) << "typed " << c.typed.size() << " after " << c.rights;
    if (c.answer == GDT_VALID) {
      EXPECT_EQ(read.wYear, c.year);
      EXPECT_EQ(read.wMonth, c.month);
      EXPECT_EQ(read.wDay, c.day);
    }
    DestroyWindow(picker);
  }
}

// Half-typed digits that are no value yet outlast a focus that goes
// elsewhere (the message about them), to be finished; moving to another
// field of the picker drops them and brings the field's value back.
TEST_F(DatePickerTest, DigitsThatAreNoValueYetWaitForTheUserOrGoWithTheField) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
  HWND other = create(u"EDIT", u"", WS_TABSTOP, 8, 60, 18, 30);
  set(picker, GDT_VALID, date(2024, 1, 31));
  SetFocus(picker);
  key(picker, VK_RIGHT);
  key(picker, VK_RIGHT);
  type(picker, u"202");
  SetFocus(other);
  SYSTEMTIME read{};
  EXPECT_EQ(textOf(picker), u"1/31/202");
  EXPECT_EQ(get(picker, &read), GDT_ERROR);
  SetFocus(picker);
  type(picker, u"5");
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  EXPECT_EQ(read.wYear, 2025);

  type(picker, u"19");  // the year again, started over
  notices().clear();
  key(picker, VK_LEFT);
  EXPECT_EQ(textOf(picker), u"1/31/2025");
  EXPECT_EQ(get(picker, &read), GDT_VALID);
  ASSERT_EQ(notices().size(), 1u) << "the value the owner was told changed back";
  EXPECT_EQ(notices().back().change.st.wYear, 2025);
}

TEST_F(DatePickerTest, UpAndDownStepTheFocusedFieldWhenTheyArrive) {
  HWND picker = create(DATETIMEPICK_CLASSW, u"", kDateStyle);
  set(picker, GDT_VALID, date(2024, 12, 31));
  key(picker, VK_UP);  // month 12 wraps to 1
  EXPECT_EQ(textOf(picker), u"1/31/2024");
  key(picker, VK_RIGHT);
  key(picker, VK_UP);  // day 31 wraps to 1
  key(picker, VK_DOWN);
  key(picker, VK_DOWN);
  EXPECT_EQ(textOf(picker), u"1/30/2024");
  EXPECT_EQ(notices().size(), 4u);
}

}  // namespace
