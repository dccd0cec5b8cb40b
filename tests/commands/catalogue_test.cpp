// The Catalogue: listing, opening with its failures, importing a file named
// on the command line, deleting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/text.h"
#include "resources/ids.h"
#include "storage/paths.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

using apptest::App;
using platform::Key;

namespace {

// Builds a database with one Text field (id 1, caption "Name") as item 0, which is also the sort
// item. It adds one record per key, in the order given, each holding only that field's text. For
// example, {u"first", u"second"} gives two records.
DatabaseImage names(std::initializer_list<const char16_t*> keys) {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.sortItem = 0;
  for (const char16_t* key : keys) {
    RecordImage record;
    record.values = {tsqtest::textValue(1, key)};
    image.records.push_back(record);
  }
  return image;
}

// Reads every row of the list box in display order, using LB_GETCOUNT and then LB_GETTEXT for each
// index. Callers check which screen is showing, because the same list box is used on the Catalogue
// and on the ListView.
std::vector<std::u16string> catalogueRows(App& app) {
  std::vector<std::u16string> rows;
  HWND list = app.db().ui.listBox;
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    WCHAR text[MAX_PATH] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    rows.emplace_back(text);
  }
  return rows;
}

// Four files are written, but only the three .tsq files are expected as rows, each without its
// last extension: "v1.2.tsq" shows as "v1.2", and "notes.txt" is left out. The first row ends up
// selected.
TEST(Catalogue, ListsTsqFilesByNameWithoutTheirLastExtension) {
  App app;
  app.writeDatabase("beta", names({u"b"}));
  app.writeDatabase("Alpha", names({u"a"}));
  app.writeDatabase("v1.2", names({u"c"}));
  tsqtest::writeFileBytes(app.home() + "/notes.txt", {1, 2, 3});
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.db().screen, Screen::Catalogue);
  EXPECT_EQ(catalogueRows(app), (std::vector<std::u16string>{u"Alpha", u"beta", u"v1.2"}));
  EXPECT_EQ(SendMessageW(app.db().ui.listBox, LB_GETCURSEL, 0, 0), 0);
}

// Down selects row 1 ("b"), and that database is opened. Back must then select row 1 again instead
// of falling back to row 0.
TEST(Catalogue, ReturningSelectsTheDatabaseThatWasOpen) {
  App app;
  app.writeDatabase("a", names({u"x"}));
  app.writeDatabase("b", names({u"y"}));
  ASSERT_TRUE(app.start());
  app.press(Key::Down);
  app.command(cmdOpen);
  ASSERT_EQ(app.db().screen, Screen::ListView);
  app.press(Key::Back);
  EXPECT_EQ(app.db().screen, Screen::Catalogue);
  EXPECT_EQ(SendMessageW(app.db().ui.listBox, LB_GETCURSEL, 0, 0), 1);
}

// A second record whose key cannot be read: opening succeeds, listing fails.
TEST(Catalogue, AListThatCannotBeFilledBringsTheCatalogueBackWhole) {
  App app;
  DatabaseImage image = names({u"first", u"second"});
  std::string path = app.writeDatabase("broken", image);
  app.writeDatabase("other", names({u"z"}));
  std::vector<std::uint8_t> bytes = tsqtest::readFileBytes(path);
  // The second record's key entry: its count (after the first record's
  // header and entry and the second header) is set beyond any text.
  auto stored = apptest::readStoredHeader(bytes, image);
  // recordChain finds the records through the stored header. The assertions check that this is the
  // second of two records and that it holds only its key entry, so the patched bytes fall on that
  // key.
  auto chain = apptest::recordChain(bytes, stored.dataBase);
  ASSERT_EQ(chain.size(), 2u);
  auto entries = apptest::recordEntries(bytes, stored.dataBase, chain[1]);
  ASSERT_EQ(entries.size(), 1u);
  // These two bytes overwrite the entry's count, while the header and the first record stay
  // intact. Opening can therefore succeed, and the failure only comes later, while the list is
  // filled.
  bytes[stored.dataBase + entries[0].position + 8] = 0x2C;
  bytes[stored.dataBase + entries[0].position + 9] = 0x01;
  tsqtest::writeFileBytes(path, bytes);

  ASSERT_TRUE(app.start());
  // "broken" is row 0 and is selected, so this opens the damaged database.
  app.command(cmdOpen);
  ASSERT_EQ(app.prompts().size(), 1u);
  EXPECT_NE(app.lastPrompt().find("Error reading data"), std::string::npos);
  EXPECT_EQ(app.db().screen, Screen::Catalogue);
  // The failed open must restore the Catalogue completely: both rows, the list box and the
  // catalogue bar visible, and no database left open.
  EXPECT_FALSE(app.db().isOpen);
  EXPECT_EQ(catalogueRows(app), (std::vector<std::u16string>{u"broken", u"other"}));
  EXPECT_TRUE(IsWindowVisible(app.db().ui.listBox));
  EXPECT_TRUE(IsWindowVisible(app.db().ui.catalogueBar));
  // The file is not held: it can be opened again.
  tsqtest::FileHandle again(path);
  EXPECT_NE(again.get(), INVALID_HANDLE_VALUE);
}

TEST(Catalogue, DeletingAfterConfirmationRemovesFileAndEntry) {
  App app;
  std::string a = app.writeDatabase("a", names({u"x"}));
  app.writeDatabase("b", names({u"y"}));
  // A journal left beside it, under its name or the one earlier versions
  // gave it, goes with it: it must never meet the next database of that name.
  tsqtest::writeFileBytes(app.home() + "/a.tsq-journal", {1, 2, 3});
  tsqtest::writeFileBytes(app.home() + "/a.tsj", {1, 2, 3});
  ASSERT_TRUE(app.start());
  // The delete acts on the selected row 0, which is "a".
  app.command(cmdDeleteDatabase);  // OK answers the question
  // Both journal names, the current one and the older one, must disappear along with the .tsq
  // file.
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(app.home() + "/a.tsq-journal"));
  EXPECT_FALSE(std::filesystem::exists(app.home() + "/a.tsj"));
  EXPECT_EQ(catalogueRows(app), (std::vector<std::u16string>{u"b"}));
  // After row 0 is deleted, "b" moves up to row 0 and becomes the selection.
  EXPECT_EQ(SendMessageW(app.db().ui.listBox, LB_GETCURSEL, 0, 0), 0);
}

TEST(Catalogue, DeclinedDeletionKeepsEverything) {
  App app;
  std::string a = app.writeDatabase("a", names({u"x"}));
  ASSERT_TRUE(app.start());
  // This key is queued before the command runs, so the confirmation question reads it as its
  // answer.
  app.queueKey(Key::SoftRight);  // Cancel
  app.command(cmdDeleteDatabase);
  // The declined question adds no message to prompts(), and nothing is deleted.
  EXPECT_TRUE(app.prompts().empty());
  EXPECT_TRUE(std::filesystem::exists(a));
  EXPECT_EQ(catalogueRows(app).size(), 1u);
}

TEST(Catalogue, AFileThatCannotBeDeletedKeepsItsEntry) {
  App app;
  std::string a = app.writeDatabase("a", names({u"x"}));
  ASSERT_TRUE(app.start());
  // The open handle makes the delete fail. The failure must show one write error and keep both the
  // file and its row.
  tsqtest::FileHandle held(a);  // another holder of the file
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  app.queueKey(Key::Action);  // OK to delete
  app.command(cmdDeleteDatabase);
  ASSERT_EQ(app.prompts().size(), 1u);
  EXPECT_NE(app.lastPrompt().find("Error writing data"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(a));
  EXPECT_EQ(catalogueRows(app).size(), 1u);
}

// answers are queued before start and used in order: the first key answers the overwrite question,
// the second answers "use existing". shownKey is nullptr in the case where start fails.
struct ImportCase {
  const char* name;
  bool targetExists;
  std::vector<Key> answers;  // to the overwrite question, then to "use existing"
  bool starts;
  const char16_t* shownKey;  // the key of the database shown, if it starts
};

class Import : public ::testing::TestWithParam<ImportCase> {};

TEST_P(Import, AskOnlyWhenTheNameIsTaken) {
  const ImportCase& c = GetParam();
  App app;
  std::string outside = tsqtest::uniqueTempPath();
  tsqtest::writeFileBytes(outside, encodeDatabase(names({u"incoming"})));
  // The target is the outside file's name inside the program folder. The overwrite question is
  // asked only when that target already exists.
  std::string target = app.home() + "/" + std::filesystem::path(outside).filename().string();
  if (c.targetExists) tsqtest::writeFileBytes(target, encodeDatabase(names({u"existing"})));
  for (Key key : c.answers) app.queueKey(key);
  // start is given the outside file's path as if it were named on the command line.
  EXPECT_EQ(app.start(platform::fromUtf8(outside)), c.starts);
  if (c.starts) {
    EXPECT_EQ(app.db().screen, Screen::ListView);
    WCHAR row[64] = {};
    SendMessageW(app.db().ui.listBox, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
    // Row 0 of the ListView tells which copy was opened: "incoming" when the outside file was
    // imported, and "existing" when the file already in the folder was kept.
    EXPECT_EQ(std::u16string(row), c.shownKey);
  }
  // None of the cases, not even Decline, leaves an error prompt; the questions alone decide the
  // outcome.
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  std::filesystem::remove(outside);
}

// NewName queues no keys because no question is asked. Overwrite accepts the first question.
// UseExisting refuses the overwrite and accepts using the existing file. Decline refuses both, so
// start returns false. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, Import,
    ::testing::Values(ImportCase{"NewName", false, {}, true, u"incoming"},
                      ImportCase{"Overwrite", true, {Key::SoftLeft}, true, u"incoming"},
                      ImportCase{"UseExisting", true, {Key::SoftRight, Key::SoftLeft}, true, u"existing"},
                      ImportCase{"Decline", true, {Key::SoftRight, Key::SoftRight}, false, nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

// No keys are queued, and exactly one prompt appears. This shows that a missing path produces the
// read error before any overwrite question could be asked.
TEST(Catalogue, AMissingFileOnTheCommandLineIsAReadErrorWithoutQuestions) {
  App app;
  EXPECT_FALSE(app.start(u"/nonexistent/folder/missing.tsq"));
  ASSERT_EQ(app.prompts().size(), 1u);
  EXPECT_NE(app.lastPrompt().find("Error reading data"), std::string::npos);
}

TEST(Catalogue, AFileAlreadyInTheProgramFolderIsOpenedInPlace) {
  App app;
  app.writeDatabase("here", names({u"kept"}));
  // The file's bytes are captured before opening so the test can prove the file was neither copied
  // over nor rewritten.
  auto before = app.fileBytes("here");
  ASSERT_TRUE(app.open("here"));
  EXPECT_TRUE(app.prompts().empty());
  EXPECT_EQ(app.fileBytes("here"), before);
  EXPECT_EQ(app.db().screen, Screen::ListView);
}

TEST(Catalogue, PathsBeyondTheirRoomAreRefused) {
  App app;
  ASSERT_TRUE(app.start());
  // 300 characters are expected not to fit in a room::filePath buffer, so databasePath must return
  // false instead of building a path.
  std::u16string longName(300, u'x');
  WCHAR path[room::filePath] = {};
  EXPECT_FALSE(databasePath(longName.c_str(), path));
}

}  // namespace

namespace {

// Two records; the second's value behind its key has a ValueType no
// reader knows, so that record cannot be shown.
std::string unreadableSecondRecord(App& app) {
  DatabaseImage image = names({u"first", u"second"});
  // The Integer field (id 2) gets a value only in the second record. That record therefore has two
  // entries, and entries.at(1) is that value.
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 2, u"Count"));
  image.records[1].values.push_back(tsqtest::integerValue(2, 7));
  std::string path = app.writeDatabase("shaky", image);
  std::vector<std::uint8_t> bytes = tsqtest::readFileBytes(path);
  auto stored = apptest::readStoredHeader(bytes, image);
  auto chain = apptest::recordChain(bytes, stored.dataBase);
  // at() throws if the chain or the entry list is shorter than expected, rather than patching
  // bytes at a wrong offset.
  auto entries = apptest::recordEntries(bytes, stored.dataBase, chain.at(1));
  bytes[stored.dataBase + entries.at(1).position + 6] = 3;  // no such ValueType
  tsqtest::writeFileBytes(path, bytes);
  return path;
}

// The selection moves onto the unreadable record, and Back must leave without loading it, so no
// prompt appears.
TEST(Catalogue, BackFromTheListNeverLoadsTheSelectedRecord) {
  App app;
  unreadableSecondRecord(app);
  ASSERT_TRUE(app.start());
  app.command(cmdOpen);
  ASSERT_EQ(app.db().screen, Screen::ListView);
  app.press(Key::Down);
  app.press(Key::Back);
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  EXPECT_EQ(app.db().screen, Screen::Catalogue);
}

TEST(Catalogue, ARecordThatCannotBeShownReportsAndTheListStays) {
  App app;
  unreadableSecondRecord(app);
  ASSERT_TRUE(app.start());
  app.command(cmdOpen);
  app.press(Key::Down);
  // Action tries to show the unreadable record. That attempt reports "Internal error", and the
  // list stays on screen.
  app.press(Key::Action);
  ASSERT_EQ(app.prompts().size(), 1u);
  EXPECT_NE(app.lastPrompt().find("Internal error"), std::string::npos);
  EXPECT_EQ(app.db().screen, Screen::ListView);
  // Closing from here closes without loading it again.
  SendMessageW(app.mainWindow(), WM_CLOSE, 0, 0);
  // Runs the work queued by WM_CLOSE. The prompt count must stay at 1, which proves the record was
  // not loaded again, and the main window must be destroyed.
  platform::runPending();
  EXPECT_EQ(app.prompts().size(), 1u);
  EXPECT_FALSE(IsWindow(app.mainWindow()));
}

}  // namespace

namespace {

// Positions and widths far outside any screen are shown off the screen,
// without any arithmetic overflowing on the way.
TEST(Catalogue, ExtremeLayoutPositionsOpen) {
  App app;
  DatabaseImage image = names({u"far"});
  // The first field sits near the largest int with a width of -1. The second field spans from near
  // the smallest int with the largest width and row, so sums of left and width would overflow if
  // computed plainly.
  image.items[0].left = 0x7FFFFFF0;
  image.items[0].width = -1;
  ItemImage wide = tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 2, u"Wide");
  wide.left = -0x7FFFFFFF;
  wide.width = 0x7FFFFFFF;
  wide.row = -0x7FFFFFFF;
  image.items.push_back(wide);
  app.writeDatabase("far", image);
  ASSERT_TRUE(app.start());
  app.command(cmdOpen);
  EXPECT_TRUE(app.prompts().empty()) << app.lastPrompt();
  EXPECT_EQ(app.db().screen, Screen::ListView);
  // Action enters the FormView, and Down then moves within it; both must get through layout
  // without leaving the FormView.
  app.press(Key::Action);
  app.press(Key::Down);
  EXPECT_EQ(app.db().screen, Screen::FormView);
}

}  // namespace
