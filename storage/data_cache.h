// A small read cache over the data area of the open file. Opening a
// database walks every record header and key entry, and each of those is a
// few bytes: served from whole pages, that walk costs a read per page
// instead of a seek and a read per field, and a walk that goes forward
// through the file reads a run of pages at a time. Writes go to the file
// first and then into the pages they touch, so the cache never holds what
// the file does not.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win_types.h"

struct DataCache {
  static constexpr std::uint32_t pageSize = 4096;
  static constexpr std::uint32_t pageCount = 128;
  // Pages read at once when a miss follows on the last pages read.
  static constexpr std::uint32_t runPages = 16;
  struct Page {
    HANDLE file = nullptr;        // the file the page was read from; null: empty
    std::uint32_t offset = 0;     // file offset of the page's first byte
    std::uint32_t valid = 0;      // bytes the file held there when read
  };
  Page pages[pageCount];
  // A page's bytes; consecutive pages of the file have consecutive slots,
  // so a run is read straight into them.
  std::uint8_t bytes[pageCount][pageSize];
  // Where the last read from the file ended: a miss there reads a run.
  HANDLE lastFile = nullptr;
  std::uint32_t lastEnd = 0;
  // Every read goes to the file and nothing is kept, as when the database
  // is far larger than the cache: set by tests that fail each read of an
  // operation in turn.
  bool bypass = false;

  // Pages the key search keeps apart from the slots above. Its binary
  // search starts every time from the same few keys: in a file of a
  // million records, the pages of its deeper probes would otherwise evict
  // the pages of those first levels from their slots, and every search
  // would read them again. Kept pages go in sets of keptWays, each a
  // small LRU, and are brought in line with writes exactly as the slots
  // above; their memory is taken at the first probe that keeps a page.
  static constexpr std::uint32_t keptSets = 64;
  static constexpr std::uint32_t keptWays = 4;
  struct Kept {
    Page pages[keptSets * keptWays];
    std::uint32_t used[keptSets * keptWays] = {};  // last use; larger is newer
    std::uint8_t bytes[keptSets * keptWays][pageSize];
  };
  std::unique_ptr<Kept> kept;
  std::uint32_t keptClock = 0;
  // Set by the key search around one probe (see ProbeScope): a miss then
  // reads its one page, not a run, since the probes of a binary search
  // jump about; keep also keeps the page among the kept ones.
  bool probing = false;
  bool keep = false;
};

// The reads made while it lives are the key search's probes; keep: the
// pages they touch are kept (a probe of the first levels of the search).
class ProbeScope {
 public:
  ProbeScope(DataCache& cache, bool keep) : cache_(cache) {
    cache_.probing = true;
    cache_.keep = keep;
  }
  ~ProbeScope() {
    cache_.probing = false;
    cache_.keep = false;
  }
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;

 private:
  DataCache& cache_;
};

// Reads length bytes at the file offset through the cache; false when the
// file does not hold them all (a seek or read failure, or the end of the file).
bool cachedRead(DataCache& cache, HANDLE file, std::uint32_t offset, std::uint32_t length, void* destination);

// The cached bytes from the file offset to the end of what its page holds
// (available of them), or null when the page is not in the cache. Nothing
// is read from the file.
const std::uint8_t* cachedSpan(const DataCache& cache, HANDLE file, std::uint32_t offset, std::uint32_t& available);

// Brings the cache in line with a write of length bytes at offset: the
// bytes written when it succeeded, otherwise the pages it touched are dropped.
void noteWrite(DataCache& cache, HANDLE file, std::uint32_t offset, std::uint32_t length, const void* source,
               bool succeeded);

// Forgets every page, the kept ones too (bypass stays as it is).
void clearCache(DataCache& cache);

// A long run of the file read at once, for walks that visit every record
// in the order of their place in the file (a SearchButton, the key
// collection of a sort): each read brings a run of records instead of the
// one page a record header or value would cost. Its memory is one run,
// whatever the size of the file. It serves one walk, during which nothing
// writes the file.
struct ReadWindow {
  static constexpr std::uint32_t runSize = 512 * 1024;
  std::unique_ptr<std::uint8_t[]> bytes;  // runSize bytes once first filled
  HANDLE file = nullptr;                   // null: holds nothing
  std::uint32_t offset = 0;                // file offset of bytes[0]
  std::uint32_t valid = 0;                 // bytes the file held there
};

// Takes the window's buffer; false when memory runs out.
bool reserveWindow(ReadWindow& window);

// Reads the run from the file offset on into the window (reserved first);
// false when the seek or read fails (the window then holds nothing). A run
// cut short by the end of the file is no failure.
bool fillWindow(ReadWindow& window, HANDLE file, std::uint32_t offset);

// The window's bytes from the file offset to the end of its run (available
// of them), or null when it does not hold that offset.
const std::uint8_t* windowSpan(const ReadWindow& window, HANDLE file, std::uint32_t offset, std::uint32_t& available);
