// Keys on the Editing screen that must store what the form shows, or
// nothing: Esc, Home and End in a field, page keys and letters on a pick
// list, half-typed dates and times; and what the form says when a value
// does not convert. Each run ends with the file checked, and the keys are
// followed by the other record commands on the same record in the same
// open database, where a stale in-memory state would show.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/phone.h"

using e2e::Phone;
using e2e::Trace;

namespace {

// Sorted by Name; opened from the command line the program shows the
// ListView with Ann selected.
constexpr const char* definition = R"({
  "items": [
    {"kind": "Label", "caption": "Name", "row": 0, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Name", "row": 0, "left": 42},
    {"kind": "Label", "caption": "Day", "row": 1, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Day", "valueType": "Date", "row": 1, "left": 42},
    {"kind": "Label", "caption": "At", "row": 2, "left": 0, "width": 36},
    {"kind": "Field", "caption": "At", "valueType": "Time", "row": 2, "left": 42},
    {"kind": "Label", "caption": "Qty", "row": 3, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Qty", "valueType": "Integer", "row": 3, "left": 42, "width": 36},
    {"kind": "Label", "caption": "Kind", "row": 4, "left": 0, "width": 36},
    {"kind": "PickList", "caption": "Kind", "choices": ["Food", "Travel", "Office", "Other"], "row": 4, "left": 42}
  ],
  "sortItem": "Name",
  "records": [
    {"Name": "Ann", "Day": "2024-01-31", "At": "09:05:07", "Qty": 3, "Kind": "Travel"},
    {"Name": "Bob", "Day": "2024-06-15", "Kind": "Food"}
  ]
})";

// From the ListView: Ann's form, then Edit from the record menu, with the
// focus moved down `downs` fields first.
std::string editAnn(int downs) {
  std::string keys = "Action";
  for (int i = 0; i < downs; ++i) keys += " Down";
  return keys + " SoftRight 4";
}
constexpr int dayField = 1, atField = 2, qtyField = 3, kindField = 4;

// The record commands of the menu on the record the form shows, each run
// after the keys under test in the same open database.
const char* const followUps[] = {
    "SoftRight 4 SoftLeft",       // Edit, Done
    "SoftRight 3 SoftLeft",       // Duplicate, Done
    "SoftRight 6 Action",         // Sort, on the column first offered
    "SoftRight 7 Action",         // Delete, confirmed
};

// A row of the form with its runs of blanks made one: "Kind Travel".
std::string collapsed(const std::string& row) {
  std::string out;
  for (char c : row)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class EditingKeys : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(phone.create("Plan", definition)); }

  // Runs keys on the database opened from the command line, at a fixed
  // clock of 14:48:34.
  Trace drive(const std::string& keys) const {
    return phone.drive(keys, phone.path("Plan"), "--now \"2026-01-04 14:48:34\"");
  }
  // The records as CSV, header first.
  std::string records() const { return run(std::string(TSQ) + " export '" + phone.path("Plan") + "'"); }
  std::string annRow() const {
    const std::string csv = records();
    const auto at = csv.find("\nAnn,");
    return at == std::string::npos ? std::string() : csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
  }
  // The keys, then each follow-up on a fresh copy: every run leaves a sound file.
  void expectSoundAfterEachFollowUp(const std::string& keys) {
    for (const char* follow : followUps) {
      SetUp();
      const Trace trace = drive(keys + " " + follow);
      EXPECT_EQ(phone.check(phone.path("Plan")), "sound") << keys << " then " << follow << "\n" << trace.last().text;
    }
  }

  Phone phone;
};

// Esc on the Editing screen drops the edit, as the Cancel soft key does;
// Backspace stays the phone's Back and erases in the field.
TEST_F(EditingKeys, EscCancelsTheEditAndBackspaceErases) {
  const std::string before = records();
  const Trace cancelled = drive(editAnn(0) + " \"Zed\" Escape");
  EXPECT_EQ(cancelled.last().softKeys(), "Dial                                Menu") << cancelled.last().text;
  EXPECT_TRUE(cancelled.last().shows("Ann")) << cancelled.last().text;
  EXPECT_EQ(records(), before);
  EXPECT_EQ(phone.check(phone.path("Plan")), "sound");

  const Trace erased = drive(editAnn(0) + " End Back");
  EXPECT_EQ(erased.last().softKeys(), "Done                              Cancel") << erased.last().text;
  EXPECT_TRUE(erased.last().shows("An ")) << erased.last().text;

  expectSoundAfterEachFollowUp(editAnn(0) + " \"Zed\" Escape");
}

// Home and End end the whole-field selection Edit made, so the next key
// types at the caret; with shift they select.
TEST_F(EditingKeys, HomeAndEndInAFieldMoveTheCaretShiftHomeAndEndSelect) {
  struct Case {
    const char* keys;
    const char* name;
  };
  const Case cases[] = {
      {"End \"e\"", "Anne"},
      {"Home \"J\"", "JAnn"},
      {"End Left ShiftHome \"Jo\"", "Jon"},
      {"Home Right ShiftEnd \"ja\"", "Aja"},
  };
  for (const Case& c : cases) {
    SetUp();
    drive(editAnn(0) + " " + c.keys + " SoftLeft");
    const std::string csv = records();
    EXPECT_NE(csv.find(std::string("\n") + c.name + ","), std::string::npos) << c.keys << "\n" << csv;
    EXPECT_EQ(phone.check(phone.path("Plan")), "sound") << c.keys;
  }
}

// Done with a part of a date half typed refuses, naming the field, with the
// focus on it, or stores exactly the date shown; never another date.
TEST_F(EditingKeys, DoneWithAHalfTypedDateRefusesOrStoresTheDateShown) {
  struct Case {
    const char* typed;  // into Ann's Day, 1/31/2024, from its month
    const char* stored;  // "" when Done is refused
  };
  const Case cases[] = {
      {"Right Right \"202\"", ""},
      {"Right \"0\"", ""},
      {"\"0\"", ""},
      {"Right \"3\"", "2024-01-03"},
      {"\"1\"", "2024-01-31"},
      {"\"13\"", "2024-01-03"},
      {"Right Right \"2025\"", "2025-01-31"},
  };
  for (const Case& c : cases) {
    SetUp();
    const std::string before = annRow();
    const Trace trace = drive(editAnn(dayField) + " " + c.typed + " SoftLeft");
    if (c.stored[0] == 0) {
      EXPECT_TRUE(trace.last().shows("Data conversion error in Day")) << c.typed << "\n" << trace.last().text;
      EXPECT_EQ(annRow(), before) << c.typed;
      // The message answered, the date still has the focus on the Editing screen.
      const Trace after = drive(editAnn(dayField) + " " + c.typed + " SoftLeft Action");
      EXPECT_EQ(after.last().softKeys(), "Done                              Cancel") << after.last().text;
      EXPECT_EQ(after.last().selected().rfind("Day", 0), 0u) << after.last().text;
    } else {
      EXPECT_EQ(trace.last().softKeys(), "Dial                                Menu") << c.typed << "\n" << trace.last().text;
      EXPECT_NE(annRow().find(std::string(",") + c.stored + ","), std::string::npos) << c.typed << ": " << annRow();
    }
    EXPECT_EQ(phone.check(phone.path("Plan")), "sound") << c.typed;
  }
  // The refused year finished after the message is stored as typed.
  SetUp();
  drive(editAnn(dayField) + " Right Right \"202\" SoftLeft Action \"4\" SoftLeft");
  EXPECT_NE(annRow().find(",2024-01-31,"), std::string::npos) << annRow();
  expectSoundAfterEachFollowUp(editAnn(dayField) + " Right \"3\" SoftLeft");
}

// A time is typed hours, minutes, seconds, on the clock the form shows; a
// new time starts at the whole minute; A and P set the half of the day.
TEST_F(EditingKeys, TimesAreTypedLeftToRightOnTheClockShown) {
  struct Case {
    std::string keys;
    const char* stored;  // Bob's At
  };
  // Bob stores no time: a new value, now being 14:48:34.
  const std::string editBob = "Down Action Down Down SoftRight 4";
  const Case cases[] = {
      {"\"230\"", "14:30:00"},
      {"\"2\"", "14:48:00"},
      {"\"230a\"", "02:30:00"},
      {"\"1145\" Right \"7\"", "23:45:00"},  // the seconds, then the AM/PM field's 7 (P)
  };
  for (const Case& c : cases) {
    SetUp();
    drive(editBob + " " + c.keys + " SoftLeft");
    const std::string csv = records();
    EXPECT_NE(csv.find(std::string("\nBob,2024-06-15,") + c.stored + ","), std::string::npos) << c.keys << "\n" << csv;
  }
}

// What the form shows after Done is what the record keeps: the keys that
// choose another row of a pick list go through the edit like the arrows.
TEST_F(EditingKeys, PageKeysAndLettersOnAPickListStoreTheChoiceShown) {
  struct Case {
    const char* keys;  // on Ann's Kind, Travel
    const char* stored;
  };
  const Case cases[] = {
      {"End", "Other"},   {"Home", "Food"},  {"PageDown", "Office"}, {"PageUp", "Food"},
      {"\"o\"", "Office"}, {"\"F\"", "Food"}, {"\"x\"", "Travel"},    {"End \"t\"", "Travel"},
  };
  for (const Case& c : cases) {
    SetUp();
    const Trace trace = drive(editAnn(kindField) + " " + c.keys + " SoftLeft");
    EXPECT_EQ(collapsed(trace.last().rowStarting("Kind")), std::string("Kind ") + c.stored) << c.keys << "\n"
                                                                                           << trace.last().text;
    EXPECT_NE(annRow().find(std::string(",") + c.stored), std::string::npos) << c.keys << ": " << annRow();
  }
  // Outside Editing the form only shows the record: the keys choose nothing.
  SetUp();
  const std::string before = records();
  const Trace viewed = drive("Action Down Down Down Down End");
  EXPECT_EQ(collapsed(viewed.last().rowStarting("Kind")), "Kind Travel") << viewed.last().text;
  EXPECT_EQ(records(), before);
  expectSoundAfterEachFollowUp(editAnn(kindField) + " End SoftLeft");
}

// A value that does not convert is named in the message, and the focus
// goes to its field.
TEST_F(EditingKeys, AValueThatDoesNotConvertIsNamed) {
  const Trace trace = drive(editAnn(qtyField) + " \"5*\" SoftLeft");
  EXPECT_TRUE(trace.last().shows("Data conversion error in Qty")) << trace.last().text;
  const Trace after = drive(editAnn(qtyField) + " \"5*\" SoftLeft Action");
  EXPECT_EQ(after.last().selected().rfind("Qty", 0), 0u) << after.last().text;
}

// A narrow field that scrolled while typing scrolls back as Back erases.
TEST_F(EditingKeys, ANarrowFieldScrollsBackWhenBackErases) {
  const Trace trace = drive(editAnn(qtyField) + " \"123456789\" Back Back Back Back Back");
  EXPECT_EQ(collapsed(trace.last().rowStarting("Qty")), "Qty 1234") << trace.last().text;
}

// Long work shows the wait cursor at once, with its dialog already closed;
// --busy prints the screen as it appears.
TEST_F(EditingKeys, SortingShowsTheWaitCursorWithItsDialogClosed) {
  const Trace trace =
      phone.drive("SoftRight 6 Action", phone.path("Plan"), "--now \"2026-01-04 14:48:34\" --busy");
  const std::string& text = trace.text;
  const std::size_t ok = text.find("-- key 2: 6 --");
  const std::size_t busy = text.find("-- busy --", ok);
  const std::size_t after = text.find("-- key 3: Action --");
  ASSERT_NE(ok, std::string::npos) << text;
  ASSERT_NE(busy, std::string::npos) << "the sort showed no wait cursor\n" << text;
  ASSERT_LT(busy, after) << text;
  const std::string busyScreen = text.substr(busy, after - busy);
  EXPECT_NE(busyScreen.find("Please wait"), std::string::npos) << busyScreen;
  EXPECT_EQ(busyScreen.find("Pick Column"), std::string::npos) << busyScreen;
  EXPECT_EQ(text.find("Please wait", after), std::string::npos) << "gone with the work\n" << text;
  // Opening the database showed it too, before the first screen.
  EXPECT_LT(text.find("-- busy --"), text.find("-- start --")) << text;
}

}  // namespace
