// Files whose blocks overlap open and show their records, but the program
// changes none of them: the first change would hand a record's room out
// again or rewrite it as something else. Each change is refused with "Error
// reading data" and the file stays as it was, byte for byte; a sound file
// is changed as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "resources/ids.h"
#include "storage/bytes.h"
#include "storage/codec.h"
#include "storage/data_file.h"
#include "storage/primitives.h"
#include "storage/soundness.h"
#include "records/store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

using apptest::App;
using platform::Key;

namespace {

using Bytes = std::vector<std::uint8_t>;

enum Item { Name, Mobile, Button };

// Name sorts the records; the SmsButton sends to Mobile with Name as text.
DatabaseImage contacts() {
  DatabaseImage image;
  ItemImage mobile = tsqtest::valueItem(ItemKind::Field, ValueType::Text, 2, u"Mobile");
  mobile.numericInput = 1;
  const ItemImage button = tsqtest::smsButton(u"SMS", Mobile, Name);
  image.items = {tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"), mobile, button};
  for (int i = 0; i < 3; ++i) image.items[i].row = i;
  image.sortItem = Name;
  for (const char16_t* name : {u"Anna Karenina", u"Ben Gunn of Treasure Island", u"Cleo"}) {
    RecordImage record;
    record.values.push_back(tsqtest::textValue(1, name));
    record.values.push_back(tsqtest::textValue(2, u"0700 123"));
    image.records.push_back(record);
  }
  image.smsNumber = u"0800 555 123 456";
  image.smsMessage = u"On my way";
  return image;
}

// Where the blocks of a file of contacts() stand.
struct Layout {
  std::uint32_t dataBase;
  DataHeader header;
  std::vector<Position> records;
  std::vector<std::vector<apptest::StoredEntry>> entries;  // each record's, in chain order
};

Layout layoutOf(const Bytes& bytes, const DatabaseImage& image) {
  const apptest::StoredHeader stored = apptest::readStoredHeader(bytes, image);
  Layout layout{stored.dataBase, stored.header, apptest::recordChain(bytes, stored.dataBase), {}};
  for (Position record : layout.records) layout.entries.push_back(apptest::recordEntries(bytes, stored.dataBase, record));
  return layout;
}

Position nameEntry(const Layout& layout, std::size_t record) {
  for (const auto& entry : layout.entries.at(record))
    if (entry.fieldId == 1) return entry.position;
  return noPosition;
}

void setWord(Bytes& bytes, const Layout& layout, Position position, std::uint32_t value) {
  storeU32(bytes.data() + layout.dataBase + position, value);
}

// Writes a FieldEntry holding a one-character Text at position.
void putTextEntry(Bytes& bytes, const Layout& layout, Position position) {
  std::uint8_t* p = bytes.data() + layout.dataBase + position;
  storeU32(p, noPosition);
  storeU16(p + 4, 0);
  p[6] = static_cast<std::uint8_t>(ValueType::Text);
  p[7] = 0;
  storeU16(p + 8, 2);
  storeU16(p + 10, u'x');
  storeU16(p + 12, 0);
}

bool anyShows(const std::vector<std::string>& screens, const std::string& text) {
  return std::any_of(screens.begin(), screens.end(),
                     [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
}

// A change the user makes from the ListView of the open database.
using Change = std::function<void(App& app)>;

void newRecord(App& app) {
  app.command(cmdNew);
  app.setText(Name, u"Dora");
  app.command(cmdDone);
}

void editRecord(App& app) {
  app.press(Key::Action);
  app.command(cmdEdit);
  app.setText(Mobile, u"0711 222");
  app.command(cmdDone);
}

void duplicateRecord(App& app) {
  app.press(Key::Action);
  app.command(cmdDuplicate);
  app.command(cmdDone);
}

// The second record, after the confirmation (which the fixture answers OK).
void deleteSecond(App& app) {
  app.press(Key::Down);
  app.command(cmdDeleteRecord);
}

// By Mobile, the second column offered.
void sortByMobile(App& app) {
  app.queueKey(Key::Down);
  app.queueKey(Key::Down);
  app.queueKey(Key::SoftLeft);
  app.command(cmdSort);
}

// An SMS to a new number from the first record's form.
void sendSms(App& app) {
  app.press(Key::Action);
  app.queueStep([](HWND dialog) { SetDlgItemTextW(dialog, res::smsNumberId, u"0900 1"); }, Key::SoftLeft);
  SendMessageW(app.control(Button), BM_CLICK, 0, 0);
  platform::runPending();
}

struct Scenario {
  const char* id;
  std::function<void(Bytes& bytes, const Layout& layout)> damage;
  Change change;
  const char* report;  // what tsq check says of the damage
};

const Scenario scenarios[] = {
    {"FreeBlockOverARecordThenNew",
     [](Bytes& bytes, const Layout& layout) {
       // Eight bytes of the second record's name read as a free block of 16.
       const Position inside = nameEntry(layout, 1) + 10;
       setWord(bytes, layout, inside, noPosition);
       setWord(bytes, layout, inside + 4, 16);
       setWord(bytes, layout, dataHeaderOffset::freeList, inside);
     },
     newRecord, "free block 1 at position"},
    {"SmsNumberInARecordsEntryThenSms",
     [](Bytes& bytes, const Layout& layout) {
       setWord(bytes, layout, dataHeaderOffset::smsNumberValue, nameEntry(layout, 0));
     },
     sendSms, "the remembered SMS number at position"},
    {"SmsTextsOverlappingThenNew",
     [](Bytes& bytes, const Layout& layout) {
       // A short text entry written inside the number's characters.
       const Position inside = layout.header.smsNumberValue + 12;
       putTextEntry(bytes, layout, inside);
       setWord(bytes, layout, dataHeaderOffset::smsMessageValue, inside);
     },
     newRecord, "the remembered SMS message at position"},
    {"RecordsSharingEntriesThenDelete",
     [](Bytes& bytes, const Layout& layout) {
       setWord(bytes, layout, layout.records[1], layout.entries[0].front().position);
     },
     deleteSecond, "overlaps record 1"},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.id; }

class UnsoundFile : public ::testing::TestWithParam<Scenario> {};

TEST_P(UnsoundFile, IsShownButItsFirstChangeIsRefusedAndNothingWritten) {
  const Scenario& scenario = GetParam();
  const DatabaseImage image = contacts();
  Bytes bytes = encodeDatabase(image);
  scenario.damage(bytes, layoutOf(bytes, image));
  const std::string report = apptest::tsqCheck(bytes);
  ASSERT_NE(report.find(scenario.report), std::string::npos) << report;
  EXPECT_FALSE(isSound(std::span<const std::uint8_t>(bytes).subspan(layoutOf(bytes, image).dataBase)));

  // The verdict made by the change itself, or beforehand in the program's
  // idle time: either way the change is refused.
  for (bool idle : {false, true}) {
    SCOPED_TRACE(idle ? "checked while idle" : "checked by the change");
    App app;
    tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
    ASSERT_TRUE(app.open("db"));
    EXPECT_EQ(SendMessageW(app.db().ui.listBox, LB_GETCOUNT, 0, 0), 3);
    if (idle) {
      platform::runIdle();
      EXPECT_EQ(app.db().store.file.soundness, DataFile::Soundness::Unsound);
    }
    scenario.change(app);
    EXPECT_TRUE(anyShows(app.prompts(), "Error reading data")) << app.lastPrompt();
    EXPECT_EQ(app.fileBytes("db"), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, UnsoundFile, ::testing::ValuesIn(scenarios), [](const auto& param) {
  return std::string(param.param.id);
});

// Every kind of change the user can make.
TEST(UnsoundFiles, RefuseEveryKindOfChange) {
  const DatabaseImage image = contacts();
  Bytes bytes = encodeDatabase(image);
  const Layout layout = layoutOf(bytes, image);
  setWord(bytes, layout, layout.records[2], layout.entries[1].front().position);
  const std::pair<const char*, Change> changes[] = {
      {"Edit", editRecord}, {"New", newRecord},    {"Duplicate", duplicateRecord},
      {"Delete", deleteSecond}, {"Sort", sortByMobile}, {"SMS", sendSms},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    App app;
    tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
    ASSERT_TRUE(app.open("db"));
    change(app);
    EXPECT_TRUE(anyShows(app.prompts(), "Error reading data")) << app.lastPrompt();
    EXPECT_EQ(app.fileBytes("db"), bytes);
  }
}

TEST(SoundFiles, AreChangedAsEver) {
  const DatabaseImage image = contacts();
  App app;
  app.writeDatabase("db", image);
  ASSERT_TRUE(app.open("db"));
  newRecord(app);
  sendSms(app);
  EXPECT_FALSE(anyShows(app.prompts(), "Error reading data")) << app.lastPrompt();
  const Bytes after = app.fileBytes("db");
  EXPECT_NE(after, encodeDatabase(image));
  EXPECT_EQ(layoutOf(after, image).records.size(), 4u);
  EXPECT_EQ(apptest::tsqCheck(after), "sound");
}

// The findings the program's verdict passes over: a chain that ends before
// recordCount (an interrupted delete leaves one, and the next change writes
// the count the program found) is the one.
TEST(Soundness, AChainShorterThanItsCountStillTakesChanges) {
  const DatabaseImage image = contacts();
  Bytes bytes = encodeDatabase(image);
  const Layout layout = layoutOf(bytes, image);
  setWord(bytes, layout, dataHeaderOffset::recordCount, 5);
  EXPECT_TRUE(isSound(std::span<const std::uint8_t>(bytes).subspan(layout.dataBase)));
  App app;
  tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
  ASSERT_TRUE(app.open("db"));
  newRecord(app);
  EXPECT_FALSE(anyShows(app.prompts(), "Error reading data")) << app.lastPrompt();
  EXPECT_EQ(apptest::tsqCheck(app.fileBytes("db")), "sound");
}

// The verdict before a change comes from a walk over the open file that
// reads a long run at a time while the record chain goes forward, and goes
// through the cache where the chain jumps. Whatever path it takes, it must
// be what the walk over the same bytes in memory decides, and what the
// tool's walk (which names every block) counts as harmful.

// Several runs of the walk long: records of a few short texts, and now and
// then one of many long texts, longer than the margin the walk keeps after
// a record, so that entries fall across the end of what a run holds.
DatabaseImage longContacts() {
  DatabaseImage image;
  image.items = {tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name")};
  for (int i = 0; i < 1800; ++i) {
    RecordImage record;
    const int values = i % 60 == 7 ? 45 : 3;
    for (int v = 0; v < values; ++v)
      record.values.push_back(tsqtest::textValue(1, std::u16string(1 + (i * 37 + v * 11) % 250, u'a' + v % 26)));
    image.records.push_back(record);
  }
  return image;
}

// A file's bytes and where its blocks stand.
struct LongFile {
  Bytes bytes;
  std::uint32_t dataBase = 0;
  std::vector<Position> records;  // in chain order

  std::uint8_t* at(Position position) { return bytes.data() + dataBase + position; }
  std::uint32_t areaSize() const { return static_cast<std::uint32_t>(bytes.size()) - dataBase; }
  Position lastEntry(std::size_t record) {
    return apptest::recordEntries(bytes, dataBase, records.at(record)).back().position;
  }
  // Links the records in the order given.
  void relink(const std::vector<Position>& order) {
    storeU32(at(dataHeaderOffset::firstRecord), order.front());
    for (std::size_t k = 0; k < order.size(); ++k)
      storeU32(at(order[k] + recordHeaderOffset::nextRecord), k + 1 < order.size() ? order[k + 1] : noPosition);
  }
  // Appends a one-character Text entry at the area's end, less back bytes,
  // as the remembered SMS message. Its link is not followed; its low byte
  // is 0, as the byte it may cover (a text terminator's high byte) is.
  void appendSmsText(std::uint32_t back) {
    const Position position = areaSize() - back;
    bytes.resize(bytes.size() - back + 14);
    std::uint8_t* p = at(position);
    storeU32(p, 0x12345600);
    storeU16(p + 4, 0);
    p[6] = static_cast<std::uint8_t>(ValueType::Text);
    p[7] = 0;
    storeU16(p + 8, 2);
    storeU16(p + 10, u'x');
    storeU16(p + 12, 0);
    storeU32(at(dataHeaderOffset::smsMessageValue), position);
  }
};

LongFile longFile() {
  const DatabaseImage image = longContacts();
  LongFile file{encodeDatabase(image), tsqtest::dataBaseOf(image), {}};
  file.records = apptest::recordChain(file.bytes, file.dataBase);
  return file;
}

struct Harmful : StructureObserver {
  Harmful() {
    namesOverlaps = true;
    readsEntries = true;
  }
  bool finding(const StructureFinding& finding) override {
    if (harmsChanges(finding)) ++count;
    return true;
  }
  int count = 0;
};

// Every finding and every record told, as text, in the order told.
struct Told : StructureObserver {
  explicit Told(bool names) { namesOverlaps = names; }
  static std::string blockText(const StructureBlock& block) {
    return std::to_string(static_cast<int>(block.kind)) + "@" + std::to_string(block.position) + "+" +
           std::to_string(block.size) + "#" + std::to_string(block.index) + "/" + std::to_string(block.record);
  }
  bool finding(const StructureFinding& finding) override {
    lines.push_back("finding " + std::to_string(static_cast<int>(finding.kind)) + " " + blockText(finding.block) +
                    " " + blockText(finding.other) + " " + std::to_string(finding.value) + " " +
                    std::to_string(finding.count));
    return true;
  }
  void record(const StructureBlock& block) override { lines.push_back("record " + blockText(block)); }
  void recordDone(const StructureBlock& block) override { lines.push_back("done " + blockText(block)); }
  void recordsDone() override { lines.push_back("records done"); }
  std::vector<std::string> lines;
};

// The records in an order that jumps about the whole area, as a sort by
// another column leaves them.
std::vector<Position> shuffled(const std::vector<Position>& records) {
  std::vector<Position> order;
  for (std::size_t k = 0; k < records.size(); ++k) order.push_back(records[(k * 997) % records.size()]);
  return order;
}

struct LongCase {
  const char* id;
  std::function<void(LongFile& file)> damage;
  bool sound;
};

const LongCase longCases[] = {
    {"AsWritten", [](LongFile&) {}, true},
    {"ChainBackwards",
     [](LongFile& file) { file.relink(std::vector<Position>(file.records.rbegin(), file.records.rend())); }, true},
    {"ChainForwardInTwoPasses",
     [](LongFile& file) {
       std::vector<Position> order;
       for (std::size_t start : {0u, 1u})
         for (std::size_t k = start; k < file.records.size(); k += 2) order.push_back(file.records[k]);
       file.relink(order);
     },
     true},
    {"SmsTextRightAfterTheLastEntry", [](LongFile& file) { file.appendSmsText(0); }, true},
    {"SmsTextOverTheLastEntrysLastByte", [](LongFile& file) { file.appendSmsText(1); }, false},
    {"LastEntryOneBytePastTheEnd", [](LongFile& file) { file.bytes.pop_back(); }, false},
    {"LongRecordsEntriesReturnToItsFirst",
     [](LongFile& file) {
       const Position record = file.records.at(847);
       storeU32(file.at(file.lastEntry(847)), loadU32(file.at(record + recordHeaderOffset::firstField)));
     },
     false},
    {"TextWithoutItsTerminatorFarIn",
     [](LongFile& file) {
       const Position last = file.lastEntry(800);
       const std::uint16_t count = decodeTextCount(file.at(last + fieldHeaderSize));
       storeU16(file.at(last + fieldHeaderSize + payloadSize::text(count) - encoded::unit), u'z');
     },
     false},
    {"RecordSharingTheEntriesOfOneARunAway",
     [](LongFile& file) {
       storeU32(file.at(file.records.at(20) + recordHeaderOffset::firstField),
                loadU32(file.at(file.records.at(700) + recordHeaderOffset::firstField)));
     },
     false},
    {"RecordHeaderOverTheLastEntryOfTheOneBefore",
     [](LongFile& file) {
       // The chain goes to a record one byte early: its header's first byte
       // is the terminator's high byte of the entry before.
       const Position record = file.records.at(500);
       std::memmove(file.at(record - 1), file.at(record), recordHeaderSize);
       storeU32(file.at(file.records.at(499) + recordHeaderOffset::nextRecord), record - 1);
       *file.at(record + recordHeaderSize - 1) = 0;
     },
     false},
    {"ChainShuffled", [](LongFile& file) { file.relink(shuffled(file.records)); }, true},
    {"ChainShuffledRecordSharingTheEntriesOfAnother",
     [](LongFile& file) {
       file.relink(shuffled(file.records));
       storeU32(file.at(file.records.at(1500) + recordHeaderOffset::firstField),
                loadU32(file.at(file.records.at(30) + recordHeaderOffset::firstField)));
     },
     false},
    {"ChainShuffledEntryLinkedIntoTheNextRecord",
     [](LongFile& file) {
       // The pass knows neither record: one's entries run on into the other's.
       file.relink(shuffled(file.records));
       storeU32(file.at(file.lastEntry(900)), file.records.at(901) + recordHeaderSize);
     },
     false},
    {"ChainShuffledEntryLinkedBackToItsRecordsFirst",
     [](LongFile& file) {
       file.relink(shuffled(file.records));
       storeU32(file.at(file.lastEntry(1207)), file.records.at(1207) + recordHeaderSize);
     },
     false},
    // Its first entry follows its header as written, its second lies
    // elsewhere, over another record's: a record whose entries do not
    // follow one another is no stretch of its own.
    {"ChainShuffledMiddleEntryMovedOntoAnotherRecordsEntry",
     [](LongFile& file) {
       file.relink(shuffled(file.records));
       const std::vector<apptest::StoredEntry> mine = apptest::recordEntries(file.bytes, file.dataBase, file.records.at(1100));
       const std::vector<apptest::StoredEntry> theirs = apptest::recordEntries(file.bytes, file.dataBase, file.records.at(200));
       ASSERT_GE(mine.size(), 3u);
       ASSERT_GE(theirs.size(), 2u);
       storeU32(file.at(mine[0].position), theirs[1].position);
     },
     false},
    {"ChainShuffledComesBackToARecord",
     [](LongFile& file) {
       const std::vector<Position> order = shuffled(file.records);
       file.relink(order);
       storeU32(file.at(order.at(1400) + recordHeaderOffset::nextRecord), order.at(300));
     },
     false},
    {"ChainShuffledLongerThanItsCount",
     [](LongFile& file) {
       file.relink(shuffled(file.records));
       storeU32(file.at(dataHeaderOffset::recordCount), static_cast<std::uint32_t>(file.records.size() - 200));
     },
     false},
    {"ChainShuffledShorterThanItsCount",
     [](LongFile& file) {
       std::vector<Position> order = shuffled(file.records);
       order.resize(order.size() - 300);
       file.relink(order);
     },
     true},
    {"ChainShuffledRecordHeaderInsideAnEntry",
     [](LongFile& file) {
       std::vector<Position> order = shuffled(file.records);
       const Position inside = file.lastEntry(1000) + fieldHeaderSize;
       order.at(700) = inside;
       file.relink(order);
       storeU32(file.at(inside + recordHeaderOffset::firstField), noPosition);
     },
     false},
    {"ChainShuffledRecordWithoutEntries",
     [](LongFile& file) {
       file.relink(shuffled(file.records));
       storeU32(file.at(file.records.at(333) + recordHeaderOffset::firstField), noPosition);
     },
     true},
};

void PrintTo(const LongCase& c, std::ostream* out) { *out << c.id; }

class LongFileVerdict : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongFileVerdict, IsTheSameReadFromTheFileOrFromMemory) {
  LongFile file = longFile();
  ASSERT_GT(file.areaSize(), 3u * 512 * 1024);
  GetParam().damage(file);
  const std::span<const std::uint8_t> area = std::span<const std::uint8_t>(file.bytes).subspan(file.dataBase);
  Harmful harmful;
  checkStructure(area, harmful);
  EXPECT_EQ(harmful.count == 0, GetParam().sound);
  EXPECT_EQ(isSound(area), GetParam().sound);

  tsqtest::OpenTsq tsq(file.bytes);
  ASSERT_EQ(tsq.open(), err::ok);
  for (StructurePass pass : {StructurePass::Auto, StructurePass::Always, StructurePass::Never}) {
    SCOPED_TRACE(static_cast<int>(pass));
    bool sound = !GetParam().sound;
    EXPECT_EQ(checkSoundness(tsq.store().file, sound, pass), err::ok);
    EXPECT_EQ(sound, GetParam().sound);
  }
}

// Made a slice at a time while the program waits for keys: between slices
// the program reads the file through the same cache, pushing out what the
// walk read, and a change may come before the walk is done and settle it at
// once. The verdict is the whole walk's either way, and a walk abandoned
// half-way (the file closed) leaves nothing behind.
TEST_P(LongFileVerdict, IsTheSameMadeInSlicesWhileTheProgramReads) {
  LongFile file = longFile();
  GetParam().damage(file);
  for (int settleAfter : {-1, 0, 3, 40}) {
    SCOPED_TRACE(settleAfter);
    tsqtest::OpenTsq tsq(file.bytes);
    ASSERT_EQ(tsq.open(), err::ok);
    DataFile& data = tsq.store().file;
    int slices = 0;
    bool done = false;
    std::vector<std::uint8_t> read(recordHeaderSize);
    while (!done && slices != settleAfter) {
      done = checkSoundnessInSlices(data, std::chrono::microseconds{0});
      ++slices;
      for (std::size_t k = slices; k < file.records.size(); k += 97)
        ASSERT_EQ(readAt(data, file.records[k], recordHeaderSize, read.data()), err::ok);
    }
    if (settleAfter == -1) {
      EXPECT_GT(slices, 2);
    } else {
      EXPECT_EQ(settleSoundness(data), err::ok);
    }
    EXPECT_EQ(data.soundness, GetParam().sound ? DataFile::Soundness::Sound : DataFile::Soundness::Unsound);
    EXPECT_TRUE(checkSoundnessInSlices(data, std::chrono::microseconds{0}));
  }
  // Closed while the walk waits between two slices.
  tsqtest::OpenTsq tsq(file.bytes);
  ASSERT_EQ(tsq.open(), err::ok);
  DataFile& data = tsq.store().file;
  const bool done = checkSoundnessInSlices(data, std::chrono::microseconds{0});
  abandonSoundness(data);
  EXPECT_EQ(data.soundness == DataFile::Soundness::Unknown, !done);
  EXPECT_EQ(settleSoundness(data), err::ok);
  EXPECT_EQ(data.soundness, GetParam().sound ? DataFile::Soundness::Sound : DataFile::Soundness::Unsound);
}

// The walk over the open file tells what the walk over the same bytes in
// memory tells, finding by finding and record by record, whether or not it
// makes its pass over the area.
TEST_P(LongFileVerdict, TellsTheSameFindingsReadFromTheFileWithOrWithoutThePass) {
  LongFile file = longFile();
  GetParam().damage(file);
  const std::span<const std::uint8_t> area = std::span<const std::uint8_t>(file.bytes).subspan(file.dataBase);
  tsqtest::OpenTsq tsq(file.bytes);
  ASSERT_EQ(tsq.open(), err::ok);
  for (bool names : {false, true}) {
    SCOPED_TRACE(names);
    Told inMemory(names);
    checkStructure(area, inMemory);
    ASSERT_FALSE(inMemory.lines.empty());
    for (StructurePass pass : {StructurePass::Auto, StructurePass::Always, StructurePass::Never}) {
      SCOPED_TRACE(static_cast<int>(pass));
      Told fromFile(names);
      EXPECT_EQ(checkStructure(tsq.store().file, fromFile, pass), err::ok);
      EXPECT_EQ(fromFile.lines, inMemory.lines);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, LongFileVerdict, ::testing::ValuesIn(longCases), [](const auto& param) {
  return std::string(param.param.id);
});

}  // namespace
