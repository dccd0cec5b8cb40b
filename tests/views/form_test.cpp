// The form as the user edits it, in the whole program on an emulated phone:
// what a save keeps, where the caret and the focus stand, what a pick list
// shows, and a record that could not be loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "platform/phone.h"
#include "resources/ids.h"
#include "storage/data_cache.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

using apptest::App;
using platform::Key;

namespace {

enum Item { Name, Qty, Amount, Ratio, Shelf };

struct Row {
  std::u16string name;
  std::int32_t qty = 0;
  double amount = 0.0;
  double ratio = 0.0;
  std::u16string shelf;  // empty: no value
};

// Name, Qty, Amount (money), Ratio (a Number) and Shelf (a pick list of A,
// B and C), sorted by Name.
DatabaseImage goods(const std::vector<Row>& rows) {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 2, u"Qty"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Currency, 3, u"Amount"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Number, 4, u"Ratio"));
  image.items.push_back(tsqtest::valueItem(ItemKind::PickList, ValueType::Text, 5, u"Shelf"));
  image.items[Shelf].choices = {u"A", u"B", u"C"};
  for (std::size_t i = 0; i < image.items.size(); ++i) image.items[i].row = static_cast<std::int32_t>(i);
  image.sortItem = Name;
  for (const Row& r : rows) {
    RecordImage record;
    record.values.push_back(tsqtest::textValue(1, r.name));
    if (r.qty != 0) record.values.push_back(tsqtest::integerValue(2, r.qty));
    if (r.amount != 0.0) record.values.push_back(tsqtest::numberValue(3, r.amount, ValueType::Currency));
    if (r.ratio != 0.0) record.values.push_back(tsqtest::numberValue(4, r.ratio));
    if (!r.shelf.empty()) record.values.push_back(tsqtest::textValue(5, r.shelf));
    image.records.push_back(record);
  }
  return image;
}

class Form : public ::testing::Test {
 protected:
  void open(const DatabaseImage& database) {
    image = database;
    app.writeDatabase("db", image);
    ASSERT_TRUE(app.open("db"));
  }
  void open(const std::vector<std::uint8_t>& bytes) {
    tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
    ASSERT_TRUE(app.open("db"));
  }
  std::uint32_t dataBase(const std::vector<std::uint8_t>& bytes) {
    return apptest::readStoredHeader(bytes, image).dataBase;
  }
  // The stored entries of the record at chain position `record`.
  std::vector<apptest::StoredEntry> entries(std::size_t record) {
    const auto bytes = app.fileBytes("db");
    const auto chain = apptest::recordChain(bytes, dataBase(bytes));
    if (record >= chain.size()) return {};
    return apptest::recordEntries(bytes, dataBase(bytes), chain[record]);
  }
  // The payload of field fieldId in the record at chain position record.
  std::vector<std::uint8_t> payload(std::size_t record, std::uint16_t fieldId) {
    for (const auto& entry : entries(record))
      if (entry.fieldId == fieldId) return entry.payload;
    return {};
  }
  double number(std::size_t record, std::uint16_t fieldId) {
    const auto bytes = payload(record, fieldId);
    double value = 0.0;
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  std::int32_t integer(std::size_t record, std::uint16_t fieldId) {
    const auto bytes = payload(record, fieldId);
    std::int32_t value = 0;
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  std::u16string text(std::size_t record, std::uint16_t fieldId) {
    const auto bytes = payload(record, fieldId);
    std::u16string value;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      if (char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)); c != 0) value += c;
    return value;
  }
  std::u16string pickShown() {
    const HWND list = app.control(Shelf);
    const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (row == LB_ERR) return u"(none)";
    WCHAR shown[64] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(shown));
    return shown;
  }

  App app;
  DatabaseImage image;
};

// ---- The layout as read ------------------------------------------------------------

// An item of width -1 reaches the right edge of the form: the control takes
// the room the form has, and the layout keeps saying -1, so that what the
// store holds of the file stays what the file holds.
TEST_F(Form, AnItemReachingTheEdgeLeavesTheLayoutAsRead) {
  DatabaseImage database = goods({{u"bolt", 3, 0.0, 0.0, u""}});
  database.items[Name].left = 10;
  database.items[Name].width = -1;
  database.items[Qty].width = 40;
  open(database);
  const Database& db = app.db();
  EXPECT_EQ(db.store.layout.items[Name].width, -1);
  EXPECT_EQ(db.store.layout.items[Qty].width, 40);
  for (Item item : {Name, Qty}) {
    SCOPED_TRACE(item);
    RECT shown{};
    ASSERT_TRUE(GetWindowRect(app.control(item), &shown));
    EXPECT_GT(db.ui.items[item].width, 0);
    EXPECT_EQ(shown.right - shown.left, db.ui.items[item].width);
  }
}

// ---- What a save keeps -------------------------------------------------------------

// A value is rewritten only when the user changed its text: the text form
// of money has two decimals and that of a Number six, fewer than many
// stored values hold.
TEST_F(Form, ValuesWhoseTextTheUserLeftAloneKeepWhatIsStored) {
  const std::vector<Row> rows = {{u"Hotel", 2, 0.125, 1e-7, u"A"}, {u"Train ticket", 1, 56.16, 1.23456789, u"B"}};
  open(goods(rows));
  const auto before = app.fileBytes("db");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    SendMessageW(app.db().ui.listBox, LB_SETCURSEL, r, 0);
    app.command(cmdEdit);
    // The same length in other letters: rewritten where it stands.
    const std::u16string renamed = static_cast<char16_t>(rows[r].name[0] + 32) + rows[r].name.substr(1);
    app.setText(Name, renamed);
    app.command(cmdDone);
    EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
    EXPECT_EQ(text(r, 1), renamed);
    EXPECT_EQ(integer(r, 2), rows[r].qty);
    EXPECT_EQ(number(r, 3), rows[r].amount);
    EXPECT_EQ(number(r, 4), rows[r].ratio);
    app.command(cmdShowList);
  }
  // Nothing else changed in the file.
  const auto after = app.fileBytes("db");
  ASSERT_EQ(after.size(), before.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  EXPECT_EQ(changed, 4u);  // a letter of each name, and the mark a commit sets in each RecordHeader
  EXPECT_EQ(apptest::tsqCheck(after), "sound");
}

// A number typed is the double nearest to its text, as a definition or an
// import stores it.
TEST_F(Form, ATypedNumberIsStoredAsTheValueItsTextNames) {
  open(goods({{u"Train ticket", 1, 12.5, 2.0, u""}}));
  app.command(cmdEdit);
  app.setText(Amount, u"56.16");
  app.setText(Ratio, u"0.3");
  app.command(cmdDone);
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  EXPECT_EQ(number(0, 3), 56.16);
  EXPECT_EQ(number(0, 4), 0.3);
}

// ---- Caret and focus -------------------------------------------------------------

// Edit from a field that already has the focus selects its text, as entering
// it from another control does: what is typed replaces the value.
TEST_F(Form, EditOnAFocusedFieldSelectsItsTextSoTypingReplacesIt) {
  for (const bool fromList : {false, true}) {
    SCOPED_TRACE(fromList ? "from the list" : "from the form");
    App fresh;
    fresh.writeDatabase("db", goods({{u"Pen", 1, 0.0, 0.0, u""}}));
    ASSERT_TRUE(fresh.open("db"));
    fresh.command(cmdDone);
    fresh.press(Key::Down);  // Qty, on the FormView
    ASSERT_EQ(GetFocus(), fresh.control(Qty));
    if (fromList) fresh.command(cmdShowList);
    fresh.command(cmdEdit);
    ASSERT_EQ(fresh.db().screen, Screen::Editing);
    ASSERT_EQ(GetFocus(), fresh.control(Qty));
    fresh.type(u"3");
    EXPECT_EQ(fresh.text(Qty), u"3");
    fresh.command(cmdDone);
    EXPECT_TRUE(fresh.prompts().empty()) << fresh.lastPrompt();
    EXPECT_EQ(fresh.db().store.current.value[Qty].payload.integer, 3);
  }
}

// A value that does not convert is where the user must go: the message,
// then the focus on that field with its text selected, the edit kept.
TEST_F(Form, ADataConversionErrorTakesTheFocusToTheFieldThatDidNotConvert) {
  struct Case {
    Item item;
    std::u16string typed;
  };
  for (const Case& c : {Case{Qty, u"1-2"}, Case{Amount, u"1.234"}, Case{Ratio, u"--"}}) {
    SCOPED_TRACE(c.item);
    App fresh;
    fresh.writeDatabase("db", goods({{u"Pen", 1, 2.5, 0.0, u"A"}}));
    ASSERT_TRUE(fresh.open("db"));
    const auto before = fresh.fileBytes("db");
    fresh.command(cmdEdit);
    fresh.setText(c.item, c.typed);
    SetFocus(fresh.control(Name));
    platform::runPending();
    fresh.command(cmdDone);
    ASSERT_EQ(fresh.prompts().size(), 1u);
    EXPECT_NE(fresh.lastPrompt().find("Data conversion error"), std::string::npos) << fresh.lastPrompt();
    EXPECT_EQ(fresh.db().screen, Screen::Editing);
    EXPECT_EQ(GetFocus(), fresh.control(c.item));
    EXPECT_EQ(fresh.db().ui.currentItem, c.item);
    EXPECT_EQ(fresh.text(c.item), c.typed);
    fresh.type(u"7");  // the text stood selected
    EXPECT_EQ(fresh.text(c.item), u"7");
    EXPECT_EQ(fresh.fileBytes("db"), before);
  }
}

// ---- Pick lists ------------------------------------------------------------------

// A stored text that is none of the choices is shown as it is, and stays in
// the file; a text equal to a choice but for its case shows that choice.
TEST_F(Form, APickListShowsAStoredTextThatIsNoneOfItsChoices) {
  open(goods({{u"Bolt", 1, 0.0, 0.0, u"Z"}, {u"Nut", 1, 0.0, 0.0, u"b"}, {u"Pin", 1, 0.0, 0.0, u""}}));
  app.command(cmdDone);
  EXPECT_EQ(pickShown(), u"Z");
  EXPECT_NE(app.screen().find("Z"), std::string::npos) << app.screen();
  app.command(cmdShowList);
  SendMessageW(app.db().ui.listBox, LB_SETCURSEL, 1, 0);
  app.command(cmdDone);
  EXPECT_EQ(pickShown(), u"B");
  EXPECT_EQ(SendMessageW(app.control(Shelf), LB_GETCOUNT, 0, 0), 3);  // Z is gone again
  app.command(cmdShowList);
  SendMessageW(app.db().ui.listBox, LB_SETCURSEL, 2, 0);
  app.command(cmdDone);
  EXPECT_EQ(pickShown(), u"A");  // no value: the first choice
  // An edit of another field keeps Z; so does a duplicate of the record.
  app.command(cmdShowList);
  SendMessageW(app.db().ui.listBox, LB_SETCURSEL, 0, 0);
  app.command(cmdEdit);
  EXPECT_EQ(pickShown(), u"Z");
  app.setText(Qty, u"4");
  app.command(cmdDone);
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  EXPECT_EQ(pickShown(), u"Z");
  EXPECT_EQ(text(0, 5), u"Z");
  EXPECT_EQ(integer(0, 2), 4);
  app.command(cmdDuplicate);
  app.setText(Name, u"Bolt 2");
  app.command(cmdDone);
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  EXPECT_EQ(text(1, 1), u"Bolt 2");
  EXPECT_EQ(text(1, 5), u"Z");
  EXPECT_EQ(apptest::tsqCheck(app.fileBytes("db")), "sound");
}

// ---- A record that could not be loaded ---------------------------------------------

// Ann, Bob and Cat, where Cat's name reads (the list shows it) but the
// entry after it lies outside the file.
std::vector<std::uint8_t> damagedCat(const DatabaseImage& image) {
  std::vector<std::uint8_t> bytes = encodeDatabase(image);
  const std::uint32_t dataBase = apptest::readStoredHeader(bytes, image).dataBase;
  const auto cat = apptest::recordEntries(bytes, dataBase, apptest::recordChain(bytes, dataBase).at(2));
  const std::uint32_t at = dataBase + cat.at(0).position;  // the name entry's next
  for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(0x7FFFFFF0u >> (8 * b));
  return bytes;
}

// Deleting Bob makes Cat current, which cannot be read: it cannot be edited
// either, and nothing typed is shown as saved.
TEST_F(Form, ARecordThatCouldNotBeLoadedCannotBeEdited) {
  image = goods({{u"Ann", 1, 0.0, 0.0, u"A"}, {u"Bob", 2, 0.0, 0.0, u"A"}, {u"Cat", 3, 0.0, 0.0, u"A"}});
  open(damagedCat(image));
  // The structure check before the first change would refuse every change
  // to this file; what is tested is a record that cannot be read, as a
  // failing device shows it in a sound file, so the check is taken as passed.
  app.db().store.file.soundness = DataFile::Soundness::Sound;
  SendMessageW(app.db().ui.listBox, LB_SETCURSEL, 1, 0);
  app.command(cmdDone);
  ASSERT_EQ(app.text(Name), u"Bob");
  app.command(cmdDeleteRecord);
  ASSERT_EQ(app.prompts().size(), 2u);  // the confirmation, then the failed read
  EXPECT_NE(app.lastPrompt().find("Error reading data"), std::string::npos) << app.lastPrompt();
  ASSERT_FALSE(app.db().store.current.loaded);
  const auto before = app.fileBytes("db");
  app.command(cmdEdit);
  ASSERT_EQ(app.prompts().size(), 3u);
  EXPECT_NE(app.lastPrompt().find("Error reading data"), std::string::npos) << app.lastPrompt();
  EXPECT_EQ(app.db().screen, Screen::FormView);
  app.type(u"s");
  app.command(cmdDone);
  app.command(cmdDuplicate);
  EXPECT_EQ(app.db().screen, Screen::FormView);
  EXPECT_NE(app.text(Name), u"s");
  EXPECT_EQ(app.fileBytes("db"), before);
  EXPECT_EQ(text(1, 1), u"Cat");
}

// An edit whose record could not be read again (Cancel failing) is not
// dropped without a word by Done: Done says so and Editing stays, and
// Cancel, once the record reads again, shows what is stored.
TEST_F(Form, DoneOnAnEditOfARecordThatCouldNotBeReadSaysSo) {
  open(goods({{u"Ann", 1, 0.0, 0.0, u"A"}, {u"Bob", 2, 0.0, 0.0, u"A"}}));
  app.command(cmdEdit);
  app.setText(Qty, u"9");
  clearCache(app.db().store.file.cache);
  platform::clearFileFaults();
  platform::failFileOperation(platform::FileOp::Read, 0);
  app.command(cmdCancel);
  platform::clearFileFaults();
  ASSERT_EQ(app.prompts().size(), 1u);
  ASSERT_EQ(app.db().screen, Screen::Editing);
  ASSERT_FALSE(app.db().store.current.loaded);
  const auto before = app.fileBytes("db");
  app.command(cmdDone);
  ASSERT_EQ(app.prompts().size(), 2u);
  EXPECT_NE(app.lastPrompt().find("Error reading data"), std::string::npos) << app.lastPrompt();
  EXPECT_EQ(app.db().screen, Screen::Editing);
  EXPECT_EQ(app.fileBytes("db"), before);
  app.command(cmdCancel);
  EXPECT_EQ(app.prompts().size(), 2u) << app.lastPrompt();
  EXPECT_EQ(app.db().screen, Screen::FormView);
  EXPECT_EQ(app.text(Qty), u"1");
}

}  // namespace
