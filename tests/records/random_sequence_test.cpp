// A long, seeded run of the editing commands as a user would mix them (New,
// Edit, Duplicate, Delete, Sort by either column), each acting on the
// record the step before left on the form or on a row opened from the list,
// checked after every step against a plain model of the records: the file
// stays sound, holds exactly the model's records, in the order of the
// current sort column, and opens again in a fresh program. Then every
// operation that leaves a record current (Sort, New, Duplicate, Delete, a
// SearchButton, a Search), followed in the same open database by each
// operation on that record and on another one, as a table of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/emulator.h"
#include "resources/ids.h"
#include "records/open.h"
#include "records/store.h"
#include "storage/journal.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

using apptest::App;
using platform::Key;

namespace {

enum Item { Name, Score, Low };

struct Row {
  std::string name;
  std::int32_t score = 0;
  bool operator==(const Row&) const = default;
  auto operator<=>(const Row&) const = default;
};

DatabaseImage layout() {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 2, u"Score"));
  image.items[Score].row = 1;
  // A SearchButton: the records scoring below 3.
  ItemImage low;
  low.kind = static_cast<std::uint8_t>(ItemKind::SearchButton);
  low.caption = u"Low";
  SearchCriterion below;
  below.item = Score;
  below.op = op::less;
  below.value = tsqtest::integerValue(2, 3);
  low.criteria.push_back(below);
  low.row = 2;
  image.items.push_back(low);
  image.sortItem = Name;
  return image;
}

// The file's records in chain order, read with the test's own reader.
std::vector<Row> stored(const std::vector<std::uint8_t>& bytes, const DatabaseImage& image) {
  const std::uint32_t dataBase = apptest::readStoredHeader(bytes, image).dataBase;
  std::vector<Row> rows;
  for (Position record : apptest::recordChain(bytes, dataBase)) {
    Row row;
    for (const auto& entry : apptest::recordEntries(bytes, dataBase, record)) {
      if (entry.fieldId == 1)
        for (std::size_t i = 2; i + 1 < entry.payload.size(); i += 2)
          if (entry.payload[i] != 0) row.name += static_cast<char>(entry.payload[i]);
      if (entry.fieldId == 2 && entry.payload.size() == 4) std::memcpy(&row.score, entry.payload.data(), 4);
    }
    rows.push_back(row);
    if (rows.size() > 1000) break;  // a chain gone round in circles
  }
  return rows;
}

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class RandomSequence : public ::testing::Test {
 protected:
  // The record on the FormView, as the form shows it.
  Row shown() {
    Row row{narrow(app.text(Name)), 0};
    const std::string score = narrow(app.text(Score));
    if (!score.empty()) row.score = std::stoi(score);
    return row;
  }

  // Opens the record at `row` of the ListView on the FormView.
  void openRow(std::size_t row) {
    if (app.db().screen == Screen::FormView) app.press(Key::Back);
    ASSERT_EQ(app.db().screen, Screen::ListView);
    for (std::size_t i = 0; i < row; ++i) app.press(Key::Down);
    app.command(cmdDone);
    ASSERT_EQ(app.db().screen, Screen::FormView);
  }

  // The form shows a stored record, the one the last step left current.
  bool onStoredRecord() {
    return app.db().screen == Screen::FormView && app.db().store.current.currentRecord != noPosition &&
           !model.empty();
  }

  // Opens a listed record other than the current one (the first listed
  // one when none is current).
  void openAnother() {
    if (app.db().screen == Screen::FormView) app.press(Key::Back);
    ASSERT_EQ(app.db().screen, Screen::ListView);
    const LRESULT rows = SendMessageW(app.db().ui.listBox, LB_GETCOUNT, 0, 0);
    const LRESULT selected = SendMessageW(app.db().ui.listBox, LB_GETCURSEL, 0, 0);
    ASSERT_GE(rows, 2) << "no other record is listed";
    SendMessageW(app.db().ui.listBox, LB_SETCURSEL, selected == 0 ? 1 : 0, 0);
    app.command(cmdDone);
    ASSERT_EQ(app.db().screen, Screen::FormView);
  }

  // Sort by the other column (the Pick Column list: Name, Score; it opens
  // on the current sort column).
  void sortByTheOtherColumn() {
    sortColumn = sortColumn == Name ? Score : Name;
    app.queueKey(sortColumn == Score ? Key::Down : Key::Up);
    app.queueKey(Key::SoftLeft);
    app.command(cmdSort);
  }

  void type(const Row& row) {
    app.setText(Name, widen(row.name));
    app.setText(Score, widen(std::to_string(row.score)));
  }

  void remove(const Row& row) {
    auto at = std::find(model.begin(), model.end(), row);
    ASSERT_NE(at, model.end()) << "the form showed a record the model does not hold: " << row.name;
    model.erase(at);
  }

  void checkFile(const std::string& step) {
    const auto bytes = app.fileBytes("db");
    ASSERT_EQ(apptest::tsqCheck(bytes), "sound") << step;
    std::vector<Row> rows = stored(bytes, image);
    ASSERT_EQ(apptest::readStoredHeader(bytes, image).header.recordCount, model.size()) << step;
    const bool byName = sortColumn == Name;
    ASSERT_TRUE(std::is_sorted(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      return byName ? a.name < b.name : a.score < b.score;
    })) << step;
    std::vector<Row> expected = model;
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(rows, expected) << step;
  }

  // As checkFile, and the chain in exactly the model's order: where no two
  // records share a key other than as copies of one another, the order by
  // the sort column is the only one.
  void checkOrder(const std::string& step) {
    ASSERT_NO_FATAL_FAILURE(checkFile(step));
    std::vector<Row> expected = model;
    std::stable_sort(expected.begin(), expected.end(), [&](const Row& a, const Row& b) {
      return sortColumn == Name ? a.name < b.name : a.score < b.score;
    });
    ASSERT_EQ(stored(app.fileBytes("db"), image), expected) << step;
  }

  // A copy of the file opens in the program's own reader with the model's
  // count (the running program holds the file itself).
  void checkReopens(const std::string& step) {
    tsqtest::TempFile copy(app.fileBytes("db"));
    Store store;
    ASSERT_EQ(openFile(store, copy.widePath().c_str(), nullptr, nullptr), err::ok) << step;
    ASSERT_EQ(loadIndex(store), err::ok) << step;
    ASSERT_EQ(store.file.header.recordCount, model.size()) << step;
    ASSERT_EQ(store.records.includedCount(), model.size()) << step;
    closeFile(store);
  }

  // The seeded run of steps, each checked.
  void runSteps();

  App app;
  DatabaseImage image = layout();
  std::vector<Row> model;
  int sortColumn = Name;
};

TEST_F(RandomSequence, EveryStepLeavesTheModelsRecordsInASoundSortedFile) { runSteps(); }

// The same with a change's memory budget of two sectors: every change of
// more than two sectors spills, and the Sort writes sectors again after
// they spilled.
TEST_F(RandomSequence, EveryStepOfChangesThatSpillLeavesTheModelsRecordsInASoundSortedFile) {
  struct Budget {
    std::uint32_t kept = pendingBudget();
    Budget() { setPendingBudget(2 * journal::sectorSize); }
    ~Budget() { setPendingBudget(kept); }
  } budget;
  runSteps();
}

void RandomSequence::runSteps() {
  app.writeDatabase("db", image);
  ASSERT_TRUE(app.open("db"));
  std::mt19937 random(20261211);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  auto someRow = [&] {
    // Short names from three letters, so equal keys are common.
    Row row;
    for (std::uint32_t i = 0, length = 1 + pick(3); i < length; ++i) row.name += static_cast<char>('a' + pick(3));
    row.score = static_cast<std::int32_t>(pick(5));
    return row;
  };

  for (int step = 0; step < 400; ++step) {
    const std::size_t prompts = app.prompts().size();
    std::size_t expectedPrompts = prompts;
    // New twice as often as Delete, so the database grows as it is used.
    std::uint32_t action = model.empty() ? 0 : pick(7);
    if (action == 6) action = 0;
    // Half of the steps act on the record the step before left on the
    // form, whose header the program holds in memory; the others open a
    // row of the list, which reads it from the file.
    const bool onCurrent = onStoredRecord() && pick(2) == 0;
    auto openRecord = [&] {
      if (!onCurrent) openRow(pick(static_cast<std::uint32_t>(model.size())));
    };
    std::string what = onCurrent ? "current: " : "";
    if (action == 0) {  // New
      const Row row = someRow();
      app.command(cmdNew);
      ASSERT_EQ(app.db().screen, Screen::Editing) << step;
      type(row);
      app.command(cmdDone);
      model.push_back(row);
      what += "new " + row.name;
    } else if (action == 1 || action == 2) {  // Edit
      ASSERT_NO_FATAL_FAILURE(openRecord());
      const Row before = shown();
      ASSERT_NO_FATAL_FAILURE(remove(before));
      const Row after = someRow();
      app.command(cmdEdit);
      type(after);
      app.command(cmdDone);
      model.push_back(after);
      what += "edit " + before.name + " to " + after.name;
    } else if (action == 3) {  // Duplicate
      ASSERT_NO_FATAL_FAILURE(openRecord());
      const Row copy = shown();
      app.command(cmdDuplicate);
      app.command(cmdDone);
      model.push_back(copy);
      what += "duplicate " + copy.name;
    } else if (action == 4) {  // Delete
      ASSERT_NO_FATAL_FAILURE(openRecord());
      const Row gone = shown();
      app.command(cmdDeleteRecord);
      expectedPrompts = prompts + 1;  // the confirmation, answered OK
      ASSERT_NO_FATAL_FAILURE(remove(gone));
      what += "delete " + gone.name;
    } else {  // Sort by the other column, from the form of a record
      ASSERT_NO_FATAL_FAILURE(openRecord());
      sortByTheOtherColumn();
      what += sortColumn == Name ? "sort by name" : "sort by score";
    }
    ASSERT_EQ(app.prompts().size(), expectedPrompts) << "step " << step << " (" << what << "): " << app.lastPrompt();
    ASSERT_NO_FATAL_FAILURE(checkFile("step " + std::to_string(step) + " (" + what + ")"));
    if (step % 25 == 24) {
      ASSERT_NO_FATAL_FAILURE(checkReopens("step " + std::to_string(step)));
    }
  }
}

// ---- One operation, then another in the same open database -----------------------------

enum class First { Sort, New, Duplicate, Delete, SearchButton, Search };
enum class Then { Edit, Delete, Duplicate, Sort };
enum class Target { Same, Another };

std::string nameOf(First first) {
  switch (first) {
    case First::Sort: return "sort";
    case First::New: return "new";
    case First::Duplicate: return "duplicate";
    case First::Delete: return "delete";
    case First::SearchButton: return "search button";
    case First::Search: return "search";
  }
  return "?";
}
std::string nameOf(Then then) {
  switch (then) {
    case Then::Edit: return "edit";
    case Then::Delete: return "delete";
    case Then::Duplicate: return "duplicate";
    case Then::Sort: return "sort";
  }
  return "?";
}

// Every key distinct, so that the order by either column is the only one:
// the SearchButton includes cat and eve.
const std::vector<Row> fiveRecords = {{"ann", 5}, {"bob", 3}, {"cat", 1}, {"dan", 4}, {"eve", 2}};

DatabaseImage withRecords(const std::vector<Row>& rows) {
  DatabaseImage image = layout();
  for (const Row& row : rows) {
    RecordImage record;
    record.values.push_back(tsqtest::textValue(1, widen(row.name)));
    record.values.push_back(tsqtest::integerValue(2, row.score));
    image.records.push_back(record);
  }
  return image;
}

using Case = std::tuple<First, Then, Target>;

class OneOperationThenAnother : public RandomSequence, public ::testing::WithParamInterface<Case> {
 protected:
  void start() {
    image = withRecords(fiveRecords);
    model = fiveRecords;
    app.writeDatabase("db", image);
    ASSERT_TRUE(app.open("db"));
    ASSERT_NO_FATAL_FAILURE(openRow(1));  // bob's form
    ASSERT_EQ(shown(), (Row{"bob", 3}));
  }

  // The operations leave the records with keys no other record has; only
  // Duplicate makes two alike, and those are copies of one another.
  Row fresh() {
    ++made;
    return Row{"m" + std::to_string(made), 10 + made};
  }

  void first(First operation) {
    switch (operation) {
      case First::Sort:
        sortByTheOtherColumn();
        break;
      case First::New: {
        const Row row = fresh();
        app.command(cmdNew);
        type(row);
        app.command(cmdDone);
        model.push_back(row);
        break;
      }
      case First::Duplicate:
        model.push_back(shown());
        app.command(cmdDuplicate);
        app.command(cmdDone);
        break;
      case First::Delete:
        ASSERT_NO_FATAL_FAILURE(remove(shown()));
        app.command(cmdDeleteRecord);
        break;
      case First::SearchButton:
        SetFocus(app.control(Low));
        app.press(Key::Action);
        ASSERT_EQ(app.db().store.records.includedCount(), 2u);
        break;
      case First::Search:
        app.queueKey(Key::Char, u'd');
        app.queueKey(Key::SoftLeft);
        app.command(cmdSearch);
        ASSERT_EQ(shown(), (Row{"dan", 4}));
        break;
    }
  }

  void then(Then operation) {
    switch (operation) {
      case Then::Edit: {
        const Row before = shown();
        ASSERT_NO_FATAL_FAILURE(remove(before));
        const Row after = fresh();
        app.command(cmdEdit);
        type(after);
        app.command(cmdDone);
        model.push_back(after);
        break;
      }
      case Then::Delete:
        ASSERT_NO_FATAL_FAILURE(remove(shown()));
        app.command(cmdDeleteRecord);
        break;
      case Then::Duplicate:
        model.push_back(shown());
        app.command(cmdDuplicate);
        app.command(cmdDone);
        break;
      case Then::Sort:
        sortByTheOtherColumn();
        break;
    }
  }

  int made = 0;
};

TEST_P(OneOperationThenAnother, KeepsEveryRecordInTheFileInTheModelsOrder) {
  const auto [one, two, target] = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  const std::size_t prompts = app.prompts().size();
  const std::size_t confirmations = (one == First::Delete ? 1 : 0) + (two == Then::Delete ? 1 : 0);

  ASSERT_NO_FATAL_FAILURE(first(one));
  ASSERT_NO_FATAL_FAILURE(checkOrder(nameOf(one)));
  ASSERT_TRUE(onStoredRecord());
  if (target == Target::Another) {
    ASSERT_NO_FATAL_FAILURE(openAnother());
  }
  ASSERT_NO_FATAL_FAILURE(then(two));
  ASSERT_NO_FATAL_FAILURE(checkOrder(nameOf(one) + ", then " + nameOf(two)));
  // What the program holds in memory goes on agreeing with the file: an
  // edit of the record now current keeps every record too.
  if (onStoredRecord()) {
    ASSERT_NO_FATAL_FAILURE(then(Then::Edit));
    ASSERT_NO_FATAL_FAILURE(checkOrder(nameOf(one) + ", then " + nameOf(two) + ", then an edit"));
  }
  EXPECT_EQ(app.prompts().size(), prompts + confirmations) << app.lastPrompt();
  ASSERT_NO_FATAL_FAILURE(checkReopens("reopening"));
}

INSTANTIATE_TEST_SUITE_P(
    EachFollowedByEach, OneOperationThenAnother,
    ::testing::Combine(::testing::Values(First::Sort, First::New, First::Duplicate, First::Delete,
                                         First::SearchButton, First::Search),
                       ::testing::Values(Then::Edit, Then::Delete, Then::Duplicate, Then::Sort),
                       ::testing::Values(Target::Same, Target::Another)),
    [](const ::testing::TestParamInfo<Case>& param) {
      std::string name = nameOf(std::get<0>(param.param)) + "_then_" + nameOf(std::get<1>(param.param)) +
                         (std::get<2>(param.param) == Target::Same ? "_same" : "_another");
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
