// Sort, New, Duplicate and Delete as the user gives them: from the menus,
// on the ListView and the FormView, checked in the file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "resources/ids.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

using apptest::App;
using apptest::listedRows;
using platform::Key;

namespace {

enum Item { Name, Born, Score };

SYSTEMTIME day(WORD y, WORD m, WORD d, WORD hour = 0) { return SYSTEMTIME{y, m, 0, d, hour, 0, 0, 0}; }

struct Person {
  std::u16string name;  // empty: no value
  std::optional<SYSTEMTIME> born;
  std::int32_t score = 0;
};

DatabaseImage people(const std::vector<Person>& rows, std::uint32_t sortItem = noItem) {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Date, 2, u"Born"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 3, u"Score"));
  for (int i = 0; i < 3; ++i) image.items[i].row = i;
  image.sortItem = sortItem;
  for (const Person& p : rows) {
    RecordImage record;
    if (!p.name.empty()) record.values.push_back(tsqtest::textValue(1, p.name));
    if (p.born) record.values.push_back(tsqtest::calendarValue(2, ValueType::Date, *p.born));
    if (p.score != 0) record.values.push_back(tsqtest::integerValue(3, p.score));
    image.records.push_back(record);
  }
  return image;
}

// The file's records in chain order, as "name/score".
std::vector<std::string> stored(const std::vector<std::uint8_t>& bytes, const DatabaseImage& image) {
  const std::uint32_t dataBase = apptest::readStoredHeader(bytes, image).dataBase;
  std::vector<std::string> rows;
  for (Position record : apptest::recordChain(bytes, dataBase)) {
    std::string name;
    std::int32_t score = 0;
    for (const auto& entry : apptest::recordEntries(bytes, dataBase, record)) {
      if (entry.fieldId == 1)
        for (std::size_t i = 2; i + 1 < entry.payload.size(); i += 2)
          if (entry.payload[i] != 0) name += static_cast<char>(entry.payload[i]);
      if (entry.fieldId == 3) std::memcpy(&score, entry.payload.data(), 4);
    }
    rows.push_back(name + "/" + std::to_string(score));
    if (rows.size() > 100) break;
  }
  return rows;
}

class Commands : public ::testing::Test {
 protected:
  void open(const DatabaseImage& database) {
    image = database;
    app.writeDatabase("db", image);
    ASSERT_TRUE(app.open("db"));
  }
  std::vector<std::string> records() { return stored(app.fileBytes("db"), image); }
  // Sort by the column at row `row` of the Pick Column list.
  void sortBy(int row) {
    for (int i = 0; i < row; ++i) app.queueKey(Key::Down);
    app.queueKey(Key::SoftLeft);
    app.command(cmdSort);
  }
  std::string check() { return apptest::tsqCheck(app.fileBytes("db")); }

  App app;
  DatabaseImage image;
};

// ---- Sort ---------------------------------------------------------------------------

TEST_F(Commands, SortingByATextIgnoresCaseAndPutsRecordsWithoutTextFirst) {
  open(people({{u"bob", {}, 1}, {u"Carl", {}, 2}, {u"", {}, 3}, {u"alice", {}, 4}, {u"Bea", {}, 5}}));
  app.press(Key::Down);  // Carl becomes current
  app.command(cmdDone);
  app.command(cmdShowList);
  const Position carl = app.db().store.current.currentRecord;
  sortBy(0);
  EXPECT_EQ(records(), (std::vector<std::string>{"/3", "alice/4", "Bea/5", "bob/1", "Carl/2"}));
  EXPECT_EQ(listedRows(app), (std::vector<std::u16string>{u"", u"alice", u"Bea", u"bob", u"Carl"}));
  EXPECT_EQ(app.db().store.current.currentRecord, carl);
  EXPECT_EQ(SendMessageW(app.db().ui.listBox, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(check(), "sound");
  const auto header = apptest::readStoredHeader(app.fileBytes("db"), image).header;
  EXPECT_EQ(header.sortItem, static_cast<std::uint32_t>(Name));
  EXPECT_EQ(header.firstRecord, app.db().store.records.index[0].position);
}

TEST_F(Commands, SortingByADatePutsRecordsWithoutADateFirstAndOneDayIsOneValue) {
  open(people({{u"late", day(2024, 5, 1, 18), 1},
               {u"early", day(2020, 1, 1), 2},
               {u"none", {}, 3},
               {u"morning", day(2024, 5, 1, 6), 4}}));
  sortBy(1);
  // "late" and "morning" are equal: the quicksort's steps put morning first.
  EXPECT_EQ(records(), (std::vector<std::string>{"none/3", "early/2", "morning/4", "late/1"}));
  EXPECT_EQ(check(), "sound");
}

// The sort's work starts with the wait cursor shown at once: the dialog
// is gone from that screen, and the cursor goes with the work.
TEST_F(Commands, SortingShowsTheWaitCursorWithItsDialogClosedFirst) {
  open(people({{u"b", {}, 1}, {u"a", {}, 2}}));
  std::vector<std::string> busyScreens;
  platform::setBusyHandler([&] { busyScreens.push_back(platform::renderScreen().text()); });
  sortBy(0);
  platform::setBusyHandler(nullptr);
  ASSERT_EQ(busyScreens.size(), 1u);
  EXPECT_NE(busyScreens[0].find("Please wait"), std::string::npos) << busyScreens[0];
  EXPECT_EQ(busyScreens[0].find("Pick Column"), std::string::npos) << busyScreens[0];
  EXPECT_FALSE(platform::waitCursorShown());
  EXPECT_EQ(app.screen().find("Please wait"), std::string::npos);
  EXPECT_EQ(records(), (std::vector<std::string>{"a/2", "b/1"}));
}

TEST_F(Commands, ASortCancelledChangesNothingAndSaysNothing) {
  open(people({{u"b", {}, 1}, {u"a", {}, 2}}));
  const auto before = app.fileBytes("db");
  app.queueKey(Key::SoftRight);
  app.command(cmdSort);
  EXPECT_EQ(app.fileBytes("db"), before);
  EXPECT_TRUE(app.prompts().empty());
}

TEST_F(Commands, OneRecordSortsAndNoneIsNotOffered) {
  open(people({{u"only", {}, 1}}));
  sortBy(0);
  EXPECT_EQ(records(), (std::vector<std::string>{"only/1"}));
  EXPECT_EQ(apptest::readStoredHeader(app.fileBytes("db"), image).header.sortItem, 0u);
  App empty;
  (void)empty;
}

// The order a Sort works out stays beside the index until the file holds
// it: a Sort by City that fails on a City it cannot read leaves every key of
// the index on the names, where the next New looks for its place.
TEST_F(Commands, ASortThatFailsPartWayLeavesTheIndexOnTheSortColumn) {
  DatabaseImage database = people({{u"Ann", {}, 0}, {u"Bob", {}, 0}, {u"Cat", {}, 0}}, Name);
  database.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 4, u"City"));
  database.items[3].row = 3;
  const char16_t* cities[] = {u"Zurich", u"Oslo", u"Lima"};
  for (std::size_t i = 0; i < 3; ++i) database.records[i].values.push_back(tsqtest::textValue(4, cities[i]));
  image = database;
  auto bytes = encodeDatabase(image);
  // Cat's City gets a text count of 0, which no text has.
  const std::uint32_t dataBase = apptest::readStoredHeader(bytes, image).dataBase;
  const Position cat = apptest::recordChain(bytes, dataBase).at(2);
  for (const auto& entry : apptest::recordEntries(bytes, dataBase, cat))
    if (entry.fieldId == 4) bytes[dataBase + entry.position + fieldHeaderSize] = bytes[dataBase + entry.position + fieldHeaderSize + 1] = 0;
  tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
  ASSERT_TRUE(app.open("db"));
  // The structure check before the first change would refuse every change
  // to this file; what is tested is a record that cannot be read, as a
  // failing device shows it in a sound file, so the check is taken as passed.
  app.db().store.file.soundness = DataFile::Soundness::Sound;

  sortBy(3);  // City
  EXPECT_NE(app.lastPrompt().find("Error reading data"), std::string::npos) << app.lastPrompt();
  EXPECT_EQ(apptest::readStoredHeader(app.fileBytes("db"), image).header.sortItem, static_cast<std::uint32_t>(Name));
  const std::size_t prompts = app.prompts().size();
  app.command(cmdNew);
  app.setText(Name, u"Bz");
  app.command(cmdDone);
  EXPECT_EQ(app.prompts().size(), prompts) << app.lastPrompt();
  EXPECT_EQ(records(), (std::vector<std::string>{"Ann/0", "Bob/0", "Bz/0", "Cat/0"}));
}

// A read-only database is never written: Sort orders the list and the
// key search, in memory.
TEST_F(Commands, SortingAReadOnlyDatabaseOrdersWhatIsShownAndWritesNothing) {
  DatabaseImage database = people({{u"a", {}, 3}, {u"b", {}, 1}, {u"c", {}, 2}, {u"d", {}, 4}}, Name);
  database.header.readOnly = 1;
  open(database);
  const auto before = app.fileBytes("db");
  app.press(Key::Down);
  app.command(cmdDone);  // b
  app.command(cmdShowList);
  sortBy(2);  // Score
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  EXPECT_EQ(app.fileBytes("db"), before);
  // The list shows the sort column, b still selected.
  EXPECT_EQ(listedRows(app), (std::vector<std::u16string>{u"1", u"2", u"3", u"4"}));
  EXPECT_EQ(SendMessageW(app.db().ui.listBox, LB_GETCURSEL, 0, 0), 0);
  // Every row leads to its own record, and the search looks for a score.
  const std::vector<std::u16string> names = {u"b", u"c", u"a", u"d"};
  for (std::size_t row = 0; row < names.size(); ++row) {
    SendMessageW(app.db().ui.listBox, LB_SETCURSEL, row, 0);
    app.command(cmdDone);
    EXPECT_EQ(app.text(Name), names[row]) << row;
    app.command(cmdShowList);
  }
  app.command(cmdDone);
  app.queueKey(Key::Char, u'3');
  app.queueKey(Key::SoftLeft);
  app.command(cmdSearch);
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  EXPECT_EQ(app.text(Name), u"a");
  // Sorting back by name from the form, and leaving, write nothing either.
  app.queueKey(Key::Up);  // the list opens on Score
  app.queueKey(Key::Up);
  sortBy(0);
  app.command(cmdShowList);
  EXPECT_EQ(listedRows(app), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  app.press(Key::Back);
  EXPECT_EQ(app.fileBytes("db"), before);
}

TEST(CommandGuards, AnEmptyDatabaseAcceptsNewOnly) {
  App app;
  const DatabaseImage image = people({});
  app.writeDatabase("db", image);
  ASSERT_TRUE(app.open("db"));
  const auto before = app.fileBytes("db");
  for (std::uint16_t command : {cmdSort, cmdSearch, cmdDuplicate, cmdDeleteRecord}) app.command(command);
  EXPECT_EQ(app.fileBytes("db"), before);
  EXPECT_TRUE(app.prompts().empty());
  EXPECT_EQ(app.db().screen, Screen::FormView);
  app.command(cmdNew);
  EXPECT_EQ(app.db().screen, Screen::Editing);
}

// ---- New and Duplicate ---------------------------------------------------------------

TEST_F(Commands, NewOnAnEmptyDatabaseThenDoneStoresOneRecordWithoutEntries) {
  open(people({}));
  app.command(cmdNew);
  ASSERT_EQ(app.db().screen, Screen::Editing);
  app.command(cmdDone);
  EXPECT_EQ(records(), (std::vector<std::string>{"/0"}));
  const auto bytes = app.fileBytes("db");
  const auto dataBase = apptest::readStoredHeader(bytes, image).dataBase;
  EXPECT_TRUE(apptest::recordEntries(bytes, dataBase, apptest::recordChain(bytes, dataBase).at(0)).empty());
  EXPECT_EQ(app.db().store.current.currentEntry, 0);
  EXPECT_EQ(check(), "sound");
}

TEST_F(Commands, NewGoesToItsSortedPlaceOrToTheEndWithoutASortOrder) {
  for (std::uint32_t sort : {noItem, static_cast<std::uint32_t>(Name)}) {
    SCOPED_TRACE(sort);
    App fresh;
    const DatabaseImage database = people({{u"a", {}, 1}, {u"c", {}, 2}}, sort);
    fresh.writeDatabase("db", database);
    ASSERT_TRUE(fresh.open("db"));
    fresh.command(cmdNew);
    fresh.setText(Name, u"b");
    fresh.command(cmdDone);
    const auto rows = stored(fresh.fileBytes("db"), database);
    EXPECT_EQ(rows, sort == noItem ? (std::vector<std::string>{"a/1", "c/2", "b/0"})
                                   : (std::vector<std::string>{"a/1", "b/0", "c/2"}));
    EXPECT_EQ(apptest::tsqCheck(fresh.fileBytes("db")), "sound");
  }
}

TEST_F(Commands, DuplicateWritesEveryShownValueAnewAndLeavesTheOriginal) {
  DatabaseImage database = people({{u"Ann", day(1990, 2, 3), 7}});
  database.items.push_back(tsqtest::valueItem(ItemKind::CheckBox, ValueType::YesNo, 4, u"Paid"));
  database.items.push_back(tsqtest::valueItem(ItemKind::PickList, ValueType::Text, 5, u"Group"));
  database.items[3].row = 3;
  database.items[4].row = 4;
  database.items[4].choices = {u"Home", u"Work"};
  database.records[0].values.push_back(tsqtest::yesNoValue(4, true));
  database.records[0].values.push_back(tsqtest::textValue(5, u"Work"));
  open(database);
  app.command(cmdDone);
  const auto before = app.fileBytes("db");
  const std::uint32_t dataBase = apptest::readStoredHeader(before, image).dataBase;
  const Position original = apptest::recordChain(before, dataBase).at(0);
  const auto originalEntries = apptest::recordEntries(before, dataBase, original);
  ASSERT_EQ(originalEntries.size(), 5u);

  app.command(cmdDuplicate);
  ASSERT_EQ(app.db().screen, Screen::Editing);
  platform::clearFileFaults();
  app.command(cmdDone);
  // Five entries and a RecordHeader appended, the original unchanged.
  const auto after = app.fileBytes("db");
  const auto chain = apptest::recordChain(after, dataBase);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], original);
  const auto copy = apptest::recordEntries(after, dataBase, chain[1]);
  ASSERT_EQ(copy.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(copy[i].fieldId, originalEntries[i].fieldId);
    EXPECT_EQ(copy[i].payload, originalEntries[i].payload);
  }
  EXPECT_EQ(apptest::recordEntries(after, dataBase, original).size(), 5u);
  EXPECT_EQ(check(), "sound");
}

TEST_F(Commands, DuplicateThenCancelWritesNothingAndShowsTheFirstRecord) {
  open(people({{u"a", {}, 1}, {u"b", {}, 2}}));
  app.press(Key::Down);
  app.command(cmdDone);
  const auto before = app.fileBytes("db");
  app.command(cmdDuplicate);
  app.command(cmdCancel);
  EXPECT_EQ(app.fileBytes("db"), before);
  EXPECT_EQ(app.db().screen, Screen::FormView);
  EXPECT_EQ(app.text(Name), u"a");
}

// ---- Delete --------------------------------------------------------------------------

TEST_F(Commands, DeletingTheOnlyRecordLeavesNoRecordsAndTheEmptyForm) {
  open(people({{u"only", day(2000, 1, 1), 5}}));
  app.command(cmdDeleteRecord);  // on the ListView: through the FormView first
  EXPECT_NE(app.lastPrompt().find("permanently delete"), std::string::npos) << app.lastPrompt();
  EXPECT_EQ(app.db().screen, Screen::FormView);
  EXPECT_EQ(app.db().store.file.header.recordCount, 0u);
  EXPECT_TRUE(app.db().store.records.index.empty());
  EXPECT_EQ(app.db().store.current.currentEntry, -1);
  EXPECT_EQ(app.text(Name), u"");
  EXPECT_EQ(app.text(Score), u"0");
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(check(), "sound");
  // The room of the record and its entries is free again.
  EXPECT_NE(apptest::readStoredHeader(app.fileBytes("db"), image).header.freeList, noPosition);
}

TEST_F(Commands, ADeletedRecordMakesTheNextCurrentAndTheLastThePrevious) {
  struct Case {
    int row;
    std::u16string current;
  };
  for (const Case& c : {Case{1, u"c"}, Case{3, u"c"}, Case{0, u"b"}}) {
    App fresh;
    const DatabaseImage database = people({{u"a", {}, 1}, {u"b", {}, 2}, {u"c", {}, 3}, {u"d", {}, 4}});
    fresh.writeDatabase("db", database);
    ASSERT_TRUE(fresh.open("db"));
    for (int i = 0; i < c.row; ++i) fresh.press(Key::Down);
    fresh.command(cmdDeleteRecord);
    EXPECT_EQ(fresh.db().screen, Screen::ListView);
    EXPECT_EQ(fresh.text(Name), c.current) << c.row;
    EXPECT_EQ(listedRows(fresh).size(), 3u);
    // Every row still leads to its own record.
    for (LRESULT row = 0; row < 3; ++row) {
      SendMessageW(fresh.db().ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
      fresh.command(cmdDone);
      EXPECT_EQ(fresh.text(Name), listedRows(fresh).empty() ? u"" : listedRows(fresh)[static_cast<std::size_t>(row)]);
      fresh.command(cmdShowList);
    }
    EXPECT_EQ(apptest::tsqCheck(fresh.fileBytes("db")), "sound");
  }
}

TEST_F(Commands, ADeleteDeclinedChangesNothing) {
  open(people({{u"a", {}, 1}, {u"b", {}, 2}}));
  const auto before = app.fileBytes("db");
  app.queueKey(Key::SoftRight);  // Cancel
  app.command(cmdDeleteRecord);
  EXPECT_EQ(app.fileBytes("db"), before);
  EXPECT_EQ(listedRows(app).size(), 2u);
}

TEST_F(Commands, EntriesOfColumnsTheFormDoesNotShowGoWithTheRecord) {
  DatabaseImage database = people({{u"a", {}, 1}, {u"b", {}, 2}});
  database.records[0].values.push_back(tsqtest::integerValue(99, 42));  // on no item
  open(database);
  app.command(cmdDone);
  app.command(cmdDeleteRecord);
  EXPECT_EQ(records(), (std::vector<std::string>{"b/2"}));
  EXPECT_EQ(check(), "sound");
  // Deleting the other one too, the whole data area is free blocks again.
  app.command(cmdDeleteRecord);
  const auto bytes = app.fileBytes("db");
  const auto header = apptest::readStoredHeader(bytes, image);
  std::uint32_t free = 0;
  for (Position at = header.header.freeList; at != noPosition && free < 10000;)
    free += apptest::u32At(bytes, header.dataBase + at + 4), at = apptest::u32At(bytes, header.dataBase + at);
  EXPECT_EQ(free, bytes.size() - header.dataBase - dataHeaderSize);
}

}  // namespace

// ---- Record ids ----------------------------------------------------------------------

// Bits 0 to 30 of a record's flags are its id, which the desktop's tools
// match copies by: every write of the phone keeps them, and what the phone
// makes carries none.
TEST(RecordIds, EveryWriteOfThePhoneKeepsThemAndWhatItMakesHasNone) {
  struct Case {
    const char* operation;
    std::uint32_t sortItem;
    std::function<void(App&)> act;
    std::vector<std::string> expected;  // "name/id" in chain order, bits 0 to 30 of the flags
  };
  auto edit = [](int row, Item item, std::u16string text) {
    return [=](App& app) {
      for (int i = 0; i < row; ++i) app.press(Key::Down);
      app.press(Key::Action);
      app.command(cmdEdit);
      app.setText(item, text);
      app.command(cmdDone);
    };
  };
  const std::uint32_t byName = Name;
  const Case cases[] = {
      {"Edit", noItem, edit(1, Score, u"9"), {"a/11", "b/12", "c/13"}},
      {"a value emptied", noItem, edit(1, Name, u""), {"a/11", "/12", "c/13"}},
      {"re-key", byName, edit(0, Name, u"z"), {"b/12", "c/13", "z/11"}},
      {"Sort", noItem, [](App& app) {
         app.queueKey(Key::Down);
         app.queueKey(Key::Down);
         app.queueKey(Key::SoftLeft);  // by Score, which runs backwards
         app.command(cmdSort);
       }, {"c/13", "b/12", "a/11"}},
      {"Delete of a neighbour", noItem, [](App& app) {
         app.press(Key::Down);
         app.command(cmdDeleteRecord);
       }, {"a/11", "c/13"}},
      {"New", byName, [](App& app) {
         app.command(cmdNew);
         app.setText(Name, u"bb");
         app.command(cmdDone);
       }, {"a/11", "b/12", "bb/0", "c/13"}},
      {"Duplicate", noItem, [](App& app) {
         app.press(Key::Action);
         app.command(cmdDuplicate);
         app.command(cmdDone);
       }, {"a/11", "b/12", "c/13", "a/0"}},
      {"Undo of a Delete", byName, [](App& app) {
         app.press(Key::Down);
         app.command(cmdDeleteRecord);
         app.command(cmdUndo);
       }, {"a/11", "b/12", "c/13"}},
      {"Undo of an Edit", noItem, [&](App& app) {
         edit(1, Score, u"9")(app);
         app.command(cmdUndo);
       }, {"a/11", "b/12", "c/13"}},
      {"Undo of a re-key", byName, [&](App& app) {
         edit(0, Name, u"z")(app);
         app.command(cmdUndo);
       }, {"a/11", "b/12", "c/13"}},
      {"Undo of an Edit across a Sort", noItem, [&](App& app) {
         edit(1, Score, u"9")(app);
         app.queueKey(Key::Down);
         app.queueKey(Key::Down);
         app.queueKey(Key::SoftLeft);  // by Score: c, a, b
         app.command(cmdSort);
         app.command(cmdUndo);  // b back to 2, to its place in that order
         app.queueKey(Key::SoftLeft);  // by Score again (the list opens on it)
         app.command(cmdSort);
       }, {"c/13", "b/12", "a/11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    App app;
    DatabaseImage database = people({{u"a", {}, 3}, {u"b", {}, 2}, {u"c", {}, 1}}, c.sortItem);
    // One header as the phone wrote it, with bit 31 set.
    database.records[0].flags = 11u | 0x80000000u;
    database.records[1].flags = 12;
    database.records[2].flags = 13;
    app.writeDatabase("db", database);
    ASSERT_TRUE(app.open("db"));
    c.act(app);
    const auto bytes = app.fileBytes("db");
    const std::uint32_t dataBase = apptest::readStoredHeader(bytes, database).dataBase;
    const std::vector<std::string> names = stored(bytes, database);
    const std::vector<Position> chain = apptest::recordChain(bytes, dataBase);
    ASSERT_EQ(names.size(), chain.size());
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const std::uint32_t flags = apptest::u32At(bytes, dataBase + chain[i] + 8);
      ids.push_back(names[i].substr(0, names[i].find('/')) + "/" + std::to_string(flags & 0x7FFFFFFFu));
    }
    EXPECT_EQ(ids, c.expected);
    EXPECT_EQ(apptest::tsqCheck(bytes), "sound");
  }
}
