// The program end to end: key scripts through the headless driver over
// databases made for each test, and the files they leave behind.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/phone.h"

namespace fs = std::filesystem;
using e2e::Phone;
using e2e::Trace;
using e2e::Screen;

namespace {

// Every kind of value item, two calculated fields and labels between them;
// sorted by Name. Alice divides by zero in Ratio.
constexpr const char* kindsDefinition = R"({
  "items": [
    {"kind": "Label", "caption": "Name", "row": 0, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Name", "row": 0, "left": 42},
    {"kind": "Label", "caption": "Count", "row": 1, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Count", "valueType": "Integer", "row": 1, "left": 42},
    {"kind": "Label", "caption": "Price", "row": 2, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Price", "valueType": "Number", "row": 2, "left": 42},
    {"kind": "Label", "caption": "Cost", "row": 3, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Cost", "valueType": "Currency", "row": 3, "left": 42},
    {"kind": "Label", "caption": "Day", "row": 4, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Day", "valueType": "Date", "row": 4, "left": 42},
    {"kind": "Label", "caption": "At", "row": 5, "left": 0, "width": 36},
    {"kind": "Field", "caption": "At", "valueType": "Time", "row": 5, "left": 42},
    {"kind": "CheckBox", "caption": "Paid", "row": 6},
    {"kind": "Label", "caption": "Kind", "row": 7, "left": 0, "width": 36},
    {"kind": "PickList", "caption": "Kind", "choices": ["Red", "Green", "Blue"], "row": 7, "left": 42},
    {"kind": "Label", "caption": "Total", "row": 8, "left": 0, "width": 36},
    {"kind": "Calculated", "caption": "Total", "expression": "[Count] * [Price]", "row": 8, "left": 42},
    {"kind": "Label", "caption": "Ratio", "row": 9, "left": 0, "width": 36},
    {"kind": "Calculated", "caption": "Ratio", "expression": "[Price] / [Count]", "row": 9, "left": 42}
  ],
  "sortItem": "Name",
  "records": [
    {"Name": "Alice", "Count": 0, "Price": 2},
    {"Name": "Bob", "Count": 4, "Price": 3, "Cost": 2.25, "Day": "2024-05-01", "At": "08:15:00",
     "Paid": true, "Kind": "Green"}
  ]
})";

// Open "Kinds" from the Catalogue and show Bob, the second record.
constexpr const char* showBob = "SoftLeft Down Action";
// The record menu's Edit.
constexpr const char* edit = "SoftRight 4";

// The rows of the form as the screen shows them, label and value columns
// collapsed into "label value".
std::string collapsed(const std::string& row) {
  // Folds every run of spaces into one space, so padded columns compare as plain text: "Count
  // 4" becomes "Count 4". A space is only dropped when the previous output character is also a
  // space, so one space of any leading padding stays.
  std::string out;
  for (char c : row) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}
// Maps each body row of the screen through collapsed, keeping their order and count, so a whole
// form compares against one vector of "label value" strings.
std::vector<std::string> formRows(const Screen& screen) {
  std::vector<std::string> rows;
  for (const std::string& row : screen.body()) rows.push_back(collapsed(row));
  return rows;
}

// Bob's record as the form shows it untouched: Number with six decimals, Currency and calculated
// fields with two, Total 4 * 3 = 12.00 and Ratio 3 / 4 = 0.75. Tests that expect nothing to change
// compare against this list.
const std::vector<std::string> bobRows = {
    "Name Bob", "Count 4", "Price 3.000000", "Cost 2.25", "Day 5/1/2024", "At 8:15:00 AM",
    "[x] Paid", "Kind Green", "Total 12.00", "Ratio 0.75",
};

// Each test gets a fresh Phone in which the "Kinds" database has already been created; the ASSERT
// in SetUp stops the test if creation fails.
class Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(phone.create("Kinds", kindsDefinition)); }
  Phone phone;
};

// ---- Opening and reading ------------------------------------------------------

TEST_F(Program, OpensFromTheCatalogueWithOpenTheActionKeyAndTheMenu) {
  // An empty script shows the screen the program starts on: the Catalogue with its one database
  // selected.
  const Trace start = phone.drive("");
  EXPECT_EQ(start.last().title(), "Tessra");
  EXPECT_EQ(start.last().selected(), "Kinds");
  EXPECT_EQ(start.last().softKeys(), "Open                                Menu");

  // The SoftLeft soft key, the Action key and menu item 1 must each open the same list: its title
  // right-aligns the record count 2, the first record has the focus and the soft keys change to
  // Dial and Menu.
  for (const char* keys : {"SoftLeft", "Action", "SoftRight 1"}) {
    const Screen list = phone.drive(keys).last();
    EXPECT_EQ(list.title(), "Kinds                                  2") << keys;
    EXPECT_EQ(list.body(), (std::vector<std::string>{"Alice", "Bob"})) << keys;
    EXPECT_EQ(list.selected(), "Alice") << keys;
    EXPECT_EQ(list.softKeys(), "Dial                                Menu") << keys;
  }
}

TEST_F(Program, ActionKeyOnARowShowsThatRecordAndBackReturnsToItsRow) {
  // showBob is three keys, so afterKey(3) is the form shown by Action; afterKey(0) is the screen
  // before any key, as other tests use it.
  const Trace run = phone.drive(std::string(showBob) + " Back");
  EXPECT_EQ(formRows(run.afterKey(3)), bobRows);
  // The focus starts on the first focusable item, the Name field.
  EXPECT_EQ(collapsed(run.afterKey(3).selected()), "Name Bob");
  // Back is the fourth key; the list comes back with the record just shown selected, not the first
  // one.
  EXPECT_EQ(run.last().body(), (std::vector<std::string>{"Alice", "Bob"}));
  EXPECT_EQ(run.last().selected(), "Bob");
}

TEST_F(Program, CalculatedFieldShowsStarsForADivisionByZero) {
  // Alice is the first record, so no Down is needed. Her Count is 0, so Ratio = Price / Count
  // shows stars while Total = 0 * 2 shows 0.00. Her missing values show their empty forms: zeros,
  // masks for Date and Time, unchecked, and the first choice Red.
  const Screen alice = phone.drive("SoftLeft Action").last();
  EXPECT_EQ(formRows(alice), (std::vector<std::string>{"Name Alice", "Count 0", "Price 2.000000", "Cost 0.00",
                                                       "Day -/--/----", "At --:--:-- --", "[ ] Paid", "Kind Red", "Total 0.00", "Ratio *****"}));
}

// A column operand naming an item past the layout is an "Internal error" of
// the evaluator (the field shows stars): the trace names where it arose.
TEST(Trace, NamesThePlaceOfAnInternalErrorUnderTheKeyThatLedToIt) {
  // A two-item database whose one calculated field reads the Count column.
  Phone phone;
  ASSERT_TRUE(phone.create("Sum", R"({
  "items": [
    {"kind": "Field", "caption": "Count", "valueType": "Integer", "row": 0, "left": 42},
    {"kind": "Calculated", "caption": "Total", "expression": "[Count] + 1", "row": 1, "left": 42}
  ],
  "records": [{"Count": 2}]
})"));
  // The file's raw bytes are patched in memory and written back before the program opens it.
  std::vector<std::uint8_t> bytes = e2e::fileBytes(phone.path("Sum"));
  // add, column 0, constant 1.0: the column's index becomes 99.
  const std::vector<std::uint8_t> code = {1, 6, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  // std::search finds the first place where the whole byte sequence occurs.
  const auto at = std::search(bytes.begin(), bytes.end(), code.begin(), code.end());
  // Without a match the patch would be skipped silently and the test would prove nothing.
  ASSERT_NE(at, bytes.end());
  // Overwrites the byte at offset 2 of the match, leaving every other byte of the file as created.
  at[2] = 99;
  e2e::writeBytes(phone.path("Sum"), bytes);

  const Trace run = phone.drive("SoftLeft Action");
  // The trace prints a header like this before the output of each key; key 1 is the SoftLeft that
  // opens the database.
  const std::string opened = "-- key 1: SoftLeft --\n";
  const std::size_t header = run.text.find(opened);
  ASSERT_NE(header, std::string::npos) << run.text;
  // The error line must start right after key 1's header, so it is reported under the opening key
  // and not under the later Action.
  EXPECT_EQ(run.text.find("-- Internal error at"), header + opened.size()) << run.text;
  // 42 characters cover "-- Internal error at " and the evaluator's source file name up to the
  // colon; the line number after the colon is not compared.
  EXPECT_EQ(run.text.compare(header + opened.size(), 42, "-- Internal error at views/calculated.cpp:"), 0) << run.text;
  EXPECT_TRUE(run.last().shows("*****")) << run.last().text;
}

// The ListView shows each record's key as text; a record without a key value
// shows the empty value's text.
struct KeyRowsCase {
  // Shown in failure messages to tell the cases apart.
  const char* name;
  const char* keyItem;  // the key item's definition
  // JSON array of records, in the order they are created.
  const char* records;
  // The rows the list must show, in sorted order.
  std::vector<std::string> rows;
};

TEST(ListView, RowsShowTheKeyOfEveryTypeAndTheEmptyValuesText) {
  // Each case has one record without a key. The Text case shows sorting that ignores letter case,
  // since "ann" comes before "Bob". The Integer case shows an empty key sorting as 0 between -3
  // and 12. Date, Time, PickList and Text show "" for an empty key, and YesNo shows "0" or "1".
  const std::vector<KeyRowsCase> cases = {
      {"Text", R"({"kind": "Field", "caption": "Key"})", R"([{}, {"Key": "ann"}, {"Key": "Bob"}])", {"", "ann", "Bob"}},
      {"Integer", R"({"kind": "Field", "caption": "Key", "valueType": "Integer"})",
       R"([{"Key": -3}, {}, {"Key": 12}])", {"-3", "0", "12"}},
      {"Number", R"({"kind": "Field", "caption": "Key", "valueType": "Number"})", R"([{}, {"Key": 2.5}])",
       {"0.000000", "2.500000"}},
      {"Currency", R"({"kind": "Field", "caption": "Key", "valueType": "Currency"})", R"([{}, {"Key": 1234.5}])",
       {"0.00", "1234.50"}},
      {"Date", R"({"kind": "Field", "caption": "Key", "valueType": "Date"})", R"([{}, {"Key": "2024-05-01"}])",
       {"", "5/1/2024"}},
      {"Time", R"({"kind": "Field", "caption": "Key", "valueType": "Time"})", R"([{}, {"Key": "08:15:00"}])",
       {"", "8:15:00 AM"}},
      {"YesNo", R"({"kind": "CheckBox", "caption": "Key"})", R"([{}, {"Key": true}])", {"0", "1"}},
      {"PickList", R"({"kind": "PickList", "caption": "Key", "choices": ["Red", "Green"]})",
       R"([{}, {"Key": "Green"}])", {"", "Green"}},
  };
  // A fresh Phone per case, so each "Keys" database is created alone.
  for (const auto& c : cases) {
    Phone phone;
    // The key item comes first, followed by a second field "Other", and the database is sorted by
    // Key.
    const std::string definition = std::string(R"({"items": [)") + c.keyItem +
                                   R"(, {"kind": "Field", "caption": "Other"}], "sortItem": "Key", "records": )" +
                                   c.records + "}";
    ASSERT_TRUE(phone.create("Keys", definition)) << c.name;
    const Screen list = phone.drive("SoftLeft").last();
    EXPECT_EQ(list.body(), c.rows) << c.name << "\n" << list.text;
    // check reports "sound" when the created file passes the program's check.
    EXPECT_EQ(phone.check(phone.path("Keys")), "sound") << c.name;
  }
}

// No sortItem: the Label and the CheckBox come before the fields, yet the key is Task, the first
// Field. The rows keep the records' creation order, so "water plants" stays above "Buy milk", and
// the record with only a Note shows "".
TEST(ListView, WithoutASortOrderTheFirstFieldIsTheKeyInChainOrder) {
  Phone phone;
  ASSERT_TRUE(phone.create("Plain", R"({"items": [
      {"kind": "Label", "caption": "Title"}, {"kind": "CheckBox", "caption": "Done"},
      {"kind": "Field", "caption": "Task"}, {"kind": "Field", "caption": "Note"}],
    "records": [{"Task": "water plants", "Done": true}, {"Note": "no task"}, {"Task": "Buy milk"}]})"));
  EXPECT_EQ(phone.drive("SoftLeft").last().body(), (std::vector<std::string>{"water plants", "", "Buy milk"}));
}

// ---- Moving through the form --------------------------------------------------

TEST_F(Program, UpAndDownWalkTheFocusableItemsWithWrapAround) {
  // Eight Downs from Name. The form has eight focusable items, Name to Kind, because labels and
  // calculated fields are skipped, so the eighth Down wraps back to Name.
  const Trace down = phone.drive(std::string(showBob) + " Down Down Down Down Down Down Down Down");
  const std::vector<std::string> walk = {"Name Bob", "Count 4",  "Price 3.000000", "Cost 2.25", "Day 5/1/2024",
                                         "At 8:15:00 AM", "[x] Paid", "Kind Green", "Name Bob"};
  // Step 0 is the form right after Action (key 3); each later step is the screen after one more
  // Down.
  for (std::size_t step = 0; step < walk.size(); ++step)
    EXPECT_EQ(collapsed(down.afterKey(3 + step).selected()), walk[step]) << "after " << step << " Down";

  // Up from Name wraps to Kind (key 4), and a second Up moves to Paid (key 5).
  const Trace up = phone.drive(std::string(showBob) + " Up Up");
  EXPECT_EQ(collapsed(up.afterKey(4).selected()), "Kind Green");
  EXPECT_EQ(collapsed(up.afterKey(5).selected()), "[x] Paid");
}

TEST(Form, ALongFormScrollsSoThatTheFocusedItemAndItsLabelAreVisible) {
  // Ten fields, each with its label on the line above: twenty lines on a
  // screen with room for twelve.
  std::string items, values;
  // Label i sits on row 2i and field Fi on row 2i + 1, with value "value i" in the one record.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    items += std::string(i == 0 ? "" : ",") + R"({"kind": "Label", "caption": "Label )" + n + R"(", "row": )" +
             std::to_string(2 * i) + R"(}, {"kind": "Field", "caption": "F)" + n + R"(", "row": )" +
             std::to_string(2 * i + 1) + "}";
    values += std::string(i == 0 ? "" : ",") + R"("F)" + n + R"(": "value )" + n + R"(")";
  }
  Phone phone;
  ASSERT_TRUE(phone.create("Long", R"({"items": [)" + items + R"(], "records": [{)" + values + "}]}"));

  // Opens the form, then ten Downs and one Up: twelve screens to check, counting the one Action
  // shows.
  std::string keys = "SoftLeft Action";
  for (int i = 0; i < 10; ++i) keys += " Down";
  keys += " Up";
  const Trace run = phone.drive(keys);
  // Down from the last field wraps to the first; Up from there to the last.
  const std::vector<int> focused = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 9};
  for (std::size_t step = 0; step < focused.size(); ++step) {
    // afterKey(2) is the form shown by the second key, Action.
    const Screen& screen = run.afterKey(2 + step);
    const std::string n = std::to_string(focused[step]);
    const std::vector<std::string> body = screen.body();
    std::size_t row = 0;
    while (row < body.size() && body[row] != "value " + n) ++row;
    ASSERT_LT(row, body.size()) << "value " << n << " is not on the screen\n" << screen.text;
    EXPECT_EQ(screen.selected(), "value " + n) << screen.text;
    // The value must not be on the top body row, or its label would be scrolled off.
    ASSERT_GT(row, 0u) << "no room for the label of value " << n << "\n" << screen.text;
    // The row just above the focused value must be that field's label.
    EXPECT_EQ(body[row - 1], "Label " + n) << screen.text;
  }
}

// ---- Check boxes, typing and calculated fields ------------------------------

TEST_F(Program, ACheckBoxClickedOutsideEditingKeepsItsState) {
  // Six Downs from Name reach Paid: Count, Price, Cost, Day, At, Paid.
  const std::string toPaid = " Down Down Down Down Down Down";
  // Outside Editing, one or two Actions on the check box leave Bob's value checked.
  EXPECT_EQ(phone.drive(std::string(showBob) + toPaid + " Action").last().selected(), "[x] Paid");
  EXPECT_EQ(phone.drive(std::string(showBob) + toPaid + " Action Action").last().selected(), "[x] Paid");
  // After the menu's Edit, the same single Action unchecks it.
  EXPECT_EQ(phone.drive(std::string(showBob) + " " + edit + toPaid + " Action").last().selected(), "[ ] Paid");
}

TEST_F(Program, TypingIntoNumericFieldsRecomputesEveryCalculatedFieldAtOnce) {
  // Count: entering it selects its text, so "1" replaces the 4.
  const Trace run = phone.drive(std::string(showBob) + " " + edit + " Down 1 2 Down * 1 # 2");
  // Count 1: Total = 1 * 3 = 3.00 and Ratio = 3 / 1 = 3.00, updated after a single digit.
  const Screen& afterOne = run.afterKey(7);
  EXPECT_EQ(collapsed(afterOne.rowStarting("Count")), "Count 1");
  EXPECT_EQ(collapsed(afterOne.rowStarting("Total")), "Total 3.00");
  EXPECT_EQ(collapsed(afterOne.rowStarting("Ratio")), "Ratio 3.00");
  // Count 12: Total = 12 * 3 = 36.00 and Ratio = 3 / 12 = 0.25.
  const Screen& afterTwelve = run.afterKey(8);
  EXPECT_EQ(collapsed(afterTwelve.rowStarting("Total")), "Total 36.00");
  EXPECT_EQ(collapsed(afterTwelve.rowStarting("Ratio")), "Ratio 0.25");
  // "*" types the minus sign and "#" the decimal separator.
  EXPECT_EQ(collapsed(run.last().rowStarting("Price")), "Price -1.2");
  // Price -1.2 with Count 12: Total = -14.40 and Ratio = -1.2 / 12 = -0.10.
  EXPECT_EQ(collapsed(run.last().rowStarting("Total")), "Total -14.40");
  EXPECT_EQ(collapsed(run.last().rowStarting("Ratio")), "Ratio -0.10");
  // A Count of 0 divides by zero.
  EXPECT_EQ(collapsed(phone.drive(std::string(showBob) + " " + edit + " Down 0").last().rowStarting("Ratio")),
            "Ratio *****");
}

TEST_F(Program, HashTypesTheDecimalSeparatorOfTheLocale) {
  // The third argument passes a locale to the program. Two Downs reach Price while Count stays 4,
  // so Total = 4 * -1.2 is shown as -4,80.
  const Screen screen =
      phone.drive(std::string(showBob) + " " + edit + " Down Down * 1 # 2", {}, "--locale de_DE").last();
  EXPECT_EQ(collapsed(screen.rowStarting("Price")), "Price -1,2");
  EXPECT_EQ(collapsed(screen.rowStarting("Total")), "Total -4,80");
}

TEST_F(Program, TypingOutsideEditingChangesNothing) {
  // Digits, "*", "#" and quoted text typed on the form without Edit must leave every row as it
  // was.
  const Screen screen = phone.drive(std::string(showBob) + " Down 7 * # Down \"x\"").last();
  EXPECT_EQ(formRows(screen), bobRows);
}

// ---- Password, read-only, Back ----------------------------------------------

TEST(Password, IsAskedOnceAndMatchedIgnoringLetterCase) {
  // One password case: the prompt's keys and whether the database should open.
  struct Case {
    const char* keys;  // typed into the prompt, then the answer
    bool opens;
  };
  // Any letter case of "Secret" opens it. A prefix, an empty answer, and SoftRight after the right
  // text all end on the "Incorrect password" message.
  const std::vector<Case> cases = {
      {"\"sECRET\" SoftLeft", true}, {"\"Secret\" SoftLeft", true},    {"\"Secre\" SoftLeft", false},
      {"SoftLeft", false},           {"\"Secret\" SoftRight", false},
  };
  Phone phone;
  ASSERT_TRUE(phone.create("Vault", R"({"password": "Secret", "items": [{"kind": "Field", "caption": "Name"}],
                                      "records": [{"Name": "Zed"}]})"));
  // One Phone serves every case, since nothing here writes to the database.
  for (const auto& c : cases) {
    // SoftLeft opens the prompt, c.keys types and answers it, and the final SoftLeft is the OK
    // that closes the message in the refused cases.
    const Trace run = phone.drive(std::string("SoftLeft ") + c.keys + " SoftLeft");
    EXPECT_EQ(run.afterKey(1).title(), "Enter Password") << c.keys;
    // The screen before the final SoftLeft, which is the one right after the answer.
    const Screen& answered = run.screens.at(run.screens.size() - 2);
    if (c.opens) {
      EXPECT_EQ(answered.body(), (std::vector<std::string>{"Zed"})) << c.keys << "\n" << answered.text;
    } else {
      EXPECT_TRUE(answered.shows("Incorrect password")) << c.keys << "\n" << answered.text;
      // After OK: the Catalogue, no second message, no second prompt.
      EXPECT_EQ(run.last().title(), "Tessra") << c.keys;
      EXPECT_EQ(run.last().selected(), "Vault") << c.keys;
      EXPECT_EQ(run.last().softKeys(), "Open                                Menu") << c.keys;
    }
  }
}

// The record menu of a read-only database offers only what can be done
// there, on the ListView and the FormView alike; the items keep their
// order, so that their digits are the first ones.
TEST(ReadOnly, TheMenuOffersOnlyDialSearchAndSortAndNothingIsWritten) {
  // A read-only database with two records; Ben's Done is true.
  Phone phone;
  ASSERT_TRUE(phone.create("Fixed", R"({"readOnly": true,
      "items": [{"kind": "Field", "caption": "Name"}, {"kind": "CheckBox", "caption": "Done"}],
      "sortItem": "Name", "records": [{"Name": "Anna"}, {"Name": "Ben", "Done": true}]})"));
  // The file bytes before any run, to prove at the end that nothing was written.
  const std::vector<std::uint8_t> before = e2e::fileBytes(phone.path("Fixed"));
  // The first run ends on the list with Ben selected; the second ends on Ben's form.
  for (const char* screenKeys : {"SoftLeft Down", "SoftLeft Down Action"}) {
    const Screen menu = phone.drive(std::string(screenKeys) + " SoftRight").last();
    std::vector<std::string> items;
    // A menu row offers an item when it ends with a space and the item's name. The length test
    // keeps the start offset passed to compare within the row.
    for (const std::string& row : menu.body())
      for (const std::string item : {"Dial", "New", "Duplicate", "Edit", "Search", "Sort", "Delete"})
        if (row.size() > item.size() && row.compare(row.size() - item.size() - 1, std::string::npos, " " + item) == 0)
          items.push_back(item);
    // Exactly Dial, Search and Sort, in that order.
    EXPECT_EQ(items, (std::vector<std::string>{"Dial", "Search", "Sort"})) << screenKeys << "\n" << menu.text;
    // Digit 3 picks Sort, the third item shown, which opens the column picker: the digits follow
    // the order of the items shown.
    EXPECT_TRUE(phone.drive(std::string(screenKeys) + " SoftRight 3").last().shows("Pick Column")) << screenKeys;
  }
  // A click on the check box is undone as everywhere outside Editing.
  EXPECT_EQ(phone.drive("SoftLeft Down Action Down Action").last().selected(), "[x] Done");
  EXPECT_EQ(e2e::fileBytes(phone.path("Fixed")), before);
}

TEST_F(Program, BackKeyOnEachScreen) {
  // Catalogue: the shell leaves the program.
  const Trace catalogue = phone.drive("Back Down");
  EXPECT_EQ(catalogue.exitStatus, 0);
  EXPECT_EQ(catalogue.last().title(), "");
  // ListView: back to the Catalogue, the database's row selected.
  const Screen list = phone.drive("SoftLeft Back").last();
  EXPECT_EQ(list.title(), "Tessra");
  EXPECT_EQ(list.selected(), "Kinds");
  // FormView: back to the list, on the shown record.
  EXPECT_EQ(phone.drive(std::string(showBob) + " Back").last().selected(), "Bob");
  // Editing, on a text field: erases the character before the caret.
  const Screen editing = phone.drive(std::string(showBob) + " " + edit + " Right Right Right Back").last();
  EXPECT_EQ(collapsed(editing.selected()), "Name Bo");
  EXPECT_EQ(editing.softKeys(), "Done                              Cancel");
  // Editing, on a check box: nothing happens.
  const Screen onBox = phone.drive(std::string(showBob) + " " + edit + " Up Up Back").last();
  EXPECT_EQ(onBox.selected(), "[x] Paid");
  EXPECT_EQ(onBox.softKeys(), "Done                              Cancel");
}

TEST(Empty, ADatabaseWithoutRecordsOpensInTheFormViewAndBackGoesToTheCatalogue) {
  Phone phone;
  // A label and two fields and no records at all.
  constexpr const char* definition = R"({"items": [{"kind": "Label", "caption": "Title"},
      {"kind": "Field", "caption": "Name"}, {"kind": "Field", "caption": "Age", "valueType": "Integer"}]})";
  ASSERT_TRUE(phone.create("Blank", definition));
  // A second copy goes to the scratch folder, outside the program folder, for the command-line
  // import below.
  ASSERT_TRUE(phone.create("Fresh", definition, phone.scratch()));

  // From the Catalogue: the FormView on an empty record, titled with its name.
  const Trace fromCatalogue = phone.drive("Down SoftLeft Back");
  const Screen& form = fromCatalogue.afterKey(2);
  EXPECT_EQ(form.title(), "Blank");
  // The body shows the label, the empty Name and the Integer Age's empty value 0.
  EXPECT_EQ(form.body(), (std::vector<std::string>{"Title", "", "0"}));
  EXPECT_EQ(form.selected(), "");  // the empty Name field has the focus ...
  EXPECT_TRUE(form.marked[2]) << form.text;  // ... on the line after the label
  EXPECT_EQ(form.softKeys(), "Dial                                Menu");
  // Back from the form of an empty database skips the list and returns to the Catalogue, with the
  // database selected.
  EXPECT_EQ(fromCatalogue.last().title(), "Tessra");
  EXPECT_EQ(fromCatalogue.last().selected(), "Blank");

  // From the command line: imported, then straight to the FormView.
  const Screen started = phone.drive("", phone.scratch() + "/Fresh.tsq").last();
  EXPECT_EQ(started.body(), (std::vector<std::string>{"Title", "", "0"}));
  EXPECT_TRUE(started.marked[2]) << started.text;
  // The copy now exists in the program folder.
  EXPECT_TRUE(fs::exists(phone.path("Fresh")));
}

// ---- Failures: each message once, and the Catalogue stays ------------------

// The data area starts where a database with the same layout and no records
// ends, less its 28-byte DataHeader.
std::size_t dataBaseOf(Phone& phone, const std::string& definition) {
  // Creates a database with the same layout and no records in the scratch folder; on failure it
  // returns 0.
  if (!phone.create("Layout", definition, phone.scratch())) return 0;
  // Offsets in the tests below are taken from this base: the first record's offset is read at base
  // + 8, and each record's next offset 4 bytes into the record.
  return e2e::fileBytes(phone.scratch() + "/Layout.tsq").size() - 28;
}

TEST(Failures, EachShowsItsMessageOnceAndTheCatalogueStays) {
  constexpr const char* layout = R"({"items": [{"kind": "Field", "caption": "Name"}], "sortItem": "Name")";
  const std::string definition = std::string(layout) + R"(, "records": [{"Name": "a"}, {"Name": "b"}]})";
  struct Case {
    const char* name;
    // A lambda with no captures converts to this plain function pointer.
    void (*damage)(Phone& phone, std::vector<std::uint8_t>& bytes, std::size_t dataBase);
    const char* message;
  };
  // Four kinds of damage. The first overwrites the file's first 32-bit value. The second moves the
  // first record's offset far past the end. The third places a record 6 bytes before the end of
  // the file, too short for its header. The fourth cuts the whole file to 40 bytes, inside the
  // layout.
  const std::vector<Case> cases = {
      {"newer version", [](Phone&, std::vector<std::uint8_t>& b, std::size_t) { e2e::setU32(b, 0, 2); },
       "Newer Tessra required to read"},
      {"first record beyond the end",
       [](Phone&, std::vector<std::uint8_t>& b, std::size_t base) { e2e::setU32(b, base + 8, 0x7FFFFFF0); },
       "Error reading data"},
      {"a record header cut off",
       [](Phone&, std::vector<std::uint8_t>& b, std::size_t base) {
         // Relative to the data area: the record starts 6 bytes short of the end of the file.
         e2e::setU32(b, base + 8, static_cast<std::uint32_t>(b.size() - base - 6));
       },
       "Error reading data"},
      {"layout cut off", [](Phone&, std::vector<std::uint8_t>& b, std::size_t) { b.resize(40); },
       "Error reading data"},
  };
  // Fresh Phone per case, so one broken file cannot affect the next case.
  for (const auto& c : cases) {
    Phone phone;
    // The base comes from the layout alone, the same items and sort order without the records.
    const std::size_t dataBase = dataBaseOf(phone, std::string(layout) + "}");
    ASSERT_TRUE(phone.create("Broken", definition));
    std::vector<std::uint8_t> bytes = e2e::fileBytes(phone.path("Broken"));
    c.damage(phone, bytes, dataBase);
    e2e::writeBytes(phone.path("Broken"), bytes);

    // The first SoftLeft tries to open the database and shows the message; the second closes the
    // message.
    const Trace run = phone.drive("SoftLeft SoftLeft");
    EXPECT_TRUE(run.afterKey(1).shows(c.message)) << c.name << "\n" << run.afterKey(1).text;
    EXPECT_EQ(run.last().title(), "Tessra") << c.name;
    EXPECT_EQ(run.last().selected(), "Broken") << c.name << "\n" << run.last().text;
    EXPECT_EQ(run.last().softKeys(), "Open                                Menu") << c.name;
    // The file must still hold the damaged bytes: opening it neither repairs nor rewrites it.
    EXPECT_EQ(e2e::fileBytes(phone.path("Broken")), bytes) << c.name;
  }
}

TEST(Failures, AChainLongerThanItsRecordCountNeitherHangsNorListsTooMuch) {
  constexpr const char* layout = R"({"items": [{"kind": "Field", "caption": "Name"}])";
  Phone phone;
  const std::size_t dataBase = dataBaseOf(phone, std::string(layout) + "}");
  ASSERT_TRUE(phone.create("Loop", std::string(layout) + R"(, "records": [{"Name": "a"}, {"Name": "b"}]})"));
  std::vector<std::uint8_t> bytes = e2e::fileBytes(phone.path("Loop"));
  // The last record's nextRecord points back at the first: a cycle.
  const std::uint32_t first = e2e::u32At(bytes, dataBase + 8);
  // The first record's next offset gives the second record.
  const std::uint32_t second = e2e::u32At(bytes, dataBase + first + 4);
  // The second record's next field must lie inside the file before it is written.
  ASSERT_LT(dataBase + second + 8, bytes.size());
  // The second record's next now points back at the first, so following the chain never ends.
  e2e::setU32(bytes, dataBase + second + 4, first);
  e2e::writeBytes(phone.path("Loop"), bytes);

  const Trace run = phone.drive("SoftLeft");
  // A status of 0 shows the run finished rather than hanging or crashing.
  ASSERT_EQ(run.exitStatus, 0);
  const Screen& screen = run.last();
  // Two outcomes pass: the read error, after which the Catalogue still holds Loop, or a list of
  // exactly the two records, without repeats.
  if (screen.shows("Error reading data")) {
    EXPECT_EQ(phone.drive("SoftLeft SoftLeft").last().selected(), "Loop");
  } else {
    EXPECT_EQ(screen.body(), (std::vector<std::string>{"a", "b"})) << screen.text;
  }
}

TEST(Failures, ALockedFileCannotBeOpened) {
  Phone phone;
  ASSERT_TRUE(phone.create("Held", R"({"items": [{"kind": "Field", "caption": "Name"}], "records": [{"Name": "a"}]})"));
  // The test takes an exclusive, non-blocking flock on the file itself, held for the whole run.
  const int fd = ::open(phone.path("Held").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // The lock is only released after the run, so the program's attempt to open comes while it is
  // held.
  const Trace run = phone.drive("SoftLeft SoftLeft");
  ::close(fd);
  // The box wraps the message.
  EXPECT_TRUE(run.afterKey(1).shows("The database is in use by") && run.afterKey(1).shows("another program"))
      << run.afterKey(1).text;
  EXPECT_EQ(run.last().selected(), "Held") << run.last().text;
  EXPECT_EQ(run.last().softKeys(), "Open                                Menu");
  // Released, it opens.
  EXPECT_EQ(phone.drive("SoftLeft").last().body(), (std::vector<std::string>{"a"}));
}

// What the message box on the screen says, its wrapped lines joined.
std::string boxSays(const Screen& screen) {
  // U+2502, three bytes in UTF-8, so side.size() is 3 when cutting the text out between the sides.
  static constexpr std::string_view side = "\u2502";  // the box's side
  std::string said;
  std::istringstream lines(screen.text);
  for (std::string row; std::getline(lines, row);) {
    const std::size_t left = row.find(side);
    const std::size_t right = row.rfind(side);
    // Rows with no side, or only one, are not inside the box.
    if (left == std::string::npos || right == left) continue;
    // The text between the leftmost and rightmost side; its padding is then trimmed from both
    // ends.
    std::string line = row.substr(left + side.size(), right - left - side.size());
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    // Wrapped lines are joined with single spaces, so the message compares as one sentence.
    if (!said.empty()) said += ' ';
    said += line;
  }
  return said;
}

// A change on a full disk is refused with the room it needs and leaves the
// file as it was; given again once there is room, it is saved.
TEST_F(Program, AChangeOnAFullDiskSaysSoAndLeavesTheFileAsItWas) {
  // The file bytes before the change, to show the refusal leaves them as they were.
  const std::vector<std::uint8_t> before = e2e::fileBytes(phone.path("Kinds"));
  // A longer name moves Bob's record to the end: the file would grow.
  const std::string rename = std::string(showBob) + " " + edit + " \"Bobert Smith-Jones\" SoftLeft";
  // Given the file's present size, the disk has no room for a file that grows.
  const Trace full = phone.driveOnAFullDisk(rename, before.size());
  // The first screen of the run that shows the refusal.
  const auto box = std::find_if(full.screens.begin(), full.screens.end(),
                                [](const Screen& s) { return s.shows("Not enough free space"); });
  ASSERT_NE(box, full.screens.end()) << full.last().text;
  EXPECT_EQ(boxSays(*box), "(X) Not enough free space: the change needs 1 MB") << box->text;
  EXPECT_EQ(e2e::fileBytes(phone.path("Kinds")), before);

  // Run again with room, the same keys save the change.
  phone.drive(rename);
  EXPECT_EQ(phone.check(phone.path("Kinds")), "sound");
  EXPECT_EQ(formRows(phone.drive(showBob).last()).front(), "Name Bobert Smith-Jones");
}

// A change a crash cut short in the middle of writing the database is
// undone when the program next opens it, and said once.
TEST_F(Program, AnInterruptedChangeIsUndoneAndSaidOnceAtTheNextOpening) {
  const std::vector<std::uint8_t> before = e2e::fileBytes(phone.path("Kinds"));
  const std::string rename = std::string(showBob) + " " + edit + " \"Bobert Smith-Jones\" SoftLeft";
  // The save is cut short; the assertion after it requires the journal to be left beside the file.
  ASSERT_TRUE(phone.crashAtFileSize(rename, before.size()));
  ASSERT_TRUE(fs::exists(phone.path("Kinds") + "-journal"));

  // The first SoftLeft opens the database and shows the notice; the second closes it, revealing
  // the list.
  const Trace reopened = phone.drive("SoftLeft SoftLeft");
  EXPECT_EQ(boxSays(reopened.afterKey(1)), "(i) An interrupted change was undone") << reopened.afterKey(1).text;
  EXPECT_EQ(reopened.last().body(), (std::vector<std::string>{"Alice", "Bob"})) << reopened.last().text;
  // The file's bytes are back to what they were before the change, and the journal is gone.
  EXPECT_EQ(e2e::fileBytes(phone.path("Kinds")), before);
  EXPECT_FALSE(fs::exists(phone.path("Kinds") + "-journal"));

  // Opened once more, the notice does not appear, since the undo was done at the last opening.
  const Trace again = phone.drive("SoftLeft");
  EXPECT_FALSE(again.last().shows("interrupted")) << again.last().text;
  EXPECT_EQ(again.last().body(), (std::vector<std::string>{"Alice", "Bob"}));
}

TEST(Failures, AMissingFileOnTheCommandLineShowsItsMessageAndTheProgramEnds) {
  Phone phone;
  // The file does not exist. afterKey(0) is the screen before any key, where the message already
  // stands.
  const Trace run = phone.drive("SoftLeft Down", phone.scratch() + "/Gone.tsq");
  EXPECT_TRUE(run.afterKey(0).shows("Error reading data")) << run.afterKey(0).text;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.last().title(), "");  // no window left
  // Nothing was copied into the program folder.
  EXPECT_FALSE(fs::exists(phone.path("Gone")));
}

// ---- Importing and deleting databases ---------------------------------------

TEST(Import, AFileNamedOnTheCommandLineIsCopiedInAfterTheTwoQuestions) {
  constexpr const char* mine = R"({"items": [{"kind": "Field", "caption": "Name"}], "records": [{"Name": "mine"}]})";
  constexpr const char* theirs =
      R"({"items": [{"kind": "Field", "caption": "Name"}], "records": [{"Name": "theirs"}]})";
  struct Case {
    const char* name;
    bool exists;       // the program folder already has a "Shared"
    const char* keys;  // answers: SoftLeft = Yes, SoftRight = No
    std::vector<std::string> rows;  // the list shown, empty when the program ended
    const char* kept;               // the record in the program folder's copy afterwards
  };
  // A new name is copied in without a question. An existing one asks to overwrite: Yes copies, and
  // No then asks whether to use the existing file: Yes opens it and No ends the program.
  const std::vector<Case> cases = {
      {"new name", false, "", {"theirs"}, "theirs"},
      {"overwrite", true, "SoftLeft", {"theirs"}, "theirs"},
      {"use the existing", true, "SoftRight SoftLeft", {"mine"}, "mine"},
      {"decline both", true, "SoftRight SoftRight", {}, "mine"},
  };
  for (const auto& c : cases) {
    Phone phone;
    // The source always sits in the scratch folder; with c.exists a different "Shared" is also in
    // the program folder.
    ASSERT_TRUE(phone.create("Shared", theirs, phone.scratch()));
    if (c.exists) {
      ASSERT_TRUE(phone.create("Shared", mine));
    }
    const std::vector<std::uint8_t> source = e2e::fileBytes(phone.scratch() + "/Shared.tsq");

    // A Down is appended after the answers, as a key pressed once the questions are past.
    const Trace run = phone.drive(std::string(c.keys) + " Down", phone.scratch() + "/Shared.tsq");
    if (c.exists) {
      EXPECT_TRUE(run.afterKey(0).shows("Ok to overwrite it?")) << c.name << "\n" << run.afterKey(0).text;
    }
    // rfind with position 0 is a starts-with test: only a first No leads to the second question.
    if (c.exists && std::string(c.keys).rfind("SoftRight", 0) == 0) {
      EXPECT_TRUE(run.afterKey(1).shows("Use the one you already have?")) << c.name << "\n" << run.afterKey(1).text;
    }
    if (c.rows.empty()) {
      EXPECT_EQ(run.last().title(), "") << c.name << ": the program ends without a message\n" << run.last().text;
    } else {
      EXPECT_EQ(run.last().body(), c.rows) << c.name << "\n" << run.last().text;
    }
    // The source file is never changed, whichever answer is given.
    EXPECT_EQ(e2e::fileBytes(phone.scratch() + "/Shared.tsq"), source) << c.name;
    // A new run opens the program folder's copy, which holds the record that was kept.
    EXPECT_EQ(phone.drive("SoftLeft").last().body(), (std::vector<std::string>{c.kept})) << c.name;
  }
}

TEST(Import, AFileAlreadyInTheProgramFolderOpensInPlaceWithoutQuestions) {
  Phone phone;
  ASSERT_TRUE(phone.create("Here", R"({"items": [{"kind": "Field", "caption": "Name"}], "records": [{"Name": "x"}]})"));
  const std::vector<std::uint8_t> before = e2e::fileBytes(phone.path("Here"));
  // The path named is already inside the program folder, so the file opens where it is and its
  // bytes stay unchanged.
  const Screen screen = phone.drive("", phone.path("Here")).last();
  EXPECT_EQ(screen.body(), (std::vector<std::string>{"x"})) << screen.text;
  EXPECT_EQ(e2e::fileBytes(phone.path("Here")), before);
}

TEST(Catalogue, DeletesADatabaseOnlyAfterConfirmation) {
  Phone phone;
  constexpr const char* definition = R"({"items": [{"kind": "Field", "caption": "Name"}]})";
  // The Catalogue lists the three in this order, as the body checks below show.
  for (const char* name : {"Alpha", "Beta", "Gamma"}) ASSERT_TRUE(phone.create(name, definition));

  // Down selects Beta, SoftRight opens the menu, 2 picks delete, and SoftRight declines at the
  // question shown after key 3.
  const Trace cancelled = phone.drive("Down SoftRight 2 SoftRight");
  EXPECT_TRUE(cancelled.afterKey(3).shows("OK to permanently delete")) << cancelled.afterKey(3).text;
  EXPECT_EQ(cancelled.last().body(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_TRUE(fs::exists(phone.path("Beta")));

  // SoftLeft confirms. Beta was at index 1, so the selection stays at index 1, which now holds
  // Gamma.
  const Screen deleted = phone.drive("Down SoftRight 2 SoftLeft").last();
  EXPECT_EQ(deleted.body(), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(deleted.selected(), "Gamma");  // the entry now at the same index
  EXPECT_FALSE(fs::exists(phone.path("Beta")));

  // With Alpha and Gamma left, Down selects Gamma and deletes it; index 1 no longer exists, so
  // Alpha is selected.
  const Screen last = phone.drive("Down SoftRight 2 SoftLeft").last();
  EXPECT_EQ(last.body(), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(last.selected(), "Alpha");
}

// ---- Edits are saved --------------------------------------------------------

TEST_F(Program, EveryKindOfFieldIsSavedAndFoundAfterARestartInItsSortedPlace) {
  // Editing walks every value item once, from Name to Kind, and Done saves the record.
  const std::string keys = std::string(showBob) + " " + edit +
                           " Down Up \"Aaron\""                 // Name: entering it again selects the text
                           " Down 7"                             // Count
                           " Down * 1 # 2 5"                     // Price
                           " Down 9 # 9 9"                       // Cost
                           " Down 0 2 2 9 2 0 2 4"               // Day, month first
                           " Down 1 1 0 5 0 0 7"                 // At: 11, 05, 00, then 7 (P) on AM/PM
                           " Down Action"                        // Paid, unchecked
                           " Down Left"                          // Kind: Green to Red
                           " SoftLeft";                          // Done
  const Trace run = phone.drive(keys);
  // The Dial and Menu soft keys show that Done left Editing.
  EXPECT_EQ(run.last().softKeys(), "Dial                                Menu") << run.last().text;
  // Total = 7 * -1.25 = -8.75; Ratio = -1.25 / 7 = -0.1785…, shown as -0.17, not -0.18.
  std::vector<std::string> saved = {"Name Aaron", "Count 7",       "Price -1.25", "Cost 9.99",
                                    "Day 2/29/2024", "At 11:05:00 PM", "[ ] Paid",   "Kind Red",
                                    "Total -8.75",  "Ratio -0.17"};  // calculated fields cut, not round
  EXPECT_EQ(formRows(run.last()), saved);
  // Still on the form, Price shows the text typed; after reopening it shows the stored Number with
  // six decimals.
  saved[2] = "Price -1.250000";  // as the stored value is shown
  EXPECT_EQ(phone.check(phone.path("Kinds")), "sound");

  const Trace again = phone.drive("SoftLeft Action");
  // "Aaron" now sorts before "Alice" in the reopened list.
  EXPECT_EQ(again.afterKey(1).body(), (std::vector<std::string>{"Aaron", "Alice"}));
  EXPECT_EQ(formRows(again.last()), saved);
}

TEST(Edits, ADigitTypedIntoAPickerIsSavedWithoutLeavingTheField) {
  Phone phone;
  ASSERT_TRUE(phone.create("Dates", R"({
    "items": [{"kind": "Field", "caption": "Name"},
              {"kind": "Field", "caption": "Day", "valueType": "Date"}],
    "records": [{"Name": "Ann", "Day": "2024-05-20"}]
  })"));
  // Month "1", which could still become 10 to 12, then Done at once.
  const Trace run = phone.drive("SoftLeft Action SoftRight 4 Down 1 SoftLeft");
  // With no labels, each form row is just a value; the month is 1 and the rest of the date is
  // kept.
  EXPECT_EQ(formRows(run.last()), (std::vector<std::string>{"Ann", "1/20/2024"})) << run.last().text;
  // Reopened, the date is the same, so the digit was stored and not only shown.
  EXPECT_EQ(formRows(phone.drive("SoftLeft Action").last()), (std::vector<std::string>{"Ann", "1/20/2024"}));
}

TEST_F(Program, EmptiedValuesAreDroppedAndNewOnesWritten) {
  // Bob loses every value but his name; Alice gets a value of every kind.
  const std::string clearBob = std::string(showBob) + " " + edit +
                               " Down 0 Down 0 Down 0 Down * Down * Down Action SoftLeft";
  Trace run = phone.drive(clearBob);
  EXPECT_EQ(phone.check(phone.path("Kinds")), "sound");
  // For Alice: 5, 2 and 1.5 into the numbers, digits into Day and At, the box checked, and two
  // Rights that take Kind from Red to Blue.
  const std::string fillAlice = std::string("SoftLeft Action ") + edit +
                                " Down 5 Down 2 Down 1 # 5 Down 0 1 0 2 2 0 2 5 Down 0 7 0 0 0 0 Down Action"
                                " Down Right Right SoftLeft";
  run = phone.drive(fillAlice);
  EXPECT_EQ(phone.check(phone.path("Kinds")), "sound");

  const Trace alice = phone.drive("SoftLeft Action");
  // Alice: Total = 5 * 2 = 10.00 and Ratio = 2 / 5 = 0.40.
  EXPECT_EQ(formRows(alice.last()),
            (std::vector<std::string>{"Name Alice", "Count 5", "Price 2.000000", "Cost 1.50", "Day 1/2/2025",
                                      "At 7:00:00 AM", "[x] Paid", "Kind Blue", "Total 10.00", "Ratio 0.40"}));
  const Trace bob = phone.drive(showBob);
  // Bob: every emptied value shows its empty form, and with Count 0 the Ratio shows stars again.
  EXPECT_EQ(formRows(bob.last()), (std::vector<std::string>{"Name Bob", "Count 0", "Price 0.000000", "Cost 0.00",
                                                            "Day -/--/----", "At --:--:-- --", "[ ] Paid",
                                                            "Kind Green", "Total 0.00",
                                                            "Ratio *****"}));
}

// The journal is kept open between changes; a driven run that ends with
// its script must not leave it beside the file, nor save an edit under way.
TEST_F(Program, AScriptsEndLeavesNoJournalAndSavesNothingBeingEdited) {
  // The journal's path is the database's path with "-journal" added.
  const std::string journal = phone.path("Kinds") + "-journal";
  // An edit finished with Done; once the run ends, no journal may remain.
  phone.drive(std::string(showBob) + " " + edit + " Down 7 SoftLeft");
  EXPECT_FALSE(fs::exists(journal));
  // The saved state, used to show that the unfinished edit below writes nothing.
  const std::vector<std::uint8_t> saved = e2e::fileBytes(phone.path("Kinds"));

  // The script ends in Editing with "8" typed into Count and not confirmed.
  phone.drive(std::string(showBob) + " " + edit + " Down 8");
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(e2e::fileBytes(phone.path("Kinds")), saved);
  EXPECT_EQ(phone.check(phone.path("Kinds")), "sound");
}

TEST_F(Program, CancelDiscardsTheEdit) {
  const std::vector<std::uint8_t> before = e2e::fileBytes(phone.path("Kinds"));
  // Changes Count, Day and Paid in Editing, then SoftRight cancels them.
  const Trace run = phone.drive(std::string(showBob) + " " + edit + " Down 9 Down Down Down * Down Action SoftRight");
  EXPECT_EQ(run.last().softKeys(), "Dial                                Menu");
  EXPECT_EQ(formRows(run.last()), bobRows);
  EXPECT_EQ(e2e::fileBytes(phone.path("Kinds")), before);
  EXPECT_EQ(formRows(phone.drive(showBob).last()), bobRows);
}

TEST_F(Program, AFractionInAnIntegerFieldIsRefusedOnceAndEditingStays) {
  // Keys counted: 3 for showBob, 2 for Edit, 6 Down, 7 "1", 8 "#", 9 "5", 10 SoftLeft (Done), 11
  // SoftLeft, which closes the message.
  const Trace run = phone.drive(std::string(showBob) + " " + edit + " Down 1 # 5 SoftLeft SoftLeft");
  EXPECT_TRUE(run.afterKey(10).shows("Data conversion error")) << run.afterKey(10).text;
  // The message is shown once; the second SoftLeft closes it and does not raise it again.
  EXPECT_FALSE(run.last().shows("Data conversion error")) << run.last().text;
  EXPECT_EQ(run.last().softKeys(), "Done                              Cancel");
  // The rejected text stays in the field, and Editing goes on with Done and Cancel soft keys.
  EXPECT_EQ(collapsed(run.last().selected()), "Count 1.5");
  EXPECT_EQ(phone.check(phone.path("Kinds")), "sound");
  EXPECT_EQ(formRows(phone.drive(showBob).last()), bobRows);
}

TEST_F(Program, BackWhileEditingATextErasesACharacterAndDoneKeepsTheRest) {
  // Two Backs after the caret follows "Bob" leave "B", and SoftLeft saves it.
  phone.drive(std::string(showBob) + " " + edit + " Right Right Right Back Back SoftLeft");
  EXPECT_EQ(phone.check(phone.path("Kinds")), "sound");
  const Trace run = phone.drive("SoftLeft Action");
  // Reopened, "B" sorts after "Alice".
  EXPECT_EQ(run.afterKey(1).body(), (std::vector<std::string>{"Alice", "B"}));
  // The form shows the first record, Alice, with focus on Name.
  EXPECT_EQ(collapsed(run.last().selected()), "Name Alice");
}

}  // namespace
