/*
 * Models what the database and its journal hold after a kill or a power cut, by replaying an
 * operation's recorded file events onto in-memory images. `eventsOf` keeps only the two files'
 * events, and `apply` plays one event onto a `Disk`. `cutsOf` walks the events in order. Before
 * each one it records the disk as a kill would leave it and a set of power-cut variants, which
 * `cutFile` builds from a per-file `Tracked` record of the last flushed image and the sectors
 * written since. `costOf` tallies the same events into counts of writes, journal bytes and
 * flushes.
 */
#include "tests/robustness/crash_model.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace robust {

namespace {

using Kind = platform::RecordedWrite::Kind;
// Unflushed writes are tracked and survive or are lost in whole units of this many bytes.
constexpr std::uint64_t sector = 512;

// Both paths are resolved with errors ignored, so different spellings of one file match.
bool samePath(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

FileImage& fileOf(Disk& disk, const Event& event) { return event.journal ? disk.journal : disk.database; }

// A write past the end first grows the file with zero bytes. A resize sets the length to the
// event's offset, and an unlink leaves an empty, nonexistent file. A flush changes no bytes here;
// `cutsOf` uses it to move the flushed point.
void apply(Disk& disk, const Event& event) {
  FileImage& file = fileOf(disk, event);
  switch (event.kind) {
    case Kind::Write:
      file.exists = true;
      if (file.bytes.size() < event.offset + event.bytes.size()) file.bytes.resize(event.offset + event.bytes.size(), 0);
      std::copy(event.bytes.begin(), event.bytes.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(event.offset));
      break;
    case Kind::Resize:
      file.exists = true;
      file.bytes.resize(event.offset, 0);
      break;
    case Kind::Unlink:
      file = FileImage{};
      break;
    case Kind::Flush:
      break;
  }
}

// One file under a power cut: what it held at its last flush, and what
// was written since, sector by sector.
struct Tracked {
  FileImage flushed;
  std::set<std::uint64_t> sectors;
  bool resized = false;
};

// garbage: an unflushed sector that holds neither its old nor its new
// bytes but anything (what a device may leave of a sector it was writing).
constexpr std::uint64_t noSector = UINT64_MAX;

FileImage cutFile(const Tracked& tracked, const FileImage& current, int mode, std::mt19937& random,
                  std::uint64_t garbage = noSector) {
  // mode 0: no unflushed sector survives; 1: all of them; 2: any subset.
  if (!current.exists) return FileImage{};
  // The result starts from the last flushed image and is marked existing even if that image never
  // existed. A file made and never flushed can therefore come back empty.
  FileImage result = tracked.flushed;
  result.exists = true;
  std::size_t length = result.bytes.size();
  // The length switches to the current one only when it was resized or differs, and only in mode 1
  // or on a coin flip in mode 2.
  if (tracked.resized || current.bytes.size() != length) {
    const bool newLength = mode == 1 || (mode == 2 && (random() & 1) != 0);
    if (newLength) length = current.bytes.size();
  }
  std::vector<std::uint8_t> bytes = result.bytes;
  // The bytes are padded to the larger of the two lengths so that kept sectors past the old end
  // can be copied. The final resize then cuts them to the chosen length.
  bytes.resize(std::max(bytes.size(), current.bytes.size()), 0);
  // Example: flushed length 1024, then 100 bytes written at offset 1000, giving sectors 1 and 2
  // and a current length of 1100. Mode 0 gives the flushed 1024 bytes. Mode 1 gives 1100 bytes
  // with offsets 512 to 1099 taken from the current image.
  for (std::uint64_t s : tracked.sectors) {
    const bool keep = mode == 1 || (mode == 2 && (random() & 1) != 0);
    if (!keep) continue;
    for (std::uint64_t i = s * sector; i < (s + 1) * sector && i < current.bytes.size(); ++i) bytes[i] = current.bytes[i];
  }
  if (garbage != noSector)
    for (std::uint64_t i = garbage * sector; i < (garbage + 1) * sector && i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(random());
  bytes.resize(length, 0);
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace

std::vector<Event> eventsOf(const std::vector<platform::RecordedWrite>& recorded, const std::string& databasePath,
                            const std::string& journalPath) {
  std::vector<Event> events;
  for (const platform::RecordedWrite& write : recorded) {
    const bool database = samePath(write.path, databasePath);
    // A path that matches both files counts as the database.
    const bool journal = !database && samePath(write.path, journalPath);
    if (!database && !journal) continue;
    events.push_back({write.kind, journal, write.offset, write.bytes});
  }
  return events;
}

Disk applied(const Disk& start, const std::vector<Event>& events, std::size_t count) {
  Disk disk = start;
  // Counts past the end of the events are clamped, so the whole list is applied.
  for (std::size_t i = 0; i < count && i < events.size(); ++i) apply(disk, events[i]);
  return disk;
}

std::vector<Cut> cutsOf(const Disk& start, const std::vector<Event>& events, int seeds) {
  std::vector<Cut> cuts;
  Disk current = start;
  Tracked tracked[2];
  tracked[0].flushed = start.database;
  tracked[1].flushed = start.journal;
  for (std::size_t k = 0;; ++k) {
    const std::string where = "after " + std::to_string(k) + " of " + std::to_string(events.size());
    cuts.push_back({"killed " + where, k, false, current});
    for (int mode = 0; mode < 2 + seeds; ++mode) {
      // Seeds depend only on the point k and the mode, so every run of the sweep produces the same
      // cuts. Mode 2 and above all draw random subsets, labelled seed 1 onward.
      std::mt19937 random(static_cast<std::uint32_t>(1000 * k + static_cast<std::size_t>(mode)));
      Disk cut = current;
      cut.database = cutFile(tracked[0], current.database, std::min(mode, 2), random);
      cut.journal = cutFile(tracked[1], current.journal, std::min(mode, 2), random);
      const char* kept = mode == 0 ? "none" : mode == 1 ? "all" : "some";
      cuts.push_back({"power cut " + where + ", unflushed sectors kept: " + kept +
                          (mode >= 2 ? " (seed " + std::to_string(mode - 1) + ")" : ""),
                      k, true, cut});
    }
    // And one more: any subset kept, and one unflushed sector of either
    // file filled with garbage.
    const std::size_t unflushed = tracked[0].sectors.size() + tracked[1].sectors.size();
    if (unflushed > 0) {
      std::mt19937 random(static_cast<std::uint32_t>(1000 * k + 999));
      // The pick indexes the database's unflushed sectors first, then the journal's.
      std::size_t pick = random() % unflushed;
      const bool inDatabase = pick < tracked[0].sectors.size();
      if (!inDatabase) pick -= tracked[0].sectors.size();
      const std::set<std::uint64_t>& sectors = tracked[inDatabase ? 0 : 1].sectors;
      const std::uint64_t garbage = *std::next(sectors.begin(), static_cast<std::ptrdiff_t>(pick));
      Disk cut = current;
      cut.database = cutFile(tracked[0], current.database, 2, random, inDatabase ? garbage : noSector);
      cut.journal = cutFile(tracked[1], current.journal, 2, random, inDatabase ? noSector : garbage);
      cuts.push_back({"power cut " + where + ", unflushed sectors kept: some, sector " + std::to_string(garbage) +
                          " of the " + (inDatabase ? "database" : "journal") + " garbage",
                      k, true, cut});
    }
    if (k == events.size()) break;
    const Event& event = events[k];
    // The torn write puts the first half of the bytes at the write's offset onto the disk as it
    // stood before the write.
    if (event.kind == Kind::Write && event.bytes.size() >= 2) {
      Event half = event;
      half.bytes.resize(half.bytes.size() / 2);
      Disk torn = current;
      apply(torn, half);
      cuts.push_back({"killed in the middle of write " + std::to_string(k + 1), k, false, torn});
    }
    // Sectors are marked before the event is applied. A flush or unlink then makes the file's
    // state after the event its new flushed image and clears the marks.
    Tracked& file = tracked[event.journal ? 1 : 0];
    switch (event.kind) {
      case Kind::Write:
        // Every sector that the range from offset to offset plus length touches is marked,
        // including partly covered first and last ones.
        for (std::uint64_t s = event.offset / sector; s * sector < event.offset + event.bytes.size(); ++s)
          file.sectors.insert(s);
        break;
      case Kind::Resize:
        file.resized = true;
        break;
      case Kind::Flush:
        break;
      case Kind::Unlink:
        break;
    }
    apply(current, event);
    FileImage& now = event.journal ? current.journal : current.database;
    if (event.kind == Kind::Flush || event.kind == Kind::Unlink) {
      file.flushed = now;
      file.sectors.clear();
      file.resized = false;
    }
  }
  return cuts;
}

// Flushes of both files are counted together; resizes and unlinks cost nothing here.
Cost costOf(const std::vector<Event>& events) {
  Cost cost;
  for (const Event& event : events) {
    if (event.kind == Kind::Flush) ++cost.flushes;
    if (event.kind != Kind::Write) continue;
    if (event.journal) {
      ++cost.journalWrites;
      cost.journalBytes += event.bytes.size();
    } else {
      ++cost.databaseWrites;
    }
  }
  return cost;
}

}  // namespace robust
