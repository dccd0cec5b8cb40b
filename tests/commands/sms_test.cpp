// The SmsButton: what the "Send SMS" dialog offers, what the database
// remembers of it and when it writes, what lands in the phone's SMS outbox,
// and a failing device or SMS service.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "platform/text.h"
#include "resources/ids.h"
#include "tests/commands/answers.h"
#include "tests/commands/without_resource.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

namespace fs = std::filesystem;
using apptest::App;
using commandtest::Answers;
using commandtest::itemText;
using commandtest::shows;
using platform::Key;

namespace {

enum Item { Name, Mobile, Note, Button };
constexpr int numberBox = res::smsNumberId;
constexpr int messageBox = res::messageEditId;

struct Contact {
  std::u16string name, mobile, note;
};

// Builds a contacts database with Name, Mobile and Note text fields (ids 1 to 3) and an SMS button
// taking its number from the Mobile item and its message from the Note item. An empty mobile or
// note is left out of the record rather than stored as an empty value, so that field has no value.
// The default empty smsNumber and smsMessage give a database with nothing remembered, which the "a
// new database" case expects to offer two empty boxes.
DatabaseImage contacts(const std::vector<Contact>& rows, const std::u16string& smsNumber = u"",
                       const std::u16string& smsMessage = u"") {
  DatabaseImage image;
  // Mobile is built apart so that numericInput can be set on it before it is copied into items.
  ItemImage mobile = tsqtest::valueItem(ItemKind::Field, ValueType::Text, 2, u"Mobile");
  mobile.numericInput = 1;
  const ItemImage button = tsqtest::smsButton(u"SMS", Mobile, Note);
  image.items = {tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"), mobile,
                 tsqtest::valueItem(ItemKind::Field, ValueType::Text, 3, u"Note"), button};
  // Each item's row is set to its index, so the Item enumerators address the same items by row.
  for (int i = 0; i < 4; ++i) image.items[i].row = i;
  for (const Contact& c : rows) {
    RecordImage record;
    record.values.push_back(tsqtest::textValue(1, c.name));
    if (!c.mobile.empty()) record.values.push_back(tsqtest::textValue(2, c.mobile));
    if (!c.note.empty()) record.values.push_back(tsqtest::textValue(3, c.note));
    image.records.push_back(record);
  }
  image.smsNumber = smsNumber;
  image.smsMessage = smsMessage;
  return image;
}

// What a remembered text's entry holds: it must be a standalone Text entry.
std::u16string storedText(const std::vector<std::uint8_t>& file, std::uint32_t dataBase, Position position) {
  if (position == noPosition) return u"<none>";
  const std::size_t at = dataBase + position;
  // The entry header read below spans 10 bytes, so a position whose header would run past the file
  // gives "<outside>" instead of reading out of range.
  if (at + 10 > file.size()) return u"<outside>";
  // The first four bytes must hold noPosition and bytes 4 to 7 must match these exact values; any
  // other entry is reported by marker instead of being read as text.
  if (apptest::u32At(file, static_cast<std::uint32_t>(at)) != noPosition || file[at + 4] != 0 || file[at + 5] != 0 ||
      file[at + 6] != 32 || file[at + 7] != 0)
    return u"<not a standalone Text entry>";
  // The count is 16-bit little-endian, and the loop reads count minus one code units. For example,
  // a count of 9 yields 8 units, which is the length of "0700 999". The loop also stops at the end
  // of the file, so a cut entry returns shorter text.
  const std::size_t count = file[at + 8] | (file[at + 9] << 8);
  std::u16string text;
  for (std::size_t i = 0; i + 1 < count && at + 10 + 2 * i + 1 < file.size(); ++i)
    text += static_cast<char16_t>(file[at + 10 + 2 * i] | (file[at + 11 + 2 * i] << 8));
  return text;
}

// Sets the dialog's boxes (a null text leaves a box as offered).
Answers::Act typeIn(const char16_t* number, const char16_t* message) {
  // The pointers are captured by value, and the tests pass string literals, which last for the
  // whole run, so the act can run after typeIn returns.
  return [=](HWND dialog) {
    if (number != nullptr) SetDlgItemTextW(dialog, numberBox, number);
    if (message != nullptr) SetDlgItemTextW(dialog, messageBox, message);
  };
}

// Fixture with one App per test. image keeps the DatabaseImage that was written, because
// readStoredHeader needs it to parse the file in remembered() and header().
class Sms : public ::testing::Test {
 protected:
  // TESSRA_SMS_COMMAND is cleared before and after each test so the script set by the
  // sending-command test cannot reach any other test.
  void SetUp() override {
    ::unsetenv("TESSRA_SMS_COMMAND");
  }
  void TearDown() override { ::unsetenv("TESSRA_SMS_COMMAND"); }

  // Opens the database on the FormView of the record at row.
  void open(const DatabaseImage& database, int row = 0) {
    // The image is kept before writing so the helpers below parse the file with the same layout.
    image = database;
    app.writeDatabase("db", image);
    ASSERT_TRUE(app.open("db"));
    // Each Down moves the catalogue selection one record, then Action opens that record. The
    // assertion ensures the SMS button is on screen before a test clicks it.
    for (int i = 0; i < row; ++i) app.press(Key::Down);
    app.press(Key::Action);
    ASSERT_EQ(app.db().screen, Screen::FormView);
  }
  void pressButton() {
    // The click is sent straight to the button, and runPending runs what it started so the dialog
    // and its answers are done before any assertion.
    SendMessageW(app.control(Button), BM_CLICK, 0, 0);
    platform::runPending();
  }
  // The remembered texts as the file holds them.
  std::pair<std::u16string, std::u16string> remembered() {
    const auto bytes = app.fileBytes("db");
    const auto stored = apptest::readStoredHeader(bytes, image);
    return {storedText(bytes, stored.dataBase, stored.header.smsNumberValue),
            storedText(bytes, stored.dataBase, stored.header.smsMessageValue)};
  }
  DataHeader header() { return apptest::readStoredHeader(app.fileBytes("db"), image).header; }
  std::vector<std::string> outbox() const {
    std::vector<std::string> messages;
    std::error_code missing;
    // The error_code overload makes a missing outbox directory yield no entries instead of
    // throwing, so outbox() is empty when nothing was ever sent.
    for (const auto& entry : fs::directory_iterator(app.home() + "/device/sms/outbox", missing)) {
      const auto bytes = tsqtest::readFileBytes(entry.path().string());
      // Each message is kept as raw bytes; the test with é compares that character as its two
      // UTF-8 bytes.
      messages.emplace_back(bytes.begin(), bytes.end());
    }
    return messages;
  }
  // Returns "sound" for a consistent file, otherwise a description, which one test searches for a
  // phrase.
  std::string check() { return apptest::tsqCheck(app.fileBytes("db")); }

  App app;
  DatabaseImage image;
};

// ---- What the dialog offers ------------------------------------------------------

TEST(SmsOffer, TheItemsTextsOrWhatWasRememberedWhenTheRecordHasNone) {
  struct Case {
    const char* name;
    DatabaseImage image;
    std::u16string number, message;
  };
  // The record's own Mobile and Note win over remembered texts. Each empty field falls back on its
  // own, as "one of each" shows. With nothing anywhere, both boxes are empty. A 258-character
  // mobile is offered cut to 255.
  const Case cases[] = {
      {"the record's", contacts({{u"Ann", u"0700 111", u"Running late"}}, u"0700 999", u"Old news"), u"0700 111",
       u"Running late"},
      {"remembered", contacts({{u"Ann", u"", u""}}, u"0700 999", u"Old news"), u"0700 999", u"Old news"},
      {"one of each", contacts({{u"Ann", u"", u"Running late"}}, u"0700 999", u""), u"0700 999", u"Running late"},
      {"a new database", contacts({{u"Ann", u"", u""}}), u"", u""},
      {"cut to 255", contacts({{u"Ann", std::u16string(258, u'1'), u""}}), std::u16string(255, u'1'), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh App per case, so each case opens only its own file.
    App app;
    app.writeDatabase("db", c.image);
    ASSERT_TRUE(app.open("db"));
    // The database has one record, so a single Action opens its form.
    app.press(Key::Action);
    // Snapshot taken so the test can show that cancelling writes nothing.
    const auto before = app.fileBytes("db");
    std::u16string number, message;
    Answers answers;
    // The act reads both boxes as the dialog offers them, then SoftRight dismisses the dialog
    // without sending.
    answers.then(
        [&](HWND dialog) {
          number = itemText(dialog, numberBox);
          message = itemText(dialog, messageBox);
        },
        Key::SoftRight);
    SendMessageW(app.control(Button), BM_CLICK, 0, 0);
    platform::runPending();
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(message, c.message);
    // Cancelled: nothing stored, nothing sent, nothing said.
    EXPECT_TRUE(answers.allStepsTaken());
    // Exactly one screen means no message box followed the dismissed dialog.
    EXPECT_EQ(answers.screens().size(), 1u);
    EXPECT_TRUE(shows(answers.screens().at(0), "Send SMS")) << answers.screens().at(0);
    EXPECT_EQ(app.fileBytes("db"), before);
    // Not even the outbox directory was made.
    EXPECT_FALSE(fs::exists(app.home() + "/device/sms/outbox"));
  }
}

// Both boxes open with the caret after what they offer: typing goes on
// from the text instead of running into it.
TEST(SmsOffer, TypingIntoTheOfferedTextsGoesOnFromTheirEnd) {
  App app;
  app.writeDatabase("db", contacts({{u"Ann", u"0700 111", u"Running late"}}));
  ASSERT_TRUE(app.open("db"));
  app.press(Key::Action);
  std::u16string number, message;
  Answers answers;
  answers.then(
      [&](HWND dialog) {
        // One '9' is typed into each box. The expected "0700 1119" and "Running late9" show the
        // caret starting after the offered text.
        for (int box : {numberBox, messageBox}) SendMessageW(GetDlgItem(dialog, box), WM_CHAR, u'9', 0);
        number = itemText(dialog, numberBox);
        message = itemText(dialog, messageBox);
      },
      Key::SoftRight);
  SendMessageW(app.control(Button), BM_CLICK, 0, 0);
  platform::runPending();
  EXPECT_EQ(number, u"0700 1119");
  EXPECT_EQ(message, u"Running late9");
}

// A read-only database is never written: the message is sent, and what was
// typed is not remembered.
TEST_F(Sms, AReadOnlyDatabaseSendsAndRemembersNothing) {
  DatabaseImage database = contacts({{u"Ann", u"", u""}}, u"0700 999", u"On my way");
  // The header's readOnly flag is set before the file is written.
  database.header.readOnly = 1;
  open(database);
  const auto before = app.fileBytes("db");
  Answers answers;
  // Both boxes are replaced, then SoftLeft confirms and sends.
  answers.then(typeIn(u"0800 555", u"Running late"), Key::SoftLeft);
  pressButton();
  EXPECT_EQ(outbox(), (std::vector<std::string>{"To: 0800 555\nDate: 2026-01-15 10:30:00\n\nRunning late"}));
  EXPECT_TRUE(shows(answers.lastScreen(), "SMS message sent")) << answers.lastScreen();
  EXPECT_EQ(app.fileBytes("db"), before);
  // The next time offers what the file remembers.
  std::u16string number;
  answers.then([&](HWND dialog) { number = itemText(dialog, numberBox); }, Key::SoftRight);
  pressButton();
  // The file's "0700 999" is offered, not the typed "0800 555", because nothing was stored.
  EXPECT_EQ(number, u"0700 999");
  EXPECT_EQ(app.fileBytes("db"), before);
}

TEST_F(Sms, APendingEditIsSavedBeforeTheDialogOffersIt) {
  open(contacts({{u"Ann", u"0700 111", u""}}));
  app.command(cmdEdit);
  app.setText(Mobile, u"0700 222");
  // cmdDone ends the edit, so the dialog reads the Mobile value "0700 222" from the record.
  app.command(cmdDone);
  std::u16string offered;
  Answers answers;
  answers.then([&](HWND dialog) { offered = itemText(dialog, numberBox); }, Key::SoftRight);
  pressButton();
  EXPECT_EQ(offered, u"0700 222");
}

// ---- Sending and remembering -------------------------------------------------------

TEST_F(Sms, TheSentMessageIsInTheOutboxAndTheUserIsTold) {
  open(contacts({{u"Ann", u"0700 111", u"Running late"}}));
  Answers answers;
  // nullptr keeps the offered number "0700 111". é is typed to show that the outbox holds the text
  // as UTF-8.
  answers.then(typeIn(nullptr, u"Running late, sorry \u00e9"), Key::SoftLeft);
  pressButton();
  EXPECT_EQ(outbox(), (std::vector<std::string>{"To: 0700 111\nDate: 2026-01-15 10:30:00\n\nRunning late, sorry \xc3\xa9"}));
  EXPECT_TRUE(shows(answers.lastScreen(), "SMS message sent")) << answers.lastScreen();
  EXPECT_EQ(answers.unanswered(), 1);
}

TEST_F(Sms, ConfirmingWhatIsRememberedWritesNothing) {
  open(contacts({{u"Ann", u"", u""}}, u"0700 999", u"On my way"));
  const auto before = app.fileBytes("db");
  // Faults and counters are reset just before the click, so the write count covers only this send.
  platform::clearFileFaults();
  Answers answers;
  // SoftLeft alone confirms the remembered texts unchanged.
  answers.press(Key::SoftLeft);
  pressButton();
  // Texts equal to the remembered ones cause no write at all, yet the message still goes to the
  // outbox.
  EXPECT_EQ(platform::fileOperationCount(platform::FileOp::Write), 0);
  EXPECT_EQ(app.fileBytes("db"), before);
  EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(Sms, ANewNumberAndTextAreStoredAndSurviveReopening) {
  // Nothing is remembered yet, so confirming Ann's offered values stores both as the remembered
  // texts.
  open(contacts({{u"Ann", u"0700 111", u"Running late"}, {u"Bob", u"", u""}}));
  Answers answers;
  answers.press(Key::SoftLeft);
  pressButton();
  EXPECT_EQ(remembered(), std::make_pair(std::u16string(u"0700 111"), std::u16string(u"Running late")));
  EXPECT_EQ(check(), "sound");

  // Closed and opened again, Bob's empty fields offer what Ann's sent.
  app.press(Key::Back);
  app.press(Key::Back);
  ASSERT_EQ(app.db().screen, Screen::Catalogue);
  app.command(cmdOpen);
  app.press(Key::Down);
  app.press(Key::Action);
  // Bob has no Mobile or Note, so both boxes must fall back to what the file remembers.
  ASSERT_EQ(app.text(Name), u"Bob");
  std::u16string number, message;
  answers.then(
      [&](HWND dialog) {
        number = itemText(dialog, numberBox);
        message = itemText(dialog, messageBox);
      },
      Key::SoftRight);
  pressButton();
  EXPECT_EQ(number, u"0700 111");
  EXPECT_EQ(message, u"Running late");
}

TEST_F(Sms, AChangedNumberReplacesTheRememberedOneWhoseRoomIsGivenBack) {
  open(contacts({{u"Ann", u"", u""}}, u"0700 999", u"On my way"));
  // The header is captured to compare entry positions after the change.
  const DataHeader before = header();
  Answers answers;
  answers.then(typeIn(u"0800 555", nullptr), Key::SoftLeft);
  pressButton();
  EXPECT_EQ(remembered(), std::make_pair(std::u16string(u"0800 555"), std::u16string(u"On my way")));
  const DataHeader after = header();
  // The unchanged message keeps its entry.
  EXPECT_EQ(after.smsMessageValue, before.smsMessageValue);
  // The old number's entry is now the head of the free list; its position equals the new freeList.
  EXPECT_EQ(after.freeList, before.smsNumberValue);
  EXPECT_EQ(check(), "sound");
}

TEST_F(Sms, ClearingATextInTheDialogForgetsItAndGivesItsRoomBack) {
  open(contacts({{u"Ann", u"", u""}}, u"0700 999", u"On my way"));
  const DataHeader before = header();
  Answers answers;
  // An empty message box forgets the message: its position becomes noPosition, its entry heads the
  // free list, and an empty-bodied SMS is still sent.
  answers.then(typeIn(nullptr, u""), Key::SoftLeft);
  pressButton();
  EXPECT_EQ(remembered(), std::make_pair(std::u16string(u"0700 999"), std::u16string(u"<none>")));
  EXPECT_EQ(header().freeList, before.smsMessageValue);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"To: 0700 999\nDate: 2026-01-15 10:30:00\n\n"}));
  EXPECT_EQ(check(), "sound");

  // A cleared number is forgotten too, and no message goes to no one.
  answers.then(typeIn(u"", nullptr), Key::SoftLeft);
  pressButton();
  EXPECT_EQ(remembered().first, u"<none>");
  // The number's old entry now heads the free list, ahead of the message's entry freed above.
  EXPECT_EQ(header().freeList, before.smsNumberValue);
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_TRUE(shows(answers.lastScreen(), "Unable to send SMS message")) << answers.lastScreen();
  EXPECT_EQ(check(), "sound");
}

TEST_F(Sms, WhileEditingTheButtonSaysSoAndOpensNoDialog) {
  open(contacts({{u"Ann", u"0700 111", u""}}));
  app.command(cmdEdit);
  ASSERT_EQ(app.db().screen, Screen::Editing);
  Answers answers;
  pressButton();
  // Exactly one screen, the refusal, shows that no dialog was opened.
  ASSERT_EQ(answers.screens().size(), 1u);
  EXPECT_TRUE(shows(answers.lastScreen(), "This cannot be done while editing a record")) << answers.lastScreen();
  EXPECT_FALSE(shows(answers.lastScreen(), "Send SMS"));
  EXPECT_TRUE(outbox().empty());
}

// ---- The SMS service and the dialog refusing -------------------------------------

TEST_F(Sms, TheSendingCommandGetsNumberAndTextAndOnlyItsSuccessSends) {
  // The number has a plus and spaces, to show it reaches the command as one argument.
  open(contacts({{u"Ann", u"+44 7700 900123", u"See you at 8"}}));
  const std::string script = app.home() + "/send.sh";
  const std::string handed = app.home() + "/handed.txt";
  // The script writes its first and second arguments, joined by '|', to the handed file, then
  // exits with SMS_EXIT, or 0 when unset. The quoting keeps any spaces inside each argument.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > '" << handed << "'\nexit \"${SMS_EXIT:-0}\"\n";
  // owner_all gives the owner execute permission, so the script can be run.
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("TESSRA_SMS_COMMAND", script.c_str(), 1);

  ::setenv("SMS_EXIT", "3", 1);
  Answers answers;
  answers.press(Key::SoftLeft);
  pressButton();
  ::unsetenv("SMS_EXIT");
  EXPECT_TRUE(shows(answers.lastScreen(), "Unable to send SMS message")) << answers.lastScreen();
  EXPECT_FALSE(shows(answers.lastScreen(), "SMS message sent"));
  // A failed command leaves the outbox empty.
  EXPECT_TRUE(outbox().empty());
  const auto argumentBytes = tsqtest::readFileBytes(handed);
  // The number comes first and the message second.
  EXPECT_EQ(std::string(argumentBytes.begin(), argumentBytes.end()), "+44 7700 900123|See you at 8");

  // SMS_EXIT is now unset, so the script exits 0, and this time one message lands in the outbox.
  answers.press(Key::SoftLeft);
  pressButton();
  EXPECT_TRUE(shows(answers.lastScreen(), "SMS message sent")) << answers.lastScreen();
  EXPECT_EQ(outbox().size(), 1u);
}

// A dialog that cannot be set up (-1), or made at all, is no confirmation:
// a chargeable message must not go out unseen.
TEST_F(Sms, ADialogThatCannotBeSetUpOrMadeSendsAndStoresNothing) {
  open(contacts({{u"Ann", u"0700 111", u"Running late"}}));
  const auto before = app.fileBytes("db");
  Answers answers;
  // Each resource is taken away in turn. WithoutResource holds it away only within the inner
  // braces, so it is back before the next pass.
  for (unsigned omitted : {res::dialogBar, res::listDialog}) {
    SCOPED_TRACE(omitted);
    {
      commandtest::WithoutResource missing(omitted);
      pressButton();
    }
    // No screen at all: neither a dialog nor any message was shown.
    EXPECT_TRUE(answers.screens().empty()) << answers.lastScreen();
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(app.fileBytes("db"), before);
  }
}

// ---- A failing device, a hostile file -----------------------------------------------

// Every write of remembering a new number failing in turn (a longer one,
// which cannot take the old one's room): the file never names a released
// entry, a failed DataHeader write is reported and sends nothing, and
// anything else sends the message.
TEST(SmsWriteFaults, TheFileNeverNamesAReleasedEntryAndAFailedHeaderWriteIsReported) {
  const DatabaseImage image = contacts({{u"Ann", u"", u""}}, u"0700 999", u"On my way");
  bool reported = false;
  // Each pass makes a later write fail than the pass before. The loop ends on the first pass where
  // no fault fired, meaning skip has gone past every write the click makes.
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    App app;
    app.writeDatabase("db", image);
    ASSERT_TRUE(app.open("db"));
    app.press(Key::Action);
    Answers answers;
    answers.then(typeIn(u"0800 555 123", nullptr), Key::SoftLeft);
    platform::clearFileFaults();
    platform::failFileOperation(platform::FileOp::Write, skip);
    SendMessageW(app.control(Button), BM_CLICK, 0, 0);
    platform::runPending();
    // Read before clearFileFaults, which resets what fileFaultsFired reports.
    const bool fired = platform::fileFaultsFired() != 0;
    platform::clearFileFaults();

    const auto bytes = app.fileBytes("db");
    EXPECT_EQ(apptest::tsqCheck(bytes), "sound");
    const auto stored = apptest::readStoredHeader(bytes, image);
    const std::u16string number = storedText(bytes, stored.dataBase, stored.header.smsNumberValue);
    // Whichever write failed, the number is the old one, the new one or forgotten, never an
    // unreadable entry.
    EXPECT_TRUE(number == u"0700 999" || number == u"0800 555 123" || number == u"<none>") << platform::toUtf8(number);
    // Only the number changed, so the message entry must be untouched in every pass.
    EXPECT_EQ(storedText(bytes, stored.dataBase, stored.header.smsMessageValue), u"On my way");
    const bool sent = fs::exists(app.home() + "/device/sms/outbox") && !fs::is_empty(app.home() + "/device/sms/outbox");
    // A reported write error must come with nothing sent.
    if (shows(answers.lastScreen(), "Error writing data")) {
      reported = true;
      EXPECT_FALSE(sent);
    } else {
      // Sent, and said so; a fault that hit the journal once the file was
      // written is said after it.
      EXPECT_TRUE(shows(answers.lastScreen(), "SMS message sent") ||
                  shows(answers.lastScreen(), "could not be retired"))
          << answers.lastScreen();
      EXPECT_TRUE(sent);
    }
    // The next use reads what the file remembers (no "Internal error").
    std::u16string offered;
    answers.then([&](HWND dialog) { offered = itemText(dialog, numberBox); }, Key::SoftRight);
    SendMessageW(app.control(Button), BM_CLICK, 0, 0);
    platform::runPending();
    // An empty offer matches a pass where the number was left forgotten.
    EXPECT_TRUE(offered == u"0700 999" || offered == u"0800 555 123" || offered == u"") << platform::toUtf8(offered);
    // A pass with no fault is the full run: the new number must be stored, and the loop ends.
    if (!fired) {
      EXPECT_EQ(number, u"0800 555 123");
      break;
    }
    // The cap of 50 passes keeps the loop finite.
    ASSERT_LT(skip, 50);
  }
  // At least one pass must have hit the write that reports an error.
  EXPECT_TRUE(reported);
}

TEST(SmsHostileFile, RememberedTextsThatAreNoTextsAreRefused) {
  struct Case {
    const char* name;
    // Below 100, an offset from dataBase into the DataHeader. From 100, an offset into the
    // number's entry, so 106 patches the entry's byte 6.
    int field;         // byte offset in the DataHeader to patch, or in the entry (from 100)
    std::uint32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"an Integer entry", 106, 2, "Internal error"},
      {"inside the DataHeader", 20, 4, "Error reading data"},
      {"past the end", 20, 0x7FFFFF00, "Error reading data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DatabaseImage image = contacts({{u"Ann", u"", u""}}, u"0700 999");
    auto bytes = encodeDatabase(image);
    const auto stored = apptest::readStoredHeader(bytes, image);
    if (c.field >= 100)
      bytes[stored.dataBase + stored.header.smsNumberValue + (c.field - 100)] = static_cast<std::uint8_t>(c.value);
    else
      for (int i = 0; i < 4; ++i) bytes[stored.dataBase + c.field + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    App app;
    // The patched bytes are written straight to the file, bypassing writeDatabase, so nothing
    // re-encodes them.
    tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
    ASSERT_TRUE(app.open("db"));
    app.press(Key::Action);
    Answers answers;
    SendMessageW(app.control(Button), BM_CLICK, 0, 0);
    platform::runPending();
    // Only the error is shown; no dialog opens.
    ASSERT_EQ(answers.screens().size(), 1u);
    EXPECT_TRUE(shows(answers.lastScreen(), c.message)) << answers.lastScreen();
  }
}

// Both texts naming one entry: the two blocks overlap, so the file is
// shown but not changed. The SMS is still sent.
TEST_F(Sms, AnEntryBothTextsNameIsRefusedAndTheFileKeptAsItWas) {
  // Set directly because open() is not used, so the fixture's parsing helpers still have this
  // layout.
  image = contacts({{u"Ann", u"", u""}}, u"0700 999");
  auto bytes = encodeDatabase(image);
  const auto stored = apptest::readStoredHeader(bytes, image);
  // The number's position is copied into the header at offset 24, so both texts name one entry.
  for (int i = 0; i < 4; ++i)
    bytes[stored.dataBase + 24 + i] = static_cast<std::uint8_t>(stored.header.smsNumberValue >> (8 * i));
  tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
  ASSERT_TRUE(app.open("db"));
  app.press(Key::Action);
  Answers answers;
  answers.then(typeIn(u"0800 555", nullptr), Key::SoftLeft);
  pressButton();
  EXPECT_TRUE(std::any_of(answers.screens().begin(), answers.screens().end(),
                          [](const std::string& screen) { return shows(screen, "Error reading data"); }));
  // The typed number changed nothing in the file.
  EXPECT_EQ(app.fileBytes("db"), bytes);
  // The structure check itself names the overlap.
  EXPECT_NE(check().find("the remembered SMS message at position"), std::string::npos) << check();
}

// Both texts naming one entry and both changed by one OK: the entry is
// given back once. Twice would put it in the free list twice, a cycle the
// next record stored would run into.
TEST_F(Sms, AnEntryBothTextsNameIsGivenBackOnceWhenBothChangeAtOnce) {
  image = contacts({{u"Ann", u"", u""}}, u"0700 999");
  auto bytes = encodeDatabase(image);
  const auto stored = apptest::readStoredHeader(bytes, image);
  for (int i = 0; i < 4; ++i)
    bytes[stored.dataBase + 24 + i] = static_cast<std::uint8_t>(stored.header.smsNumberValue >> (8 * i));
  tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
  ASSERT_TRUE(app.open("db"));
  // The structure check refuses any change to this file (the texts overlap);
  // what is tested is the store's own guard behind it, so the check is
  // taken as passed.
  app.db().store.file.soundness = DataFile::Soundness::Sound;
  app.press(Key::Action);
  Answers answers;
  answers.then(typeIn(u"0800 555", u"On my way"), Key::SoftLeft);
  pressButton();
  // Both texts get new entries, and the shared entry is freed just once, becoming the free-list
  // head.
  EXPECT_EQ(remembered(), std::make_pair(std::u16string(u"0800 555"), std::u16string(u"On my way")));
  EXPECT_EQ(header().freeList, stored.header.smsNumberValue);
  EXPECT_EQ(check(), "sound");

  // The next records take the room given back, and every one is stored.
  const std::size_t screens = answers.screens().size();
  for (const char16_t* name : {u"Bob", u"Cat"}) {
    app.command(cmdNew);
    app.setText(Name, name);
    app.command(cmdDone);
  }
  EXPECT_EQ(answers.screens().size(), screens) << answers.lastScreen();
  // Ann, Bob and Cat are all stored.
  EXPECT_EQ(header().recordCount, 3u);
  EXPECT_EQ(check(), "sound");
}

}  // namespace

TEST_F(Sms, RememberingTheTextsKeepsEveryRecordsId) {
  DatabaseImage database = contacts({{u"Ann", u"0700 111", u"Running late"}, {u"Bob", u"", u""}});
  // Ids 21 and 22, with Bob's top bit also set.
  database.records[0].flags = 21;
  database.records[1].flags = 22u | 0x80000000u;
  open(database);
  Answers answers;
  answers.press(Key::SoftLeft);
  pressButton();
  ASSERT_EQ(remembered(), std::make_pair(std::u16string(u"0700 111"), std::u16string(u"Running late")));
  const auto bytes = app.fileBytes("db");
  const std::uint32_t dataBase = apptest::readStoredHeader(bytes, image).dataBase;
  std::vector<std::uint32_t> ids;
  // Record ids are read from each record in chain order, with the top bit dropped, so Bob's set
  // bit does not change the compared value. Storing the texts must leave both ids at 21 and 22.
  for (Position record : apptest::recordChain(bytes, dataBase))
    ids.push_back(apptest::u32At(bytes, dataBase + record + 8) & 0x7FFFFFFFu);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{21, 22}));
  EXPECT_EQ(check(), "sound");
}
