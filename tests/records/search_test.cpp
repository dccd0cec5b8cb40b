// Searching in the store: the stored criteria of SearchButtons over every
// operator and type, the marks and the current record they leave, the key
// search among sorted keys, and files or criteria that cannot be searched.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "platform/text.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "records/search.h"
#include "records/sort.h"
#include "storage/codec.h"
#include "storage/primitives.h"
#include "storage/data_cache.h"
#include "records/open.h"
#include "records/change.h"
#include "records/record_store.h"
#include "storage/soundness.h"
#include "storage/writer.h"
#include "tests/support/tsq_fixture.h"

using namespace tsqtest;

namespace {

TEST(ContainsText, ComparesOneUnitAtATimeIgnoringCase) {
  struct Case {
    const char16_t* text;
    const char16_t* part;
    bool contained;
  };
  const Case cases[] = {
      {u"Anna Berg", u"BERG", true},  {u"Anna Berg", u"na b", true}, {u"Anna Berg", u"Bergs", false},
      {u"aab", u"ab", true},          {u"ab", u"ba", false},         {u"x", u"x", true},
      {u"abc", u"", true},            {u"", u"", false},             {u"", u"a", false},
      {u"Straße", u"SSE", false},     {u"ÄRGER", u"är", true},
  };
  for (const Case& c : cases) EXPECT_EQ(containsText(c.text, c.part), c.contained) << platform::toUtf8(c.text) << " / " << platform::toUtf8(c.part);
}

// ---- Stored searches ---------------------------------------------------------

enum Item { Name, Count, Day, Note, Paid, Group, Caption };

SYSTEMTIME day(WORD d, WORD hour = 0) { return SYSTEMTIME{2024, 3, 0, d, hour, 0, 0, 0}; }

struct Row {
  std::u16string name;
  std::optional<std::int32_t> count;
  std::optional<SYSTEMTIME> day;
  std::u16string note;  // empty: none
  bool paid = false;
  std::u16string group;
};

DatabaseImage rows(const std::vector<Row>& records, std::uint32_t sortItem = noItem) {
  DatabaseImage image;
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Integer, 2, u"Count"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Date, 3, u"Day"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Text, 4, u"Note"));
  image.items.push_back(valueItem(ItemKind::CheckBox, ValueType::YesNo, 5, u"Paid"));
  image.items.push_back(valueItem(ItemKind::PickList, ValueType::Text, 6, u"Group"));
  image.items[Group].choices = {u"Home", u"Work"};
  // A label's caption is no record's text.
  image.items.push_back(valueItem(ItemKind::Label, ValueType::Text, 0xFFFF, u"findme"));
  for (std::size_t i = 0; i < image.items.size(); ++i) image.items[i].row = static_cast<std::int32_t>(i);
  image.sortItem = sortItem;
  for (const Row& r : records) {
    RecordImage record;
    if (!r.name.empty()) record.values.push_back(textValue(1, r.name));
    if (r.count) record.values.push_back(integerValue(2, *r.count));
    if (r.day) record.values.push_back(calendarValue(3, ValueType::Date, *r.day));
    if (!r.note.empty()) record.values.push_back(textValue(4, r.note));
    if (r.paid) record.values.push_back(yesNoValue(5, true));
    if (!r.group.empty()) record.values.push_back(textValue(6, r.group));
    image.records.push_back(record);
  }
  return image;
}

const std::vector<Row> people = {
    {u"Ann", 10, day(1), u"likes tea", true, u"Home"},
    {u"bob", 19, day(2, 18), u"", false, u"Work"},
    {u"Cid", 20, {}, u"Tea at four", false, u""},
    {u"Dee", {}, day(3), u"x", true, u"Home"},
    {u"Eve", -5, day(2, 6), u"", false, u"Work"},
};

SearchData search(std::vector<SearchCriterion> criteria, bool matchAll) {
  SearchData data;
  data.criterionCount = static_cast<std::uint8_t>(criteria.size());
  for (std::size_t i = 0; i < criteria.size() && i < maxCriteria; ++i) data.criteria[i] = criteria[i];
  data.matchAll = matchAll ? 1 : 0;
  return data;
}

class Searches : public ::testing::Test {
 protected:
  void SetUp() override { platform::setFixedLocalTime(SYSTEMTIME{2026, 1, 4, 15, 10, 30, 0, 0}); }
  void TearDown() override {
    platform::setFixedLocalTime(std::nullopt);
    platform::clearFileFaults();
  }

  Store& open(const DatabaseImage& image) {
    tsq = std::make_unique<OpenTsq>(image);
    EXPECT_EQ(tsq->open(), err::ok);
    EXPECT_EQ(loadIndex(tsq->store()), err::ok);
    return tsq->store();
  }
  void makeCurrent(Store& store, std::int32_t entry) {
    if (entry >= 0) {
      selectEntry(store, entry);
    } else {
      reselect(store, -1, noPosition);  // the header of the record before stays
    }
    ASSERT_EQ(loadRecordValues(store), err::ok);
  }
  // The names of the included records, in index order.
  std::vector<std::u16string> included(Store& store) {
    std::vector<std::u16string> names;
    for (std::uint32_t i = 0; i < store.file.header.recordCount; ++i)
      if ((store.records.index[i].flags & includedFlag) != 0) names.push_back(nameOf(store, i));
    return names;
  }
  std::u16string nameOf(Store& store, std::uint32_t entry) {
    const std::int32_t currentEntry = store.current.currentEntry;
    const Position current = store.current.currentRecord;
    reselect(store, currentEntry, store.records.index[static_cast<std::uint32_t>(entry)].position);
    EXPECT_EQ(loadRecordValues(store), err::ok);
    std::u16string name = store.current.value[Name].payload.text.chars;
    reselect(store, currentEntry, current);
    EXPECT_EQ(loadRecordValues(store), err::ok);
    return name;
  }
  std::uint32_t marksOf(Store& store) {
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < store.file.header.recordCount; ++i)
      if ((store.records.index[i].flags & includedFlag) != 0) bits |= 1u << i;
    return bits;
  }

  std::unique_ptr<OpenTsq> tsq;
};

TEST_F(Searches, EveryOperatorOnEveryKindOfValue) {
  const FieldValue noDay = calendarValue(3, ValueType::Date, day(1), 1);
  struct Case {
    const char* what;
    SearchData data;
    std::vector<std::u16string> names;
  };
  const Case cases[] = {
      {"10 to 19, no value counting as 0",
       search({criterion(Count, op::greaterOrEqual, integerValue(2, 10)), criterion(Count, op::less, integerValue(2, 20))},
              true),
       {u"Ann", u"bob"}},
      {"below 1 includes the record without a count", search({criterion(Count, op::less, integerValue(2, 1))}, false),
       {u"Dee", u"Eve"}},
      {"equal ignores case", search({criterion(Name, op::equal, textValue(1, u"BOB"))}, false), {u"bob"}},
      {"not equal", search({criterion(Name, op::notEqual, textValue(1, u"ann"))}, false),
       {u"bob", u"Cid", u"Dee", u"Eve"}},
      {"greater", search({criterion(Count, op::greater, integerValue(2, 19))}, false), {u"Cid"}},
      {"less or equal", search({criterion(Count, op::lessOrEqual, integerValue(2, 10))}, false),
       {u"Ann", u"Dee", u"Eve"}},
      {"a day is one value whatever its time", search({criterion(Day, op::equal, calendarValue(3, ValueType::Date, day(2, 9)))}, false),
       {u"bob", u"Eve"}},
      {"no date is below every date", search({criterion(Day, op::less, calendarValue(3, ValueType::Date, day(2)))}, false),
       {u"Ann", u"Cid"}},
      {"equal to no date", search({criterion(Day, op::equal, noDay)}, false), {u"Cid"}},
      {"a check box", search({criterion(Paid, op::equal, yesNoValue(5, true))}, false), {u"Ann", u"Dee"}},
      {"an unchecked box is no", search({criterion(Paid, op::equal, yesNoValue(5, false))}, false),
       {u"bob", u"Cid", u"Eve"}},
      {"a pick list's text", search({criterion(Group, op::equal, textValue(6, u"work"))}, false), {u"bob", u"Eve"}},
      {"contains ignores case", search({criterion(Note, op::contains, textValue(4, u"TEA"))}, false),
       {u"Ann", u"Cid"}},
      {"contains the empty text: every record with a text",
       search({criterion(Note, op::contains, textValue(4, u""))}, false), {u"Ann", u"Cid", u"Dee"}},
      {"any Text item, pick lists included, labels not",
       search({criterion(anyTextItem, op::contains, textValue(0, u"o"))}, false), {u"Ann", u"bob", u"Cid", u"Dee", u"Eve"}},
      {"any Text item, one match", search({criterion(anyTextItem, op::contains, textValue(0, u"x"))}, false), {u"Dee"}},
      {"any Text item finds no caption", search({criterion(anyTextItem, op::contains, textValue(0, u"findme"))}, false),
       {}},
      {"matchAll clear: one holding criterion is enough",
       search({criterion(Name, op::equal, textValue(1, u"cid")), criterion(Paid, op::equal, yesNoValue(5, true)),
               criterion(Count, op::less, integerValue(2, 0))},
              false),
       {u"Ann", u"Cid", u"Dee", u"Eve"}},
      {"matchAll set: every criterion must hold",
       search({criterion(Paid, op::equal, yesNoValue(5, true)), criterion(Group, op::equal, textValue(6, u"Home")),
               criterion(Day, op::greater, calendarValue(3, ValueType::Date, day(2)))},
              true),
       {u"Dee"}},
      {"no criteria: every record", search({}, false), {u"Ann", u"bob", u"Cid", u"Dee", u"Eve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store& store = open(rows(people));
    makeCurrent(store, 0);
    ASSERT_EQ(markRecords(store, c.data), err::ok);
    EXPECT_EQ(included(store), c.names);
    EXPECT_EQ(store.records.includedCount(), c.names.size());
  }
}

TEST_F(Searches, TheCurrentRecordStaysOrTheNearestIncludedOneTakesItsPlace) {
  // Names as included by "Count below 1" (Dee, Eve) or by equal names.
  const SearchData lowCounts = search({criterion(Count, op::less, integerValue(2, 1))}, false);
  const SearchData onlyAnn = search({criterion(Name, op::equal, textValue(1, u"Ann"))}, false);
  const SearchData nobody = search({criterion(Name, op::equal, textValue(1, u"Zed"))}, false);
  struct Case {
    std::int32_t current;
    const SearchData* data;
    std::int32_t next;
  };
  const Case cases[] = {
      {3, &lowCounts, 3},  // still included: stays
      {1, &lowCounts, 3},  // excluded: the next included one
      {4, &onlyAnn, 0},    // nothing after it: the nearest before
      {-1, &lowCounts, 3}, // none current: the first included one
      {2, &nobody, -1},    // nothing included: no current record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.current);
    Store& store = open(rows(people));
    makeCurrent(store, c.current);
    ASSERT_EQ(markRecords(store, *c.data), err::ok);
    EXPECT_EQ(store.current.currentEntry, c.next);
    EXPECT_EQ(store.current.currentRecord, c.next >= 0 ? store.records.index[c.next].position : noPosition);
    if (c.next < 0) {
      // The empty form must not keep the last record's header: a record
      // stored from it would take that record's entries for its own.
      EXPECT_EQ(store.current.header.firstField, noPosition);
      EXPECT_EQ(store.current.header.nextRecord, noPosition);
    }
  }
}

TEST_F(Searches, AllIncludedAgainAfterNothingWasMakesTheFirstCurrent) {
  Store& store = open(rows(people));
  makeCurrent(store, 2);
  ASSERT_EQ(markRecords(store, search({criterion(Name, op::equal, textValue(1, u"Zed"))}, false)), err::ok);
  ASSERT_EQ(store.current.currentEntry, -1);
  ASSERT_EQ(store.records.includedCount(), 0u);
  ASSERT_EQ(markRecords(store, search({}, false)), err::ok);
  EXPECT_EQ(store.records.includedCount(), 5u);
  EXPECT_EQ(store.current.currentEntry, 0);
  EXPECT_EQ(store.current.currentRecord, store.records.index[0].position);
}

// Criteria that do not fit the layout are refused before any mark changes.
TEST_F(Searches, CriteriaThatDoNotFitTheLayoutChangeNothing) {
  struct Case {
    const char* what;
    SearchCriterion criterion;
  };
  const Case cases[] = {
      {"a constant of another type", criterion(Count, op::equal, textValue(2, u"10"))},
      {"a date constant for a time of day", criterion(Day, op::equal, calendarValue(3, ValueType::Time, day(1)))},
      {"contains on a number", criterion(Count, op::contains, textValue(2, u"1"))},
      {"contains with a constant that is no text", criterion(Note, op::contains, integerValue(4, 1))},
      {"any Text item with another operator", criterion(anyTextItem, op::equal, textValue(0, u"a"))},
      {"an item outside the layout", criterion(7, op::equal, integerValue(2, 1))},
      {"an operator below 10", criterion(Count, 9, integerValue(2, 1))},
      {"an operator above 16", criterion(Count, 17, integerValue(2, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store& store = open(rows(people));
    makeCurrent(store, 1);
    ASSERT_EQ(markRecords(store, search({criterion(Count, op::greater, integerValue(2, 0))}, false)), err::ok);
    const std::uint32_t marks = marksOf(store);
    ASSERT_EQ(marks, 0b00111u);
    // The refused criterion comes second: the first one alone would change marks.
    const SearchData data = search({criterion(Paid, op::equal, yesNoValue(5, true)), c.criterion}, false);
    EXPECT_EQ(checkCriteria(store.layout, data), err::internal);
    EXPECT_EQ(markRecords(store, data), err::internal);
    EXPECT_EQ(marksOf(store), marks);
    EXPECT_EQ(store.records.includedCount(), 3u);
    EXPECT_EQ(store.current.currentEntry, 1);
  }
}

// Records long enough to fill several pages of the read cache, so that a
// read fails part-way through the records.
DatabaseImage longNotes(int count) {
  std::vector<Row> list;
  for (int i = 0; i < count; ++i) {
    Row r;
    r.name = u"n" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    r.count = i;
    r.note = std::u16string(250, static_cast<char16_t>(u'a' + i % 3));
    list.push_back(r);
  }
  return rows(list);
}

TEST_F(Searches, AReadFailingAtAnyRecordLeavesMarksAndCurrentRecordAsTheyWere) {
  const SearchData evens = search({criterion(Note, op::contains, textValue(4, u"b"))}, false);
  int failAt = 0;
  for (;; ++failAt) {
    SCOPED_TRACE(testing::Message() << "read " << failAt);
    Store& store = open(longNotes(24));
    makeCurrent(store, 3);
    ASSERT_EQ(markRecords(store, search({criterion(Count, op::greater, integerValue(2, 1))}, false)), err::ok);
    const std::uint32_t marks = marksOf(store);
    const std::uint32_t count = store.records.includedCount();
    clearCache(store.file.cache);
    platform::clearFileFaults();
    platform::failFileOperation(platform::FileOp::Read, failAt);
    const ErrorCode code = markRecords(store, evens);
    const bool fired = platform::fileFaultsFired() > 0;
    platform::clearFileFaults();
    if (!fired) {
      EXPECT_EQ(code, err::ok);
      EXPECT_EQ(store.records.includedCount(), 8u);
      break;
    }
    EXPECT_EQ(code, err::readData);
    EXPECT_EQ(marksOf(store), marks);
    EXPECT_EQ(store.records.includedCount(), count);
    EXPECT_EQ(store.current.currentEntry, 3);
    EXPECT_EQ(store.current.currentRecord, store.records.index[3].position);
  }
  EXPECT_GT(failAt, 1);  // the records span more than one page
}

// A record whose chain of entries leads back into itself is a damaged
// file: the search ends with 15 instead of walking forever.
TEST_F(Searches, AChainThatLoopsIsRefused) {
  const DatabaseImage image = rows({{u"Ann", 1, {}, u"", false, u""}, {u"Bob", 2, {}, u"", false, u""}});
  std::vector<std::uint8_t> bytes = encodeDatabase(image);
  DatabaseImage empty = image;
  empty.records.clear();
  const std::size_t dataBase = encodeDatabase(empty).size() - dataHeaderSize;
  // The first record's header stands behind the DataHeader, its first entry
  // behind the header: that entry's next names the entry itself.
  const std::uint32_t entry = dataHeaderSize + recordHeaderSize;
  for (int b = 0; b < 4; ++b) bytes[dataBase + entry + b] = static_cast<std::uint8_t>(entry >> (8 * b));
  tsq = std::make_unique<OpenTsq>(bytes);
  ASSERT_EQ(tsq->open(), err::ok);
  Store& store = tsq->store();
  ASSERT_EQ(loadIndex(store), err::ok);
  EXPECT_EQ(markRecords(store, search({criterion(Count, op::equal, integerValue(2, 2))}, false)), err::readData);
  EXPECT_EQ(store.records.includedCount(), 2u);
}

// ---- Walks over many runs of the file ---------------------------------------

// Records of every size, some of them with many entries (a later entry for
// an item counts, as when loading the record): a file of several runs of
// the window that walks it, with records and entries standing across the
// edges of the runs. Count falls from the first record to the last, so
// that a sort by it reverses the order of the records.
DatabaseImage manyRuns(int count) {
  DatabaseImage image = rows({});
  for (int i = 0; i < count; ++i) {
    RecordImage record;
    record.values.push_back(textValue(1, u"r" + std::u16string(1 + i % 40, static_cast<char16_t>(u'a' + i % 26))));
    if (i % 7 != 3) record.values.push_back(integerValue(2, count - i));
    if (i % 5 == 0) record.values.push_back(calendarValue(3, ValueType::Date, day(static_cast<WORD>(1 + i % 9))));
    // Every fourth record holds 50 long notes, more than the margin a run
    // keeps after a record's header.
    const bool many = i % 4 == 2;
    const int notes = many ? 50 : i % 3;
    for (int n = 0; n < notes; ++n) {
      const int length = many ? 200 + (n * 7 + i) % 50 : (i * 37 + n * 11) % 250;
      record.values.push_back(
          textValue(4, std::u16string(static_cast<std::size_t>(length), static_cast<char16_t>(u'a' + (i + n) % 3))));
    }
    if (i % 4 == 1) record.values.push_back(yesNoValue(5, true));
    image.records.push_back(record);
  }
  return image;
}

// The marks and the count a search leaves, read record by record (the
// cache bypassed, so every read reaches the file) or the usual way.
struct Marks {
  ErrorCode code;
  std::vector<bool> included;
  std::uint32_t count;
  bool operator==(const Marks&) const = default;
};
Marks marksAfter(Store& store, const SearchData& data, bool recordByRecord) {
  for (std::uint32_t i = 0; i < store.file.header.recordCount; ++i) store.records.index.setFlags(i, store.records.index[i].flags | includedFlag);
  clearCache(store.file.cache);
  store.file.cache.bypass = recordByRecord;
  Marks marks{markRecords(store, data), {}, store.records.includedCount()};
  store.file.cache.bypass = false;
  for (std::uint32_t i = 0; i < store.file.header.recordCount; ++i)
    marks.included.push_back((store.records.index[i].flags & includedFlag) != 0);
  return marks;
}

std::vector<SearchData> searchesOfEveryKind() {
  return {
      search({criterion(Note, op::contains, textValue(4, u"bb"))}, false),
      search({criterion(Count, op::greaterOrEqual, integerValue(2, 100)), criterion(Count, op::less, integerValue(2, 900))},
             true),
      search({criterion(Day, op::equal, calendarValue(3, ValueType::Date, day(4)))}, false),
      search({criterion(Day, op::less, calendarValue(3, ValueType::Date, day(4))),
              criterion(Paid, op::equal, yesNoValue(5, true))},
             false),
      search({criterion(anyTextItem, op::contains, textValue(0xFFFF, u"rQQ"))}, false),
      search({criterion(Name, op::greater, textValue(1, u"RM")), criterion(Note, op::notEqual, textValue(4, u""))}, true),
  };
}

TEST_F(Searches, AWalkOverManyRunsMarksWhatTheRecordByRecordWalkMarks) {
  constexpr int count = 1000;
  Store& store = open(manyRuns(count));
  ASSERT_GT(dataAreaSize(store.file), 3 * ReadWindow::runSize);
  // In the order of the file, then in the reverse order (a sort by Count).
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order == 0 ? "file order" : "reversed");
    if (order == 1) {
      SortPlan plan;
      ASSERT_EQ(planSort(store, Count, plan), err::ok);
      ASSERT_EQ(applySort(store, Count, plan), err::ok);
      ASSERT_GT(store.records.index[0].position, store.records.index[count - 1].position);
    }
    makeCurrent(store, 0);
    int k = 0;
    for (const SearchData& data : searchesOfEveryKind()) {
      SCOPED_TRACE(k++);
      const Marks careful = marksAfter(store, data, true);
      // Before the structure is known, and once it is known sound (when the
      // entries the criteria do not name are stepped over unmeasured).
      for (DataFile::Soundness known : {DataFile::Soundness::Unknown, DataFile::Soundness::Sound}) {
        SCOPED_TRACE(known == DataFile::Soundness::Sound ? "known sound" : "not yet checked");
        store.file.soundness = known;
        platform::clearFileFaults();
        const Marks walked = marksAfter(store, data, false);
        // A run at a time, not a read per record.
        EXPECT_LT(platform::fileOperationCount(platform::FileOp::Read), count / 20);
        EXPECT_EQ(walked.code, err::ok);
        EXPECT_GT(walked.count, 0u);
        EXPECT_LT(walked.count, static_cast<std::uint32_t>(count));
        EXPECT_TRUE(walked == careful);
      }
    }
  }
}

// A damaged entry met on the walk in the order of the file answers what it
// answers in the order of the index: the code of the first damaged record
// there, with the marks as they were.
TEST_F(Searches, DamageMetOnTheWalkGivesTheCodeOfTheFirstDamagedRecordInIndexOrder) {
  constexpr int count = 120;
  enum class Damage { UnknownType, EmptyText, Loop };
  struct Case {
    Damage early;  // in a record early in the file, late in the index
    Damage late;   // in a record late in the file, early in the index
    ErrorCode code;
  };
  const Case cases[] = {
      {Damage::UnknownType, Damage::EmptyText, err::readData},
      {Damage::EmptyText, Damage::UnknownType, err::internal},
      {Damage::UnknownType, Damage::Loop, err::readData},
      {Damage::Loop, Damage::UnknownType, err::internal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.early) * 10 + static_cast<int>(c.late));
    Store& store = open(manyRuns(count));
    SortPlan plan;
    ASSERT_EQ(planSort(store, Count, plan), err::ok);
    ASSERT_EQ(applySort(store, Count, plan), err::ok);
    makeCurrent(store, 0);
    // The first entry of a record is its Name, a Text.
    auto damage = [&](std::uint32_t entry, Damage how) {
      RecordHeader header;
      ASSERT_EQ(readRecordHeader(store.file, store.records.index[entry].position, header), err::ok);
      const Position at = header.firstField;
      std::uint8_t bytes[4] = {};
      std::uint32_t offset = at;
      std::uint32_t length = 1;
      if (how == Damage::UnknownType) {
        offset += fieldEntryOffset::valueType;
        bytes[0] = 0x77;
      } else if (how == Damage::EmptyText) {
        offset += fieldHeaderSize + textOffset::count;
        length = 2;
      } else {
        offset += fieldEntryOffset::next;
        storeU32(bytes, at);
        length = 4;
      }
      ASSERT_NE(SetFilePointer(store.file.handle, static_cast<LONG>(store.file.dataBase + offset), nullptr, FILE_BEGIN),
                INVALID_SET_FILE_POINTER);
      DWORD written = 0;
      ASSERT_TRUE(WriteFile(store.file.handle, bytes, length, &written, nullptr));
      clearCache(store.file.cache);
      // Written behind the store's back: the verdict the sort took is no
      // longer the file's.
      store.file.soundness = DataFile::Soundness::Unknown;
    };
    // The last entry holds the largest Count: the first record of the file.
    ASSERT_LT(store.records.index[count - 1].position, store.records.index[10].position);
    damage(count - 1, c.early);
    damage(10, c.late);
    const SearchData data = search({criterion(Count, op::less, integerValue(2, 50))}, false);
    const Marks careful = marksAfter(store, data, true);
    EXPECT_EQ(careful.code, c.code);
    const Marks walked = marksAfter(store, data, false);
    EXPECT_EQ(walked.code, c.code);
    EXPECT_EQ(walked.count, static_cast<std::uint32_t>(count));
    EXPECT_EQ(store.current.currentEntry, 0);
  }
}

// ---- The key search --------------------------------------------------------------

TEST_F(Searches, TheKeySearchFindsTheFirstIncludedKeyNotBelowTheProbe) {
  // Sorted by Name as the file stores them.
  std::vector<Row> sorted;
  for (const char16_t* name : {u"alice", u"Bob", u"bob", u"Bob", u"bobby", u"Carl", u"dora"}) {
    sorted.emplace_back();
    sorted.back().name = name;
  }
  struct Case {
    const char16_t* probe;
    std::uint32_t excluded;  // entries marked not included
    std::int32_t entry;      // -1: not found
  };
  const Case cases[] = {
      {u"a", 0, 0},           // below every key: the first
      {u"BO", 0, 1},          // a prefix in another case: the first starting with it
      {u"bob", 0, 1},         // a run of equal keys: its first
      {u"bobb", 0, 4},        // between keys: the next greater
      {u"c", 0, 5},
      {u"zed", 0, -1},        // above every key
      {u"bob", 0b0001110, 4}, // the run excluded: the next included one
      {u"Carl", 0b1100000, -1},  // only excluded ones follow
      {u"", 0b0000001, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.probe));
    Store& store = open(rows(sorted, Name));
    for (std::uint32_t i = 0; i < 7; ++i)
      if ((c.excluded >> i) & 1) {
        store.records.index.setFlags(i, store.records.index[i].flags & ~includedFlag);
      }
    std::int32_t entry = -1;
    const ErrorCode code = findKey(store, textValue(1, c.probe), entry);
    if (c.entry < 0) {
      EXPECT_EQ(code, err::recordNotFound);
    } else {
      EXPECT_EQ(code, err::ok);
      EXPECT_EQ(entry, c.entry);
    }
  }
}

// The key samples the index keeps beside its entries, inside one open
// database of several leaves: after each re-key (a record moving to
// another place), New, search, Sort and a search that learnt more keys,
// every probe finds what reading every key would find, and the file stays
// sound.
TEST_F(Searches, TheKeySearchStaysRightAfterEveryChange) {
  constexpr std::uint32_t count = 3000;
  auto nameOf = [](std::uint32_t v) {
    std::u16string name(5, u'a');
    for (std::uint32_t k = 0; k < 5; ++k, v /= 26) name[4 - k] = static_cast<char16_t>((k % 2 == 0 ? u'a' : u'A') + v % 26);
    return name;
  };
  DatabaseImage image;
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.sortItem = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    RecordImage record;
    record.values.push_back(textValue(1, nameOf(i * 97)));
    image.records.push_back(record);
  }
  std::sort(image.records.begin(), image.records.end(), [](const RecordImage& a, const RecordImage& b) {
    return _wcsicmp(a.values[0].payload.text.chars, b.values[0].payload.text.chars) < 0;
  });
  Store& store = open(image);
  std::mt19937 random(34);
  // What a search must answer, from every key the file holds.
  auto expected = [&](const std::u16string& probe) {
    const std::uint32_t n = store.file.header.recordCount;
    for (std::uint32_t i = 0; i < n; ++i) {
      FieldValue key;
      EXPECT_EQ(readFieldValue(store.file, store.records.index[i].keyPosition, key), err::ok);
      if (_wcsicmp(key.payload.text.chars, probe.c_str()) >= 0) return static_cast<std::int32_t>(i);
    }
    return -1;
  };
  std::u16string extra;  // a probe the step before made telling
  auto checkProbes = [&](const char* after) {
    for (int p = 0; p < 12; ++p) {
      std::u16string probe = nameOf(static_cast<std::uint32_t>(random() % (26 * 26 * 26 * 26 * 26))).substr(0, 1 + random() % 5);
      if (p == 0 && !extra.empty()) probe = extra;
      std::int32_t entry = -1;
      const ErrorCode code = findKey(store, textValue(1, probe), entry);
      const std::int32_t want = expected(probe);
      ASSERT_EQ(code, want < 0 ? err::recordNotFound : err::ok) << after << ": " << platform::toUtf8(probe);
      if (want >= 0) {
        ASSERT_EQ(entry, want) << after << ": " << platform::toUtf8(probe);
      }
    }
  };
  ASSERT_NO_FATAL_FAILURE(checkProbes("opening"));
  for (int step = 0; step < 60; ++step) {
    const std::u16string name = nameOf(static_cast<std::uint32_t>(random()));
    const FieldValue values[] = {textValue(1, name)};
    const auto rank = static_cast<std::uint32_t>(random() % store.file.header.recordCount);
    const char* what = "";
    switch (random() % 4) {
      case 0:
        what = "re-key";
        ASSERT_EQ(storeRecordValues(store, rank, values, 0, Placement::MayMove), err::ok);
        break;
      case 1: {
        what = "new";
        std::uint32_t added = 0;
        ASSERT_EQ(addRecord(store, values, 0, NewRoom::FreeSpace, added), err::ok);
        break;
      }
      case 2:
      {
        // A new key that keeps the record where it stands (the key before
        // it, of the same length): written over the old one in place, at
        // the same key position, on a record whose key opening sampled.
        what = "key in place";
        const std::uint32_t at = RecordIndex::keySampleStride * (1 + static_cast<std::uint32_t>(random() % 20));
        FieldValue before;
        FieldValue old;
        ASSERT_EQ(readFieldValue(store.file, store.records.index[at - 1].keyPosition, before), err::ok);
        ASSERT_EQ(readFieldValue(store.file, store.records.index[at].keyPosition, old), err::ok);
        const FieldValue same[] = {textValue(1, before.payload.text.chars)};
        ASSERT_EQ(storeRecordValues(store, at, same, 0, Placement::MayMove), err::ok);
        // The old key now lies past the record.
        extra = old.payload.text.chars;
        break;
      }
      default:
        if (step % 20 == 3) {
          what = "sort";
          SortPlan plan;
          beginChange(store);
          ErrorCode code = planSort(store, 0, plan);
          if (code == err::ok) code = applySort(store, 0, plan);
          ASSERT_EQ(endChange(store, code), err::ok);
        }
        break;
    }
    ASSERT_NO_FATAL_FAILURE(checkProbes(what)) << "step " << step;
    extra.clear();
  }
  bool sound = false;
  ASSERT_EQ(checkSoundness(store.file, sound), err::ok);
  EXPECT_TRUE(sound);
}

TEST_F(Searches, TheKeySearchNeedsASortOrder) {
  Store& store = open(rows(people));
  std::int32_t entry = -1;
  EXPECT_EQ(findKey(store, textValue(1, u"Ann"), entry), err::noSortOrder);
}

}  // namespace
