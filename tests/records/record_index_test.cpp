// The RecordIndex against a plain vector: the same entries in the same
// order after any mix of inserts, erases and changes, at the front, in the
// middle and at the end, across many leaves; a failed allocation leaves it
// as it was; undo puts back what a change did. This executable counts and
// fails allocations, so it stands on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <memory>
#include <random>
#include <vector>

#include "records/record_index.h"

// The replaced operators below pair malloc with free; the compiler sees
// only the standard pairing of new with delete when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Allocations left before one fails; negative: none fails.
long allocationsLeft = -1;
bool takeAllocation() {
  if (allocationsLeft < 0) return true;
  if (allocationsLeft == 0) return false;
  --allocationsLeft;
  return true;
}
}  // namespace

void* operator new(std::size_t size) {
  if (takeAllocation())
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return takeAllocation() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
// The array forms too: a sanitizer's own would not fail when asked.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr std::uint32_t leaf = RecordIndex::leafEntries;

RecordIndexEntry entryFor(std::uint32_t n) {
  return RecordIndexEntry{n * 12 + 28, (n & 1) | (n % 7 == 3 ? keyReadableFlag : 0), n * 20 + 40};
}

// Every way of reading the index agrees with the model.
void expectHolds(const RecordIndex& index, const std::vector<RecordIndexEntry>& model) {
  ASSERT_EQ(index.size(), model.size());
  ASSERT_EQ(index.empty(), model.empty());
  ASSERT_EQ(index.toVector(), model);
  std::size_t k = 0;
  for (const RecordIndexEntry& entry : index) {
    ASSERT_LT(k, model.size());
    ASSERT_EQ(entry, model[k]) << "walk at " << k;
    ++k;
  }
  ASSERT_EQ(k, model.size());
  for (std::uint32_t i = 0; i < model.size(); ++i) ASSERT_EQ(index[i], model[i]) << "rank " << i;
  // Ranks asked backwards and from the middle find their leaf afresh.
  for (std::uint32_t i = static_cast<std::uint32_t>(model.size()); i-- > 0;) ASSERT_EQ(index[i], model[i]) << "rank " << i;
  if (!model.empty()) {
    const auto middle = static_cast<std::uint32_t>(model.size() / 2);
    auto it = index.from(middle);
    for (std::uint32_t i = middle; i < model.size(); ++i, ++it) ASSERT_EQ(*it, model[i]) << "from " << middle;
    EXPECT_TRUE(it == index.end());
  }
  EXPECT_GE(index.capacity(), model.size());
  // The included entries counted: each one's rank among them, and back.
  std::uint32_t included = 0;
  for (std::uint32_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(index.includedBefore(i), included) << "rank " << i;
    if ((model[i].flags & includedFlag) == 0) continue;
    ASSERT_EQ(index.includedAt(included), i) << "row " << included;
    ++included;
  }
  ASSERT_EQ(index.includedCount(), included);
  ASSERT_EQ(index.includedAt(included), index.size());
}

enum class Where { Front, Middle, End, Anywhere };

std::uint32_t rankFor(Where where, std::size_t size, std::mt19937& random, bool forInsert) {
  const auto count = static_cast<std::uint32_t>(size) + (forInsert ? 1 : 0);
  switch (where) {
    case Where::Front: return 0;
    case Where::Middle: return count / 2;
    case Where::End: return count - 1;
    case Where::Anywhere: return static_cast<std::uint32_t>(random() % count);
  }
  return 0;
}

// Random inserts, erases and changes at one kind of place, growing past
// many leaves and shrinking back to nothing.
TEST(RecordIndexModel, InsertsErasesAndChangesMatchAVector) {
  struct Case {
    const char* name;
    Where where;
  };
  const Case cases[] = {{"front", Where::Front}, {"middle", Where::Middle}, {"end", Where::End}, {"anywhere", Where::Anywhere}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(20261213);
    RecordIndex index;
    std::vector<RecordIndexEntry> model;
    std::uint32_t next = 0;
    // Grow to several leaves with some erases and changes mixed in, then
    // shrink to nothing.
    for (int phase = 0; phase < 2; ++phase) {
      const int steps = 10 * static_cast<int>(leaf);
      for (int step = 0; step < steps; ++step) {
        const unsigned roll = random() % 10;
        const bool growing = phase == 0;
        if ((growing && roll < 7) || (!growing && roll < 2) || model.empty()) {
          if (!growing && model.empty()) break;
          const std::uint32_t rank = rankFor(c.where, model.size(), random, true);
          const RecordIndexEntry entry = entryFor(next++);
          ASSERT_EQ(index.insert(rank, entry), err::ok);
          model.insert(model.begin() + rank, entry);
        } else if (roll < 9) {
          const std::uint32_t rank = rankFor(c.where, model.size(), random, false);
          index.erase(rank);
          model.erase(model.begin() + rank);
        } else {
          const auto rank = static_cast<std::uint32_t>(random() % model.size());
          RecordIndexEntry entry = model[rank];
          switch (random() % 4) {
            case 0: entry.flags ^= includedFlag; index.setFlags(rank, entry.flags); break;
            case 1: entry.flags ^= keyReadableFlag; index.setFlags(rank, entry.flags); break;
            case 2:
              // A new key position was not seen whole on opening.
              entry.keyPosition += 8;
              entry.flags &= ~keyReadableFlag;
              index.setKeyPosition(rank, entry.keyPosition);
              break;
            default: entry = entryFor(next++); index.set(rank, entry); break;
          }
          model[rank] = entry;
        }
        if (step % 97 == 0) {
          ASSERT_NO_FATAL_FAILURE(expectHolds(index, model)) << "step " << step;
        }
      }
      ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
      if (phase == 0) {
        EXPECT_GT(model.size(), 3 * leaf) << "the index did not grow past its leaves";
      }
    }
    while (!model.empty()) {
      index.erase(0);
      model.erase(model.begin());
    }
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
    EXPECT_EQ(index.capacity(), 0u);
  }
}

// Between full leaves, a full leaf splits wherever the entry goes.
TEST(RecordIndexModel, AFullLeafBetweenFullLeavesTakesAnEntryAtEveryOffset) {
  std::vector<RecordIndexEntry> full;
  for (std::uint32_t i = 0; i < 3 * leaf; ++i) full.push_back(entryFor(i));
  for (std::uint32_t offset = 0; offset <= leaf; ++offset) {
    SCOPED_TRACE(offset);
    RecordIndex index;
    ASSERT_EQ(index.assign(full), err::ok);
    std::vector<RecordIndexEntry> model = full;
    ASSERT_EQ(index.insert(leaf + offset, entryFor(50'000)), err::ok);
    model.insert(model.begin() + leaf + offset, entryFor(50'000));
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
  }
}

TEST(RecordIndexModel, AssignClearAndRankOf) {
  RecordIndex index;
  std::vector<RecordIndexEntry> model;
  for (std::uint32_t size : {0u, 1u, leaf - 1, leaf, leaf + 1, 3 * leaf + 5, 2u}) {
    SCOPED_TRACE(size);
    model.clear();
    for (std::uint32_t i = 0; i < size; ++i) model.push_back(entryFor(1000 + i));
    ASSERT_EQ(index.assign(model), err::ok);
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
    // The same count again writes over what is held.
    for (auto& entry : model) entry.flags ^= includedFlag;
    ASSERT_EQ(index.assign(model), err::ok);
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
    if (size > 0) {
      EXPECT_EQ(index.rankOf(model[size - 1].position), static_cast<std::int32_t>(size - 1));
      EXPECT_EQ(index.rankOf(model[0].position), 0);
    }
    EXPECT_EQ(index.rankOf(noPosition), -1);
  }
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.capacity(), 0u);
  EXPECT_EQ(index.insert(1, entryFor(1)), err::internal) << "a rank past the end";
  EXPECT_TRUE(index.empty());
}

// Appends alone, as loading makes the index, to counts of leaves that are
// and are not powers of two: every rank is then found, and an insert or
// an erase in the middle afterwards lands where the ranks say.
TEST(RecordIndexModel, AppendedLeavesAreCountedForRanks) {
  const std::uint32_t counts[] = {1, leaf, leaf + 1, 2 * leaf, 3 * leaf + 5, 7 * leaf, 8 * leaf + 1, 13 * leaf + 100};
  for (std::uint32_t count : counts) {
    SCOPED_TRACE(count);
    RecordIndex index;
    std::vector<RecordIndexEntry> model;
    for (std::uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(index.append(entryFor(i)), err::ok);
      model.push_back(entryFor(i));
    }
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
    const std::uint32_t middle = count / 2;
    ASSERT_EQ(index.insert(middle, entryFor(90'000)), err::ok);
    model.insert(model.begin() + middle, entryFor(90'000));
    index.erase(count / 3);
    model.erase(model.begin() + count / 3);
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
  }
}

// Entries whose fields the packed leaves must widen for: a key before its
// record, far after it or none, positions at both ends of the file's
// range, flags of every kind. Loaded by appends, then changed in every way
// at random places, the index holds what a vector holds.
TEST(RecordIndexModel, PackedLeavesHoldAnyPositionAndKey) {
  std::mt19937 random(4242);
  std::uint32_t n = 0;
  auto awkward = [&]() {
    const std::uint32_t base = 1000 + 40 * n++;
    const std::uint32_t flags = static_cast<std::uint32_t>(random() % 4);
    switch (random() % 7) {
      case 0: return RecordIndexEntry{base, flags, noPosition};
      case 1: return RecordIndexEntry{base, flags, base - 900};
      case 2: return RecordIndexEntry{base, flags, 0xFFFFFFF0u};
      case 3: return RecordIndexEntry{0xFFFFFFF0u - base, flags, 0};
      case 4: return RecordIndexEntry{0, flags, 12};
      case 5: return RecordIndexEntry{static_cast<Position>(random()), flags, static_cast<Position>(random())};
      default: return RecordIndexEntry{base, flags, base + 12};
    }
  };
  RecordIndex index;
  std::vector<RecordIndexEntry> model;
  for (std::uint32_t i = 0; i < 3 * leaf + 7; ++i) {
    // Mostly records written in order, as a file holds them.
    const RecordIndexEntry entry = i % 50 == 49 ? awkward() : RecordIndexEntry{1000 + 150 * i, includedFlag, 1012 + 150 * i};
    ASSERT_EQ(index.append(entry), err::ok);
    model.push_back(entry);
  }
  ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
  for (int step = 0; step < 4000; ++step) {
    const auto rank = static_cast<std::uint32_t>(random() % model.size());
    switch (random() % 4) {
      case 0: {
        const RecordIndexEntry entry = awkward();
        ASSERT_EQ(index.insert(rank, entry), err::ok);
        model.insert(model.begin() + rank, entry);
        break;
      }
      case 1:
        index.erase(rank);
        model.erase(model.begin() + rank);
        break;
      case 2: {
        const RecordIndexEntry entry = awkward();
        index.set(rank, entry);
        model[rank] = entry;
        break;
      }
      default: {
        const Position key = awkward().keyPosition;
        index.setKeyPosition(rank, key);
        model[rank].keyPosition = key;
        model[rank].flags &= ~keyReadableFlag;
        break;
      }
    }
    if (step % 100 == 99) {
      // A search marking the whole index at once, packed leaves and the
      // plain one alike; with the index's undo on, it is put back whole.
      std::unique_ptr<bool[]> marks(new bool[model.size()]);
      for (std::size_t i = 0; i < model.size(); ++i) marks[i] = random() % 3 == 0;
      const bool undone = step % 300 == 299;
      if (undone) index.keepUndo();
      index.setIncludedAll(marks.get());
      if (undone) {
        ASSERT_EQ(index.undo(), err::ok);
      } else {
        for (std::size_t i = 0; i < model.size(); ++i)
          model[i].flags = marks[i] ? model[i].flags | includedFlag : model[i].flags & ~includedFlag;
      }
    }
    if (step % 250 == 0 || step % 100 == 99) {
      ASSERT_NO_FATAL_FAILURE(expectHolds(index, model)) << "step " << step;
    }
  }
  ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
  EXPECT_EQ(index.changeFailure(), err::ok);
}

// A change of an entry that needs wider fields than its leaf has, when
// the memory to repack the leaf cannot be had: the entry stays as it was,
// and the change that made it is told to fail.
TEST(RecordIndexMemory, AChangeThatCannotRepackItsLeafIsReported) {
  std::vector<RecordIndexEntry> model;
  for (std::uint32_t i = 0; i < leaf; ++i) model.push_back(RecordIndexEntry{1000 + 150 * i, includedFlag, 1012 + 150 * i});
  RecordIndex index;
  ASSERT_EQ(index.assign(model), err::ok);
  index.keepUndo();
  allocationsLeft = 0;
  index.setKeyPosition(7, 0xFFFFFF00u);
  index.set(8, RecordIndexEntry{0xFFFFFF00u, includedFlag, noPosition});
  index.setFlags(9, 0);  // flags need no memory
  allocationsLeft = -1;
  EXPECT_EQ(index.changeFailure(), err::memory);
  model[9].flags = 0;
  ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
  ASSERT_EQ(index.undo(), err::ok);
  EXPECT_EQ(index.changeFailure(), err::ok);
  model[9].flags = includedFlag;
  ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
  // With memory the same change is made.
  index.setKeyPosition(7, 0xFFFFFF00u);
  EXPECT_EQ(index[7].keyPosition, 0xFFFFFF00u);
  EXPECT_EQ(index.changeFailure(), err::ok);
}

// ---- Memory ---------------------------------------------------------------------

// Loading appends: every leaf but the last is full. Re-keys (an erase and
// an insert elsewhere) keep the leaves at least half full, and erasing most
// entries gives their room back.
// What opening saw at an entry's key position says nothing of another: a
// new key position drops the flag, the other changes keep it, and undo
// puts it back with the old position.
TEST(RecordIndexModel, ANewKeyPositionDropsTheKeyReadableFlag) {
  RecordIndex index;
  ASSERT_EQ(index.append(RecordIndexEntry{100, includedFlag | keyReadableFlag, 120}), err::ok);
  index.setFlags(0, index[0].flags & ~includedFlag);
  EXPECT_EQ(index[0].flags, keyReadableFlag);
  index.keepUndo();
  index.setKeyPosition(0, 200);
  EXPECT_EQ(index[0], (RecordIndexEntry{100, 0, 200}));
  ASSERT_EQ(index.undo(), err::ok);
  EXPECT_EQ(index[0], (RecordIndexEntry{100, keyReadableFlag, 120}));
}

TEST(RecordIndexMemory, RoomStaysCloseToTheEntries) {
  constexpr std::uint32_t count = 100'000;
  RecordIndex index;
  for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(index.append(entryFor(i)), err::ok);
  EXPECT_LT(index.capacity(), std::size_t{count} + leaf);

  std::mt19937 random(7);
  for (int i = 0; i < 50'000; ++i) {
    const auto from = static_cast<std::uint32_t>(random() % count);
    const RecordIndexEntry moving = index[from];
    index.erase(from);
    ASSERT_EQ(index.insert(static_cast<std::uint32_t>(random() % count), moving), err::ok);
  }
  EXPECT_EQ(index.size(), count);
  EXPECT_LE(index.capacity(), std::size_t{2} * count + leaf);

  while (index.size() > count / 10) index.erase(static_cast<std::uint32_t>(random() % index.size()));
  EXPECT_LE(index.capacity(), std::size_t{8} * index.size() + 2 * leaf);
}

// ---- Failed allocations -------------------------------------------------------------

// Every allocation an insert may need fails in turn: the insert answers
// 27 and the index holds what it held.
TEST(RecordIndexMemory, AFailedAllocationLeavesTheIndexAsItWas) {
  struct Case {
    const char* name;
    std::uint32_t size;
    Where where;
  };
  const Case cases[] = {{"first entry", 0, Where::Front},
                        {"full leaf, front", leaf, Where::Front},
                        {"full leaves, middle", 3 * leaf, Where::Middle},
                        {"full leaf, end", 2 * leaf, Where::End}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool succeeded = false;
    for (long failAt = 0; !succeeded; ++failAt) {
      SCOPED_TRACE(failAt);
      RecordIndex index;
      std::vector<RecordIndexEntry> model;
      for (std::uint32_t i = 0; i < c.size; ++i) model.push_back(entryFor(i));
      ASSERT_EQ(index.assign(model), err::ok);
      std::mt19937 random(1);
      const std::uint32_t rank = rankFor(c.where, model.size(), random, true);
      allocationsLeft = failAt;
      const ErrorCode code = index.insert(rank, entryFor(99'999));
      allocationsLeft = -1;
      if (code == err::ok) {
        succeeded = true;
        model.insert(model.begin() + rank, entryFor(99'999));
      } else {
        ASSERT_EQ(code, err::memory);
      }
      ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
    }
  }
}

TEST(RecordIndexMemory, AFailedAssignLeavesTheIndexAsItWas) {
  std::vector<RecordIndexEntry> model;
  for (std::uint32_t i = 0; i < 2 * leaf; ++i) model.push_back(entryFor(i));
  std::vector<RecordIndexEntry> larger = model;
  for (std::uint32_t i = 0; i < leaf; ++i) larger.push_back(entryFor(5000 + i));
  bool succeeded = false;
  for (long failAt = 0; !succeeded; ++failAt) {
    SCOPED_TRACE(failAt);
    RecordIndex index;
    ASSERT_EQ(index.assign(model), err::ok);
    allocationsLeft = failAt;
    const ErrorCode code = index.assign(larger);
    allocationsLeft = -1;
    succeeded = code == err::ok;
    if (!succeeded) {
      ASSERT_EQ(code, err::memory);
    }
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, succeeded ? larger : model));
  }
}

// ---- Undo --------------------------------------------------------------------------------

// What one change may do to the index, undone: the index is as it was
// before, whatever the mix, also across leaves that split and merge.
TEST(RecordIndexUndo, PutsBackWhatAChangeDid) {
  std::mt19937 random(99);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<RecordIndexEntry> before;
    const std::uint32_t size = round % 3 == 0 ? static_cast<std::uint32_t>(random() % 5) : static_cast<std::uint32_t>(random() % (4 * leaf));
    for (std::uint32_t i = 0; i < size; ++i) before.push_back(entryFor(i));
    RecordIndex index;
    ASSERT_EQ(index.assign(before), err::ok);
    // Some leaves half full, as after edits.
    std::vector<RecordIndexEntry> start = before;
    for (int i = 0; i < 3 && !start.empty(); ++i) {
      const auto rank = static_cast<std::uint32_t>(random() % start.size());
      ASSERT_EQ(index.insert(rank, entryFor(7000 + static_cast<std::uint32_t>(i))), err::ok);
      start.insert(start.begin() + rank, entryFor(7000 + static_cast<std::uint32_t>(i)));
    }

    index.keepUndo();
    std::vector<RecordIndexEntry> model = start;
    const int steps = 1 + static_cast<int>(random() % 12);
    for (int step = 0; step < steps; ++step) {
      const unsigned roll = random() % 12;
      if (roll < 4 || model.empty()) {
        const auto rank = static_cast<std::uint32_t>(random() % (model.size() + 1));
        ASSERT_EQ(index.insert(rank, entryFor(9000 + static_cast<std::uint32_t>(step))), err::ok);
        model.insert(model.begin() + rank, entryFor(9000 + static_cast<std::uint32_t>(step)));
      } else if (roll < 8) {
        const auto rank = static_cast<std::uint32_t>(random() % model.size());
        index.erase(rank);
        model.erase(model.begin() + rank);
      } else if (roll < 10) {
        const auto rank = static_cast<std::uint32_t>(random() % model.size());
        index.setFlags(rank, model[rank].flags ^ includedFlag);
        model[rank].flags ^= includedFlag;
      } else if (roll == 10) {
        std::vector<RecordIndexEntry> other = model;
        for (auto& entry : other) entry.flags ^= includedFlag;
        if (random() % 2 == 0) other.push_back(entryFor(12345));
        ASSERT_EQ(index.assign(other), err::ok);
        model = other;
      } else {
        index.clear();
        model.clear();
      }
    }
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, model));
    ASSERT_EQ(index.undo(), err::ok);
    ASSERT_NO_FATAL_FAILURE(expectHolds(index, start));
    // Once undone, nothing more is remembered.
    if (!start.empty()) index.erase(0);
    EXPECT_EQ(index.undo(), err::ok);
    EXPECT_EQ(index.size(), start.empty() ? 0u : start.size() - 1);
  }
}

TEST(RecordIndexUndo, DroppedUndoKeepsTheChange) {
  RecordIndex index;
  ASSERT_EQ(index.append(entryFor(1)), err::ok);
  index.keepUndo();
  ASSERT_EQ(index.append(entryFor(2)), err::ok);
  index.dropUndo();
  EXPECT_EQ(index.undo(), err::ok);
  EXPECT_EQ(index.toVector(), (std::vector<RecordIndexEntry>{entryFor(1), entryFor(2)}));
}

// A change that needs no memory for its undo: an insert into a leaf with
// room (of an entry its packed fields hold) and an erase are remembered in
// the room kept when it began.
TEST(RecordIndexUndo, AnEditsStepsNeedNoAllocation) {
  std::vector<RecordIndexEntry> before;
  for (std::uint32_t i = 0; i < leaf + 10; ++i) before.push_back(entryFor(i));
  RecordIndex index;
  ASSERT_EQ(index.assign(before), err::ok);
  index.keepUndo();
  allocationsLeft = 0;
  ASSERT_EQ(index.insert(leaf + 3, entryFor(leaf + 5)), err::ok);
  index.erase(4);
  index.setKeyPosition(leaf, 4242);
  allocationsLeft = -1;
  ASSERT_EQ(index.undo(), err::ok);
  ASSERT_NO_FATAL_FAILURE(expectHolds(index, before));
}

}  // namespace
