// A change larger than its memory budget spills its sectors into a scratch
// file: every read inside the change still sees what it wrote (also of a
// sector written again after it spilled, and through the cache's
// copy-free spans), the commit gives the file exactly what was written,
// a drop or a failed spill leaves the file as it was, and nothing is left
// beside the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "platform/emulator.h"
#include "storage/journal.h"
#include "storage/primitives.h"
#include "tests/support/tsq_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The budget of the change while it lives: a few sectors, so that a small
// change spills many times.
class SmallBudget {
 public:
  explicit SmallBudget(std::uint32_t bytes) : kept_(pendingBudget()) { setPendingBudget(bytes); }
  ~SmallBudget() { setPendingBudget(kept_); }
  SmallBudget(const SmallBudget&) = delete;
  SmallBudget& operator=(const SmallBudget&) = delete;

 private:
  std::uint32_t kept_;
};

constexpr std::uint32_t sector = journal::sectorSize;

// A database whose data area is a run of sectors of known bytes, the area
// grown with a plain change.
struct Area {
  tsqtest::OpenTsq tsq{DatabaseImage{}};
  Bytes model;  // the data area from dataHeaderSize on, as the change should leave it
  explicit Area(std::uint32_t sectors) {
    EXPECT_EQ(tsq.open(), err::ok);
    model.resize(sectors * sector);
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<std::uint8_t>(i * 7 + i / sector);
    EXPECT_EQ(writeAt(file(), dataHeaderSize, static_cast<std::uint32_t>(model.size()), model.data()), err::ok);
  }
  DataFile& file() { return tsq.store().file; }
  // The data area as a read inside or outside a change gives it.
  Bytes read(Position at, std::uint32_t length) {
    Bytes out(length);
    EXPECT_EQ(readAt(file(), at, length, out.data()), err::ok);
    return out;
  }
  Bytes fileArea() {
    const Bytes bytes = tsq.file().bytes();
    const std::size_t from = file().dataBase + dataHeaderSize;
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end());
  }
  bool scratchLeft() const {
    const std::filesystem::path folder = std::filesystem::path(tsq.file().path()).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().find("-spill") != std::string::npos) return true;
    return false;
  }
};

// Writes of every shape over the area, in an order that comes back to
// sectors long spilled: whole sectors, pieces, runs across sectors, bytes
// past the area's end (the file grows).
struct Write {
  std::uint32_t at;  // from dataHeaderSize
  std::uint32_t length;
};
std::vector<Write> writesOver(std::uint32_t sectors, unsigned seed, int count = 120) {
  std::vector<Write> writes;
  std::mt19937 random(seed);
  const std::uint32_t room = (sectors + 2) * sector;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t shape = random() % 4;
    const std::uint32_t length = shape == 0 ? sector : shape == 1 ? 1 + random() % 16 : 1 + random() % (3 * sector);
    const std::uint32_t at = shape == 0 ? random() % (sectors + 2) * sector : random() % (room - length);
    writes.push_back({at, length});
  }
  return writes;
}

// Applies the writes inside one change, mirroring each into the model, and
// checks after each that reads (copied and copy-free) see the model.
void writeAll(Area& area, const std::vector<Write>& writes) {
  std::uint8_t fill = 1;
  for (const Write& w : writes) {
    const Bytes bytes(w.length, fill++);
    ASSERT_EQ(writeAt(area.file(), dataHeaderSize + w.at, w.length, bytes.data()), err::ok);
    if (area.model.size() < w.at + w.length) area.model.resize(w.at + w.length, 0);
    std::copy(bytes.begin(), bytes.end(), area.model.begin() + w.at);
    const auto length = static_cast<std::uint32_t>(area.model.size());
    ASSERT_EQ(area.read(dataHeaderSize, length), area.model);
    EXPECT_LE(area.file().change.sectors.cellSlots.size() * sector, pendingBudget());
  }
  for (std::uint32_t from = 0; from < area.model.size(); from += 37) {
    std::uint32_t available = 0;
    const std::uint8_t* span = cachedBytesAt(area.file(), dataHeaderSize + from, available);
    if (span == nullptr) continue;
    ASSERT_LE(from + available, area.model.size());
    EXPECT_TRUE(std::equal(span, span + available, area.model.begin() + from)) << from;
  }
}

TEST(Spill, AChangeOverItsBudgetReadsBackWhatItWroteAndCommitsItToTheByte) {
  for (std::uint32_t budget : {sector, 3 * sector, 64 * sector}) {
    for (unsigned seed : {1u, 2u}) {
      SCOPED_TRACE("budget " + std::to_string(budget) + ", seed " + std::to_string(seed));
      Area area(24);
      const SmallBudget small(budget);
      beginFileChange(area.file());
      writeAll(area, writesOver(24, seed));
      ASSERT_EQ(commitFileChange(area.file()), err::ok);
      EXPECT_EQ(area.fileArea(), area.model);
      EXPECT_FALSE(area.scratchLeft());
      // The next change starts from what the file now holds.
      beginFileChange(area.file());
      writeAll(area, writesOver(24, seed + 10));
      ASSERT_EQ(commitFileChange(area.file()), err::ok);
      EXPECT_EQ(area.fileArea(), area.model);
    }
  }
}

TEST(Spill, ADroppedChangeLeavesTheFileAsItWasAndNothingBeside) {
  Area area(24);
  const Bytes before = area.tsq.file().bytes();
  const SmallBudget small(2 * sector);
  beginFileChange(area.file());
  writeAll(area, writesOver(24, 3));
  EXPECT_FALSE(area.scratchLeft()) << "the scratch file is to have no name";
  dropFileChange(area.file());
  EXPECT_EQ(area.tsq.file().bytes(), before);
  EXPECT_FALSE(area.scratchLeft());
  area.model.resize(24 * sector);
  for (std::size_t i = 0; i < area.model.size(); ++i) area.model[i] = static_cast<std::uint8_t>(i * 7 + i / sector);
  EXPECT_EQ(area.read(dataHeaderSize, static_cast<std::uint32_t>(area.model.size())), area.model);
}

// Each open, write, seek and read of the change failing in turn (the
// spills, the reads back, the commit's own steps): the write or read that
// needed it, or the commit, returns the error, and the file is as it was.
TEST(Spill, AFailedSpillIsTheWritesErrorAndLeavesTheFileAsItWas) {
  for (platform::FileOp op : {platform::FileOp::Open, platform::FileOp::Write, platform::FileOp::Seek,
                              platform::FileOp::Read}) {
    int fired = 0;
    for (int failAt = 0;; ++failAt) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " " + std::to_string(failAt));
      Area area(24);
      const Bytes before = area.tsq.file().bytes();
      const SmallBudget small(2 * sector);
      platform::clearFileFaults();
      platform::failFileOperation(op, failAt);
      beginFileChange(area.file());
      ErrorCode code = err::ok;
      std::uint8_t fill = 1;
      for (const Write& w : writesOver(24, 4, 30)) {
        const Bytes bytes(w.length, fill++);
        code = writeAt(area.file(), dataHeaderSize + w.at, w.length, bytes.data());
        if (code != err::ok) break;
        Bytes back(w.length);
        code = readAt(area.file(), dataHeaderSize + w.at, w.length, back.data());
        if (code != err::ok) break;
        ASSERT_EQ(back, bytes);
      }
      const bool wrote = code == err::ok;
      const ErrorCode committed = wrote ? commitFileChange(area.file()) : err::ok;
      if (!wrote) dropFileChange(area.file());
      const bool failed = platform::fileFaultsFired() > 0;
      platform::clearFileFaults();
      if (!failed) {
        EXPECT_EQ(committed, err::ok);
        break;
      }
      ++fired;
      EXPECT_FALSE(area.scratchLeft());
      // A commit whose journal could not be retired is done.
      if (wrote && committed == err::ok) continue;
      if (wrote) {
        // A read that fails is said as a read, also one of the scratch file.
        if (op == platform::FileOp::Read) {
          EXPECT_EQ(committed, err::readData);
        }
      } else {
        // A scratch file that cannot be made is a folder that holds no new file.
        // A seek is a read's or a write's.
        if (op == platform::FileOp::Open) {
          EXPECT_EQ(code, err::folderReadOnly);
        } else if (op != platform::FileOp::Seek) {
          EXPECT_EQ(code, op == platform::FileOp::Read ? err::readData : err::writeData);
        } else {
          EXPECT_TRUE(code == err::writeData || code == err::readData) << code;
        }
      }
      EXPECT_EQ(area.tsq.file().bytes(), before);
    }
    EXPECT_GT(fired, 0);
  }
}

}  // namespace
