// The list in everyday use, end to end: finding a record by typing, the
// count on the first line, the View dialog (a second value, Z to A, kept
// on the phone), and Undo. Every sequence runs inside one open database
// and the file is checked afterwards.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/phone.h"

using e2e::Phone;
using e2e::Screen;
using e2e::Trace;

namespace {

// Sorted by Name. "Ángel" sorts after every plain letter (its first unit
// is no ASCII letter), so finding "ang" must look past the A run; Mary Ann
// Jones has later words; Tom's record carries header flags of its own.
constexpr const char* peopleDefinition = R"({
  "items": [
    {"kind": "Label", "caption": "Name", "row": 0, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Name", "row": 0, "left": 42},
    {"kind": "Label", "caption": "Phone", "row": 1, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Phone", "row": 1, "left": 42},
    {"kind": "Label", "caption": "Age", "row": 2, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Age", "valueType": "Integer", "row": 2, "left": 42},
    {"kind": "Label", "caption": "Born", "row": 3, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Born", "valueType": "Date", "row": 3, "left": 42},
    {"kind": "CheckBox", "caption": "Member", "row": 4},
    {"kind": "Label", "caption": "Kind", "row": 5, "left": 0, "width": 36},
    {"kind": "PickList", "caption": "Kind", "choices": ["Friend", "Work"], "row": 5, "left": 42},
    {"kind": "Label", "caption": "Rate", "row": 6, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Rate", "valueType": "Currency", "row": 6, "left": 42},
    {"kind": "SearchButton", "caption": "Members", "row": 7, "left": 0, "width": 60,
     "criteria": [{"item": "Member", "operator": "=", "value": true}]},
    {"kind": "SearchButton", "caption": "All", "row": 7, "left": 66, "width": 60}
  ],
  "sortItem": "Name",
  "records": [
    {"Name": "Anna Berg", "Phone": "0711", "Age": 41, "Born": "1983-12-01", "Member": true, "Kind": "Friend",
     "Rate": 12.5},
    {"Name": "Ben Novak", "Phone": "0722", "Age": 7, "Born": "2017-01-20"},
    {"Name": "Carla Silva", "Phone": "0733", "Age": 100, "Born": "1924-02-12", "Member": true},
    {"Name": "Chloé Dubois", "Phone": "0744", "Age": 45, "Born": "1979-12-30"},
    {"Name": "Mary Ann Jones", "Phone": "0755", "Age": 12, "Born": "2012-06-15"},
    {"Name": "Tom Ward", "Phone": "0766", "Age": 33, "_flags": 5},
    {"Name": "Ángel Ruiz", "Phone": "0777", "Age": 50, "Born": "1974-03-03"}
  ]
})";

constexpr const char* open = "SoftLeft";  // People is the only database
constexpr const char* menu = "SoftRight";
constexpr const char* undo = "SoftRight 9";
constexpr const char* view = "SoftRight 8";

// The first line of the ListView: the name, and the count at its right end.
std::string listTitle(const std::string& left, const std::string& count) {
  return left + std::string(40 - left.size() - count.size(), ' ') + count;
}

std::string dump(const std::string& path) { return e2e::dumpOf(path); }

std::string keys(std::initializer_list<std::string> parts) {
  std::string all;
  for (const std::string& part : parts) all += (all.empty() ? "" : " ") + part;
  return all;
}

class Everyday : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(phone.create("People", peopleDefinition)); }
  // Runs on People as the definition makes it; what the phone keeps (the
  // View choice) stays from run to run.
  Trace run(const std::string& script) {
    std::filesystem::remove(phone.path("People"));
    EXPECT_TRUE(phone.create("People", peopleDefinition));
    Trace trace = phone.drive(script);
    EXPECT_EQ(trace.exitStatus, 0) << trace.text;
    EXPECT_EQ(phone.check(phone.path("People")), "sound") << script;
    return trace;
  }
  Phone phone;
};

TEST_F(Everyday, TypingFindsTheFirstRowThatStartsWithTheKeysOrHasAWordThatDoes) {
  struct Case {
    const char* keys;
    const char* selected;
    const char* title;  // the first line's left part
  };
  const Case cases[] = {
      {"2", "Anna Berg", "2"},
      {"2 4", "Chloé Dubois", "24"},                // c, h: the accent does not count
      {"2 6 4", "Ángel Ruiz", "264"},               // a, n, g: past the A run of the order
      {"\"ANG\"", "Ángel Ruiz", "ANG"},             // letters, in any case
      {"\"ann\"", "Anna Berg", "ann"},              // a start before a later word
      {"5 6", "Mary Ann Jones", "56"},              // j, o: only a later word
      {"3 8 2", "Chloé Dubois", "382"},             // d, u, b: a later word
      {"2 6 6 0 5", "Mary Ann Jones", "26605"},     // 0 is a space: "ann j"
      {"\"xq\"", "Anna Berg", "xq  No match"},     // nothing: the selection stays
      {"9", "Tom Ward", "9"},                       // w: "Ward", a later word
      {"2 4 9", "Chloé Dubois", "249  No match"},   // stays where the last key found
      {"2 4 Back", "Anna Berg", "2"},               // Back takes a key back and finds again
      {"2 4 9 Back", "Chloé Dubois", "24"},
      {"2 4 Down", "Mary Ann Jones", "People"},     // another key ends the find, then moves
      {"8 6 Up", "Mary Ann Jones", "People"},       // t, o: Tom, then up
  };
  for (const Case& c : cases) {
    const Screen list = run(keys({open, c.keys})).last();
    EXPECT_EQ(list.selected(), c.selected) << c.keys << "\n" << list.text;
    EXPECT_EQ(list.title(), listTitle(c.title, "7")) << c.keys;
  }
  // Back with no key left leaves the list as it always did; Action opens
  // the record found.
  EXPECT_EQ(run(keys({open, "2 Back Back"})).last().title(), "Tessra");
  EXPECT_TRUE(run(keys({open, "2 4 Action"})).last().rowStarting("Name").find("Chloé Dubois") != std::string::npos);
}

TEST_F(Everyday, TypingFindsNumbersAndDatesAsTheListShowsThem) {
  // Sort by Age (the third column the Sort dialog offers), then by Born.
  const std::string byAge = keys({open, menu, "6 Down Down SoftLeft"});
  EXPECT_EQ(run(keys({byAge, "4"})).last().selected(), "41");
  EXPECT_EQ(run(keys({byAge, "1 0"})).last().selected(), "100");
  EXPECT_EQ(run(keys({byAge, "3"})).last().selected(), "33");
  const std::string byBorn = keys({open, menu, "6 Down Down Down SoftLeft"});
  EXPECT_EQ(run(keys({byBorn, "1 2 \"/3\""})).last().selected(), "12/30/1979");
  EXPECT_EQ(run(keys({byBorn, "6"})).last().selected(), "6/15/2012");
}

TEST_F(Everyday, TheFirstLineCountsTheListedRecordsAndTheNarrowedOnesOfAll) {
  EXPECT_EQ(run(open).last().title(), listTitle("People", "7"));
  // The Members button on the form narrows the list to two of seven.
  const std::string members = keys({open, "Action Down Down Down Down Down Down Down Action Back"});
  const Screen narrowed = run(members).last();
  EXPECT_EQ(narrowed.title(), listTitle("People", "2/7")) << narrowed.text;
  EXPECT_EQ(narrowed.body(), (std::vector<std::string>{"Anna Berg", "Carla Silva"}));
  // Finding looks only at what is listed, and New counts at once.
  EXPECT_EQ(run(keys({members, "\"c\""})).last().selected(), "Carla Silva");
  EXPECT_EQ(run(keys({members, "\"b\""})).last().selected(), "Anna Berg");  // "Berg"
  EXPECT_EQ(run(keys({members, "\"d\""})).last().title(), listTitle("d  No match", "2/7"));
  EXPECT_EQ(run(keys({open, menu, "2 \"Zed\" SoftLeft Back"})).last().title(), listTitle("People", "8"));
  EXPECT_EQ(run(keys({open, "Down", menu, "7 SoftLeft"})).last().title(), listTitle("People", "6"));
}

TEST_F(Everyday, TheViewDialogShowsASecondValueAndTheOtherOrderAndThePhoneKeepsIt) {
  const Screen dialog = run(keys({open, view})).last();
  EXPECT_EQ(dialog.title(), "View");
  EXPECT_EQ(dialog.body(), (std::vector<std::string>{" Also show", " None                                <>", "", " Order",
                                                     " A to Z                              <>"}))
      << dialog.text;
  // The choices: None, then the value items in layout order.
  struct Choice {
    int rights;
    const char* annasRow;
  };
  const Choice choices[] = {
      {1, "Anna Berg                      Anna Berg"}, {2, "Anna Berg                           0711"},
      {3, "Anna Berg                             41"}, {4, "Anna Berg                      12/1/1983"},
      {5, "Anna Berg                            [x]"}, {6, "Anna Berg                         Friend"},
      {7, "Anna Berg                          12.50"},
  };
  for (const Choice& c : choices) {
    // From None: the dialog starts from the choice made last.
    std::string script = keys({open, view, "Left Left Left Left Left Left Left Left"});
    for (int i = 0; i < c.rights; ++i) script += " Right";
    const Screen list = run(script + " SoftLeft").last();
    EXPECT_EQ(list.rowStarting("Anna"), c.annasRow) << c.rights << "\n" << list.text;
  }
  // Z to A, with Phone beside: the choice applies and is still there when
  // the database is opened again; Cancel changes nothing.
  const std::string choose = keys({open, view, "Left Left Left Left Left Left Left Right Right Down Right SoftLeft"});
  const Screen reversed = run(choose).last();
  EXPECT_EQ(reversed.body().front(), "Ángel Ruiz                          0777") << reversed.text;
  EXPECT_EQ(reversed.selected(), "Anna Berg                           0711") << "the selected record stays";
  const Screen again = run(open).last();
  EXPECT_EQ(again.body().front(), "Ángel Ruiz                          0777") << again.text;
  EXPECT_EQ(run(keys({open, view})).last().body(),
            (std::vector<std::string>{" Also show", " Phone                               <>", "", " Order",
                                      " Z to A                              <>"}));
  EXPECT_EQ(run(keys({open, view, "Left Left Down Left SoftRight"})).last().body().front(),
            "Ángel Ruiz                          0777");
  // The file never changes for it.
  EXPECT_EQ(dump(phone.path("People")).find("Z to A"), std::string::npos);
}

TEST_F(Everyday, ZToAIsFollowedByEveryCommandThatMovesTheSelection) {
  run(keys({open, view, "Down Right SoftLeft"}));
  const std::string zToA = open;  // the phone keeps the order
  struct Case {
    const char* keys;
    const char* selected;
  };
  const Case cases[] = {
      {"", "Ángel Ruiz"},
      {"Down", "Tom Ward"},
      {"Down Down Up", "Tom Ward"},
      {"PageDown", "Anna Berg"},
      {"2", "Ángel Ruiz"},               // the first in the order shown
      {"2 4", "Chloé Dubois"},
      {"\"jo\"", "Mary Ann Jones"},
      {"SoftRight 5 \"B\" SoftLeft", "Ben Novak"},     // Search: the last "B..." of the file's order
      {"SoftRight 5 \"Bz\" SoftLeft", "Ben Novak"},    // between keys: the next one shown
      {"SoftRight 5 \"Ca\" SoftLeft", "Carla Silva"},
      {"\"c\" Down SoftRight 7 SoftLeft", "Ben Novak"},  // Delete Carla: the next row shown
      {"SoftRight 2 \"Bob\" SoftLeft Back", "Bob"},      // New, Done: the new record
  };
  for (const Case& c : cases) {
    const Screen list = run(keys({zToA, c.keys})).last();
    EXPECT_EQ(list.selected(), c.selected) << c.keys << "\n" << list.text;
  }
  const Screen list = run(zToA).last();
  EXPECT_EQ(list.body().back(), "Anna Berg") << list.text;
  // The chain in the file stays in the sort order.
  const std::string records = dump(phone.path("People"));
  EXPECT_LT(records.find("Anna Berg"), records.find("Ben Novak"));
}

TEST_F(Everyday, RowsCutTheSecondValueToFitAndKeepHalfTheRowForTheKey) {
  constexpr const char* longDefinition = R"({
    "items": [
      {"kind": "Field", "caption": "Name", "row": 0, "left": 0},
      {"kind": "Field", "caption": "Note", "row": 1, "left": 0}
    ],
    "sortItem": "Name",
    "records": [
      {"Name": "Short", "Note": "A note much longer than any row of this small screen"},
      {"Name": "A name much longer than half of the row", "Note": "Second value"},
      {"Name": "Zed has a name longer than half a row", "Note": "A note much longer than any row of this small screen"}
    ]
  })";
  ASSERT_TRUE(phone.create("Long", longDefinition));
  const Screen list = phone.drive("SoftLeft SoftRight 8 Right Right SoftLeft").last();
  ASSERT_EQ(list.body().size(), 3u) << list.text;
  // A short value stands whole and the name has the rest; a short name
  // keeps its five columns, two blank ones, then as much of the note as
  // fits; when both are long, the name keeps half the row (20 of 40).
  EXPECT_EQ(list.body()[0], "A name much longer than ha  Second value") << list.text;
  EXPECT_EQ(list.body()[1], "Short  A note much longer than any row o") << list.text;
  EXPECT_EQ(list.body()[2], "Zed has a name longe  A note much longer") << list.text;
  EXPECT_EQ(phone.check(phone.path("Long")), "sound");
}

TEST_F(Everyday, UndoTakesBackEachKindOfChangeOneAtATime) {
  struct Case {
    const char* name;
    const char* change;  // from the list, ending on the list
    std::vector<std::string> after;  // the list after one Undo
    const char* selected;
  };
  const std::vector<std::string> unchanged = {"Anna Berg", "Ben Novak", "Carla Silva", "Chloé Dubois",
                                              "Mary Ann Jones", "Tom Ward", "Ángel Ruiz"};
  const Case cases[] = {
      {"edit that moves the record", "Down SoftRight 4 End \"x\" SoftLeft Back", unchanged, "Ben Novak"},
      {"edit that re-keys to the end", "SoftRight 4 \"Zoe\" SoftLeft Back", unchanged, "Anna Berg"},
      {"new", "SoftRight 2 \"Bob\" SoftLeft Back", unchanged, "Carla Silva"},
      {"duplicate", "Down Down SoftRight 3 SoftLeft Back", unchanged, "Chloé Dubois"},
      {"delete", "Down SoftRight 7 SoftLeft", unchanged, "Ben Novak"},
  };
  for (const Case& c : cases) {
    Phone fresh;
    ASSERT_TRUE(fresh.create("People", peopleDefinition));
    const Trace trace = fresh.drive(keys({open, c.change, undo}));
    EXPECT_EQ(trace.last().body(), c.after) << c.name << "\n" << trace.last().text;
    EXPECT_EQ(trace.last().selected(), c.selected) << c.name;
    EXPECT_EQ(fresh.check(fresh.path("People")), "sound") << c.name;
    // And nothing more to undo.
    const Screen nothing = fresh.drive(keys({open, undo})).last();
    EXPECT_TRUE(nothing.shows("Nothing to undo")) << c.name << "\n" << nothing.text;
  }
}

TEST_F(Everyday, UndoOfADeleteBringsBackTheFlagsAndWorksAfterSort) {
  // Tom's record has flags 5 of its own: deleted, then undone, it has them again.
  const std::string deleteTom = keys({open, "\"tom\"", menu, "7 SoftLeft"});
  EXPECT_EQ(run(deleteTom).last().body().size(), 6u);
  Phone fresh;
  ASSERT_TRUE(fresh.create("People", peopleDefinition));
  const Trace back = fresh.drive(keys({deleteTom, undo}));
  EXPECT_EQ(back.last().selected(), "Tom Ward") << back.last().text;
  const std::string records = dump(fresh.path("People"));
  // Bits 0 to 30 as they were, and the mark every write of the phone sets.
  EXPECT_NE(records.find("[flags 2147483653] Name=\"Tom Ward\""), std::string::npos) << records;
  EXPECT_EQ(fresh.check(fresh.path("People")), "sound");

  // Edit Anna's age, sort by Age, then Undo: the age comes back, the order
  // stays the one Sort chose, and Sort itself is not undone.
  Phone sorted;
  ASSERT_TRUE(sorted.create("People", peopleDefinition));
  const std::string editAndSort = keys({open, "SoftRight 4 Down Down End Back Back \"9\" SoftLeft Back", menu,
                                        "6 Down Down SoftLeft"});
  EXPECT_EQ(sorted.drive(editAndSort).last().body(), (std::vector<std::string>{"7", "9", "12", "33", "45", "50", "100"}));
  ASSERT_TRUE(std::filesystem::remove(sorted.path("People")));
  ASSERT_TRUE(sorted.create("People", peopleDefinition));
  const Trace afterSort = sorted.drive(keys({editAndSort, undo}));
  EXPECT_EQ(afterSort.last().body(), (std::vector<std::string>{"7", "12", "33", "41", "45", "50", "100"}))
      << afterSort.last().text;
  EXPECT_EQ(afterSort.last().selected(), "41");
  EXPECT_EQ(sorted.check(sorted.path("People")), "sound");
  EXPECT_NE(dump(sorted.path("People")).find("Sort item:       #5 \"Age\""), std::string::npos);
  ASSERT_TRUE(std::filesystem::remove(sorted.path("People")));
  ASSERT_TRUE(sorted.create("People", peopleDefinition));
  EXPECT_TRUE(sorted.drive(keys({editAndSort, undo, undo})).last().shows("Nothing to undo"));
}

TEST_F(Everyday, UndoGoesBackTwentyChangesAndNoFurther) {
  // Twenty-one edits of Anna's name, each adding a digit: 1, 2, ... 0, 1.
  std::string script = open;
  for (int i = 1; i <= 21; ++i) script += " SoftRight 4 End \"" + std::to_string(i % 10) + "\" SoftLeft Back";
  std::string undos;
  for (int i = 0; i < 20; ++i) undos += std::string(" ") + undo;
  // Twenty undone: the first edit stays.
  const Trace trace = run(keys({script, undos}));
  EXPECT_EQ(trace.last().selected(), "Anna Berg1") << trace.last().text;
  const Trace more = run(keys({script, undos, undo}));
  EXPECT_TRUE(more.last().shows("Nothing to undo")) << more.last().text;
}

}  // namespace
