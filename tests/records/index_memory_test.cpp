// What opening a database keeps in memory: the record index grows with the
// records the chain holds, not with the count its DataHeader claims. This
// executable counts the program's allocations, so it stands on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "records/encoding.h"
#include "storage/bytes.h"
#include "records/change.h"
#include "records/open.h"
#include "records/store.h"
#include "tests/support/tsq_fixture.h"

// The replaced operators below pair malloc with free; the compiler sees
// only the standard pairing of new with delete when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
using tsqtest::dataBaseOf;

namespace {
// The largest single allocation since the last reset.
std::size_t largestAllocation = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (size > largestAllocation) largestAllocation = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size > largestAllocation) largestAllocation = size;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

DatabaseImage names(std::uint32_t count) {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.sortItem = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    RecordImage record;
    std::u16string name(6, u'a');
    for (std::uint32_t k = 0, v = i; k < 6; ++k, v /= 26) name[5 - k] = static_cast<char16_t>(u'a' + v % 26);
    record.values.push_back(tsqtest::textValue(1, name));
    image.records.push_back(record);
  }
  return image;
}

struct Loaded {
  ErrorCode code;
  std::uint32_t records;
  std::size_t largest;
};

Loaded load(const tsqtest::TempFile& file) {
  Store store;
  if (openFile(store, file.widePath().c_str(), nullptr, nullptr) != err::ok) return {err::readData, 0, 0};
  largestAllocation = 0;
  const ErrorCode code = loadIndex(store);
  const Loaded loaded{code, store.file.header.recordCount, largestAllocation};
  closeFile(store);
  return loaded;
}

// A 48 MB file, sparse on disk, whose DataHeader claims three million
// records (48 MB of index at 16 bytes each) and whose chain holds three.
TEST(IndexMemory, AClaimedCountTheChainDoesNotHoldIsNotAllocated) {
  const DatabaseImage image = names(3);
  std::vector<std::uint8_t> bytes = encodeDatabase(image);
  constexpr std::uint32_t claimed = 3'000'000;
  storeU32(bytes.data() + dataBaseOf(image), claimed);
  tsqtest::TempFile file(bytes);
  std::filesystem::resize_file(file.path(), dataBaseOf(image) + dataHeaderSize + std::uintmax_t{claimed} * 16);

  const Loaded loaded = load(file);
  ASSERT_EQ(loaded.code, err::ok);
  EXPECT_EQ(loaded.records, 3u);
  EXPECT_LT(loaded.largest, std::size_t{64} * 1024) << "the index was sized by the claim";
}

// A sound file's index grows past its first room and holds every record in
// chain order; its room ends within one step of growth past the count.
TEST(IndexMemory, EveryRecordOfALongChainIsIndexedInOrder) {
  for (std::uint32_t count : {1u, 1024u, 1025u, 5000u}) {
    SCOPED_TRACE(count);
    const DatabaseImage image = names(count);
    tsqtest::TempFile file(encodeDatabase(image));
    Store store;
    ASSERT_EQ(openFile(store, file.widePath().c_str(), nullptr, nullptr), err::ok);
    ASSERT_EQ(loadIndex(store), err::ok);
    ASSERT_EQ(store.file.header.recordCount, count);
    EXPECT_GE(store.records.index.capacity(), count);
    EXPECT_LE(store.records.index.capacity(), count + RecordIndex::growthStep) << "room left over after the walk";
    EXPECT_EQ(store.records.index[0].position, store.file.header.firstRecord);
    for (std::uint32_t i = 1; i < count; ++i) {
      RecordHeader previous;
      ASSERT_EQ(readRecordHeader(store.file, store.records.index[i - 1].position, previous), err::ok);
      ASSERT_EQ(previous.nextRecord, store.records.index[i].position) << i;
      ASSERT_NE(store.records.index[i].keyPosition, noPosition) << i;
    }
    closeFile(store);
  }
}

// A change that fails puts the index back as it was; neither it nor one
// that succeeds copies the index (20,000 entries, 320 KB) to do so.
TEST(IndexMemory, AChangeRemembersItsStepsInsteadOfCopyingTheIndex) {
  constexpr std::uint32_t count = 20'000;
  tsqtest::TempFile file(encodeDatabase(names(count)));
  for (const ErrorCode result : {err::writeData, err::ok}) {
    SCOPED_TRACE(result);
    Store store;
    ASSERT_EQ(openFile(store, file.widePath().c_str(), nullptr, nullptr), err::ok);
    ASSERT_EQ(loadIndex(store), err::ok);
    const std::vector<RecordIndexEntry> before = store.records.index.toVector();
    largestAllocation = 0;
    beginChange(store);
    // A re-key's steps: the entry moves from near the end to the front.
    RecordIndexEntry moving = store.records.index[count - 3];
    ASSERT_EQ(store.records.index.insert(0, moving), err::ok);
    store.records.index.erase(count - 2);
    store.records.index.setKeyPosition(0, noPosition);
    EXPECT_EQ(endChange(store, result), result);
    EXPECT_LT(largestAllocation, std::size_t{64} * 1024) << "the change copied the index";
    if (result != err::ok) {
      EXPECT_EQ(store.records.index.toVector(), before) << "the failed change was not undone";
    } else {
      EXPECT_EQ(store.records.index[0].position, before[count - 3].position);
      EXPECT_EQ(store.records.index.size(), count);
    }
    closeFile(store);
  }
}

}  // namespace
