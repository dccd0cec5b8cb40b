#include "storage/data_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/win_base.h"

namespace {

std::uint32_t slotOf(std::uint32_t pageOffset) { return (pageOffset / DataCache::pageSize) % DataCache::pageCount; }

bool holds(const DataCache::Page& page, HANDLE file, std::uint32_t pageOffset) {
  return page.file == file && page.offset == pageOffset;
}

// Reads the page at pageOffset into its slot, and when the read follows on
// the last one, the pages after it up to a run (or the last slot).
bool load(DataCache& cache, HANDLE file, std::uint32_t pageOffset) {
  const std::uint32_t slot = slotOf(pageOffset);
  const bool following = !cache.probing && cache.lastFile == file && cache.lastEnd == pageOffset;
  std::uint32_t count = following ? DataCache::runPages : 1;
  if (count > DataCache::pageCount - slot) count = DataCache::pageCount - slot;
  for (std::uint32_t k = 0; k < count; ++k) cache.pages[slot + k].file = nullptr;
  cache.lastFile = nullptr;
  if (SetFilePointer(file, static_cast<LONG>(pageOffset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return false;
  DWORD read = 0;
  if (!ReadFile(file, cache.bytes[slot], count * DataCache::pageSize, &read, nullptr)) return false;
  // The first page is kept even when the file ends before it; the others
  // only with what the file held there.
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t start = k * DataCache::pageSize;
    if (k > 0 && read <= start) break;
    DataCache::Page& page = cache.pages[slot + k];
    page.file = file;
    page.offset = pageOffset + start;
    page.valid = read > start ? std::min<std::uint32_t>(read - start, DataCache::pageSize) : 0;
  }
  cache.lastFile = file;
  cache.lastEnd = pageOffset + count * DataCache::pageSize;
  return true;
}

constexpr std::uint32_t keptCount = DataCache::keptSets * DataCache::keptWays;

std::uint32_t keptSetOf(std::uint32_t pageOffset) {
  return (pageOffset / DataCache::pageSize) % DataCache::keptSets * DataCache::keptWays;
}

// The kept way holding the page, or keptCount.
std::uint32_t findKept(const DataCache& cache, HANDLE file, std::uint32_t pageOffset) {
  if (!cache.kept) return keptCount;
  const std::uint32_t set = keptSetOf(pageOffset);
  for (std::uint32_t w = set; w < set + DataCache::keptWays; ++w)
    if (holds(cache.kept->pages[w], file, pageOffset)) return w;
  return keptCount;
}

// The way a new page of the set takes: an empty one, else the least
// recently used; keptCount when the kept pages cannot be had.
std::uint32_t keptVictim(DataCache& cache, std::uint32_t pageOffset) {
  // Default-initialised: a page's bytes are read before they are used, and
  // zeroing a megabyte of them cost the first search more than its probes.
  if (!cache.kept) cache.kept.reset(new (std::nothrow) DataCache::Kept);
  if (!cache.kept) return keptCount;
  const std::uint32_t set = keptSetOf(pageOffset);
  std::uint32_t victim = set;
  for (std::uint32_t w = set; w < set + DataCache::keptWays; ++w) {
    if (cache.kept->pages[w].file == nullptr) return w;
    if (cache.kept->used[w] < cache.kept->used[victim]) victim = w;
  }
  return victim;
}

void touchKept(DataCache& cache, std::uint32_t way) { cache.kept->used[way] = ++cache.keptClock; }

// Reads the one page at pageOffset into a kept way; null when the read fails.
const std::uint8_t* loadKept(DataCache& cache, HANDLE file, std::uint32_t pageOffset, std::uint32_t way,
                             std::uint32_t& valid) {
  DataCache::Page& page = cache.kept->pages[way];
  page.file = nullptr;
  cache.lastFile = nullptr;
  if (SetFilePointer(file, static_cast<LONG>(pageOffset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return nullptr;
  DWORD read = 0;
  if (!ReadFile(file, cache.kept->bytes[way], DataCache::pageSize, &read, nullptr)) return nullptr;
  page.file = file;
  page.offset = pageOffset;
  page.valid = std::min<std::uint32_t>(read, DataCache::pageSize);
  touchKept(cache, way);
  cache.lastFile = file;
  cache.lastEnd = pageOffset + DataCache::pageSize;
  valid = page.valid;
  return cache.kept->bytes[way];
}

// The bytes of the page at pageOffset and how many of them the file held
// (valid), from a slot or a kept page, read when neither holds it; null
// when the read fails. A probe that keeps its pages puts the page among
// the kept ones.
const std::uint8_t* pageAt(DataCache& cache, HANDLE file, std::uint32_t pageOffset, std::uint32_t& valid) {
  const std::uint32_t slot = slotOf(pageOffset);
  const std::uint32_t way = findKept(cache, file, pageOffset);
  if (way != keptCount) {
    touchKept(cache, way);
    valid = cache.kept->pages[way].valid;
    return cache.kept->bytes[way];
  }
  const DataCache::Page& page = cache.pages[slot];
  if (holds(page, file, pageOffset)) {
    if (cache.keep) {
      const std::uint32_t victim = keptVictim(cache, pageOffset);
      if (victim != keptCount) {
        cache.kept->pages[victim] = page;
        std::memcpy(cache.kept->bytes[victim], cache.bytes[slot], DataCache::pageSize);
        touchKept(cache, victim);
      }
    }
    valid = page.valid;
    return cache.bytes[slot];
  }
  if (cache.keep) {
    const std::uint32_t victim = keptVictim(cache, pageOffset);
    if (victim != keptCount) return loadKept(cache, file, pageOffset, victim, valid);
  }
  if (!load(cache, file, pageOffset)) return nullptr;
  valid = cache.pages[slot].valid;
  return cache.bytes[slot];
}

// Brings one page's copy in line with a write of chunk bytes at within.
void applyWrite(DataCache::Page& page, std::uint8_t* bytes, std::uint32_t within, std::uint32_t chunk,
                const std::uint8_t* in, bool succeeded) {
  // Bytes beyond what the page held leave a gap it cannot vouch for.
  if (!succeeded || within > page.valid) {
    page.file = nullptr;
  } else {
    std::memcpy(bytes + within, in, chunk);
    page.valid = std::max(page.valid, within + chunk);
  }
}

}  // namespace

bool cachedRead(DataCache& cache, HANDLE file, std::uint32_t offset, std::uint32_t length, void* destination) {
  if (cache.bypass) {
    DWORD read = 0;
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, destination, length, &read, nullptr) && read == length;
  }
  auto* out = static_cast<std::uint8_t*>(destination);
  while (length > 0) {
    const std::uint32_t pageOffset = offset - offset % DataCache::pageSize;
    std::uint32_t valid = 0;
    const std::uint8_t* page = pageAt(cache, file, pageOffset, valid);
    if (page == nullptr) return false;
    const std::uint32_t within = offset - pageOffset;
    const std::uint32_t chunk = std::min(length, DataCache::pageSize - within);
    if (within + chunk > valid) return false;  // past the end of the file
    std::memcpy(out, page + within, chunk);
    out += chunk;
    offset += chunk;
    length -= chunk;
  }
  return true;
}

const std::uint8_t* cachedSpan(const DataCache& cache, HANDLE file, std::uint32_t offset, std::uint32_t& available) {
  if (cache.bypass) return nullptr;  // every read must reach the file
  const std::uint32_t pageOffset = offset - offset % DataCache::pageSize;
  const std::uint32_t slot = slotOf(pageOffset);
  const DataCache::Page& page = cache.pages[slot];
  const std::uint32_t within = offset - pageOffset;
  if (holds(page, file, pageOffset)) {
    if (within >= page.valid) return nullptr;
    available = page.valid - within;
    return cache.bytes[slot] + within;
  }
  const std::uint32_t way = findKept(cache, file, pageOffset);
  if (way == keptCount) return nullptr;
  const DataCache::Page& kept = cache.kept->pages[way];
  if (within >= kept.valid) return nullptr;
  available = kept.valid - within;
  return cache.kept->bytes[way] + within;
}

void noteWrite(DataCache& cache, HANDLE file, std::uint32_t offset, std::uint32_t length, const void* source,
               bool succeeded) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  std::uint64_t at = offset;
  while (at < end) {
    const auto pageOffset = static_cast<std::uint32_t>(at - at % DataCache::pageSize);
    const auto within = static_cast<std::uint32_t>(at - pageOffset);
    const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - at, DataCache::pageSize - within));
    const std::uint32_t slot = slotOf(pageOffset);
    DataCache::Page& page = cache.pages[slot];
    if (holds(page, file, pageOffset)) applyWrite(page, cache.bytes[slot], within, chunk, in + (at - offset), succeeded);
    const std::uint32_t way = findKept(cache, file, pageOffset);
    if (way != keptCount)
      applyWrite(cache.kept->pages[way], cache.kept->bytes[way], within, chunk, in + (at - offset), succeeded);
    at += chunk;
  }
}

void clearCache(DataCache& cache) {
  for (auto& page : cache.pages) page.file = nullptr;
  if (cache.kept)
    for (auto& page : cache.kept->pages) page.file = nullptr;
  cache.lastFile = nullptr;
}

bool reserveWindow(ReadWindow& window) {
  if (!window.bytes) window.bytes.reset(new (std::nothrow) std::uint8_t[ReadWindow::runSize]);
  return window.bytes != nullptr;
}

bool fillWindow(ReadWindow& window, HANDLE file, std::uint32_t offset) {
  window.file = nullptr;
  window.valid = 0;
  if (!window.bytes) return false;
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  DWORD read = 0;
  if (!ReadFile(file, window.bytes.get(), ReadWindow::runSize, &read, nullptr)) return false;
  window.file = file;
  window.offset = offset;
  window.valid = std::min<std::uint32_t>(read, ReadWindow::runSize);
  return true;
}

const std::uint8_t* windowSpan(const ReadWindow& window, HANDLE file, std::uint32_t offset, std::uint32_t& available) {
  available = 0;
  if (window.file == nullptr || window.file != file || offset < window.offset) return nullptr;
  const std::uint32_t within = offset - window.offset;
  if (within >= window.valid) return nullptr;
  available = window.valid - within;
  return window.bytes.get() + within;
}
