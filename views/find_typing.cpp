#include "views/find_typing.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "records/encoding.h"
#include "resources/ids.h"
#include "storage/paths.h"
#include "views/database.h"
#include "views/list_view.h"
#include "views/values.h"

namespace {

// The letters printed on each digit key; 0 also stands for a space.
constexpr std::array<std::u16string_view, 10> keyLetters = {
    u" ", u"", u"abc", u"def", u"ghi", u"jkl", u"mno", u"pqrs", u"tuv", u"wxyz",
};

// A find longer than this is no name a user types: the keys after it are
// not taken, which also bounds the sorted search's depth.
constexpr std::size_t maxFindKeys = 64;
// Key texts a find keeps read (a few per key and halving step).
constexpr std::size_t maxKeptTexts = 16384;

bool isWordUnit(char16_t unit) {
  const char16_t base = baseUnit(unit);
  return (base >= u'0' && base <= u'9') || (base >= u'a' && base <= u'z') || base >= 0x80;
}

bool matchesAt(const char16_t* text, std::size_t at, std::u16string_view keys) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (text[at + i] == 0 || !keyMatches(keys[i], text[at + i])) return false;
  return true;
}

// A word after the first that starts with the keys.
bool laterWordMatches(const char16_t* text, std::u16string_view keys) {
  for (std::size_t at = 1; text[at] != 0; ++at)
    if (!isWordUnit(text[at - 1]) && isWordUnit(text[at]) && matchesAt(text, at, keys)) return true;
  return false;
}

// The row text of an entry; the empty text when it cannot be read (the
// list shows such a row empty too).
void rowText(Database& db, const RecordIndexEntry& entry, char16_t (&text)[formatBufferSize]) {
  FieldValue value;
  if (listedValue(db, entry, value) != err::ok || !formatValue(text, value)) text[0] = 0;
}

// Reads the rows in the order shown: the first whose text starts with the
// keys (with prefixes) or, failing that, the first with a later word that
// does.
std::int32_t scanRows(Database& db, std::u16string_view keys, bool prefixes) {
  const RecordIndex& index = db.store.records.index;
  const std::uint32_t count = std::min(index.size(), db.store.file.header.recordCount);
  std::int32_t laterWord = -1;
  char16_t text[formatBufferSize];
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t rank = db.ui.reversed ? count - 1 - k : k;
    const RecordIndexEntry& entry = index[rank];
    if ((entry.flags & includedFlag) == 0) continue;
    rowText(db, entry, text);
    if (prefixes && matchesAt(text, 0, keys)) return static_cast<std::int32_t>(rank);
    if (laterWord < 0 && laterWordMatches(text, keys)) {
      laterWord = static_cast<std::int32_t>(rank);
      if (!prefixes) return laterWord;
    }
  }
  return laterWord;
}

// The folded units (as the sort compares them) of every unit a typed key
// matches, in ascending order: where in a sorted run the rows it matches
// stand.
const std::vector<char16_t>& foldedCandidates(char16_t typed) {
  // Typed keys are few (digits, letters): what is made is kept, in nodes
  // that stay where they are.
  static std::map<char16_t, std::vector<char16_t>> made;
  if (auto found = made.find(typed); found != made.end()) return found->second;
  std::vector<char16_t> units;
  for (std::uint32_t u = 1; u < 0x10000; ++u) {
    const auto unit = static_cast<char16_t>(u);
    if (keyMatches(typed, unit)) units.push_back(foldedUnit(unit));
  }
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  return made.emplace(typed, std::move(units)).first->second;
}

// The rows of a list that shows the sort item's texts in the sort order
// (or its reverse): the rows a prefix matches are runs of the order.
class SortedFind {
 public:
  SortedFind(Database& db, std::u16string_view keys) : db_(db), keys_(keys) {}

  std::int32_t find() {
    const std::uint32_t count = std::min(db_.store.records.index.size(), db_.store.file.header.recordCount);
    return search(0, count, 0);
  }

 private:
  const RecordIndex& index() const { return db_.store.records.index; }

  // The folded unit at depth of an entry's key; 0 past its end.
  char16_t unitAt(std::uint32_t rank, std::size_t depth) {
    if (rank != cachedRank_) {
      cachedRank_ = rank;
      auto& texts = db_.ui.findTexts;
      if (auto found = texts.find(rank); found != texts.end()) {
        cached_ = &found->second;
      } else {
        std::u16string text;
        const RecordIndexEntry& entry = index()[rank];
        FieldValue value;
        if (entry.keyPosition != noPosition && readFieldValue(db_.store.file, entry.keyPosition, value) == err::ok &&
            value.valueType == static_cast<std::uint8_t>(ValueType::Text)) {
          // A sample of what was read narrows the next halving in memory.
          db_.store.records.index.learnKey(rank, keyItem(db_.store), value);
          const std::size_t units = std::min<std::size_t>(value.payload.text.count, room::valueText);
          for (std::size_t i = 0; i < units && value.payload.text.chars[i] != 0; ++i)
            text.push_back(foldedUnit(value.payload.text.chars[i]));
        }
        // Kept while the find goes on, within a bound of memory.
        if (texts.size() >= maxKeptTexts) texts.clear();
        try {
          cached_ = &texts.emplace(rank, std::move(text)).first->second;
        } catch (const std::bad_alloc&) {
          texts.clear();
          scratch_ = std::move(text);
          cached_ = &scratch_;
        }
      }
    }
    return depth < cached_->size() ? (*cached_)[depth] : char16_t{0};
  }

  // The first rank in [low, high) whose unit at depth is not below
  // (above, with after) unit.
  std::uint32_t bound(std::uint32_t low, std::uint32_t high, std::size_t depth, char16_t unit, bool after) {
    narrowBySamples(low, high, depth, unit, after);
    while (low < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      const char16_t at = unitAt(mid, depth);
      if (at < unit || (after && at == unit)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  }

  // The key samples the index holds narrow [low, high) before any key is
  // read. Every entry of the range shares the folded units before depth
  // (the runs the search went into), and the keys are in the order of
  // their folded units: whether a key's first depth + 1 units go before
  // those units and unit holds for a first run of the whole index.
  void narrowBySamples(std::uint32_t& low, std::uint32_t& high, std::size_t depth, char16_t unit, bool after) {
    if (low >= high || high - low <= RecordIndex::keySampleStride) return;
    const std::int32_t item = keyItem(db_.store);
    if (item < 0) return;
    std::u16string target;
    for (std::size_t d = 0; d < depth; ++d) target.push_back(unitAt(low, d));
    target.push_back(unit);
    std::uint32_t lowRank = 0;
    std::uint32_t highRank = index().size();
    db_.store.records.index.narrowByKeys(item, -1, [&](const FieldValue& key) {
      if (key.valueType != static_cast<std::uint8_t>(ValueType::Text)) return false;
      const std::size_t units = std::min<std::size_t>(key.payload.text.count, room::valueText);
      for (std::size_t d = 0; d < target.size(); ++d) {
        const char16_t at = d < units && key.payload.text.chars[d] != 0 ? foldedUnit(key.payload.text.chars[d]) : 0;
        if (at != target[d]) return at < target[d];
      }
      return after;
    }, lowRank, highRank);
    // The samples bound the answer in the whole index; the answer in
    // [low, high) is that one held to the range.
    low = std::clamp(lowRank, low, high);
    high = std::clamp(highRank, low, high);
  }

  std::uint32_t includedIn(std::uint32_t low, std::uint32_t high) const {
    return index().includedBefore(high) - index().includedBefore(low);
  }

  // The first listed entry in [low, high), every one of whose keys matches
  // the keys before depth, that the rest of the keys match too.
  std::int32_t search(std::uint32_t low, std::uint32_t high, std::size_t depth) {
    if (low >= high || includedIn(low, high) == 0) return -1;
    if (depth == keys_.size()) {
      const std::uint32_t before = index().includedBefore(low);
      const std::uint32_t row = db_.ui.reversed ? index().includedBefore(high) - 1 : before;
      return static_cast<std::int32_t>(index().includedAt(row));
    }
    // The key's units are many (every accented letter), the runs of the
    // list few: each step halves to the next run that may match and reads
    // which unit it has, skipping the key's units that no row has.
    const std::vector<char16_t>& units = foldedCandidates(keys_[depth]);
    if (units.empty()) return -1;
    if (!db_.ui.reversed) {
      std::size_t k = 0;
      std::uint32_t at = low;
      while (k < units.size()) {
        at = bound(at, high, depth, units[k], false);
        if (at >= high) return -1;
        const char16_t unit = unitAt(at, depth);
        if (unit != units[k]) {
          k = static_cast<std::size_t>(std::lower_bound(units.begin() + static_cast<std::ptrdiff_t>(k), units.end(), unit) -
                                       units.begin());
          continue;
        }
        const std::uint32_t end = bound(at, high, depth, unit, true);
        const std::int32_t found = search(at, end, depth + 1);
        if (found >= 0) return found;
        at = end;
        ++k;
      }
      return -1;
    }
    // The other way round: from the last run down.
    std::size_t k = units.size();
    std::uint32_t top = high;
    while (k > 0) {
      const std::uint32_t after = bound(low, top, depth, units[k - 1], true);
      if (after <= low) return -1;
      const char16_t unit = unitAt(after - 1, depth);
      if (unit != units[k - 1]) {
        k = static_cast<std::size_t>(std::upper_bound(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(k), unit) -
                                     units.begin());
        top = after;
        continue;
      }
      const std::uint32_t start = bound(low, after, depth, unit, false);
      const std::int32_t found = search(start, after, depth + 1);
      if (found >= 0) return found;
      top = start;
      --k;
    }
    return -1;
  }

  Database& db_;
  std::u16string_view keys_;
  std::uint32_t cachedRank_ = 0xFFFFFFFF;
  const std::u16string* cached_ = nullptr;
  std::u16string scratch_;
};

// The list shows the sort item's texts in the sort order: a prefix can be
// searched for instead of read for.
bool listSortedByItsText(const Database& db) {
  const std::uint32_t sortItem = db.store.file.header.sortItem;
  if (sortItem == noItem || sortItem >= static_cast<std::uint32_t>(db.store.layout.itemCount)) return false;
  return listedItem(db) == static_cast<std::int32_t>(sortItem) &&
         db.store.layout.items[sortItem].valueType == static_cast<std::uint8_t>(ValueType::Text);
}

void selectEntryRow(Database& db, std::int32_t entry) {
  const std::int32_t row = rowOf(db, entry);
  if (row >= 0) SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

void findAndSelect(Database& db) {
  std::int32_t entry = -1;
  ignoreError(findTyped(db, db.ui.findKeys, entry), "a row that cannot be read matches nothing");
  db.ui.findFailed = entry < 0;
  if (entry >= 0) selectEntryRow(db, entry);
}

}  // namespace

bool isFindCharacter(char16_t ch) { return ch >= u' ' && ch != u'*' && ch != u'#' && ch != 0x7F; }

bool keyMatches(char16_t typed, char16_t shown) {
  const char16_t base = baseUnit(shown);
  if (typed >= u'0' && typed <= u'9') {
    if (base == typed) return true;
    return keyLetters[static_cast<std::size_t>(typed - u'0')].find(base) != std::u16string_view::npos;
  }
  return base == baseUnit(typed);
}

ErrorCode findTyped(Database& db, std::u16string_view keys, std::int32_t& entry) {
  entry = -1;
  if (keys.empty() || db.store.records.includedCount() == 0) return err::ok;
  if (listSortedByItsText(db)) {
    entry = SortedFind(db, keys).find();
    if (entry < 0) entry = scanRows(db, keys, false);
    return err::ok;
  }
  entry = scanRows(db, keys, true);
  return err::ok;
}

void typeToFind(Database& db, char16_t ch) {
  if (db.ui.findKeys.size() >= maxFindKeys) return;
  // A find that starts afresh reads afresh: the records may have changed.
  if (db.ui.findKeys.empty()) db.ui.findTexts.clear();
  db.ui.findKeys.push_back(ch);
  findAndSelect(db);
}

bool backspaceFind(Database& db) {
  if (db.ui.findKeys.empty()) return false;
  db.ui.findKeys.pop_back();
  db.ui.findFailed = false;
  if (!db.ui.findKeys.empty()) findAndSelect(db);
  return true;
}

void endFind(Database& db) {
  db.ui.findKeys.clear();
  db.ui.findFailed = false;
  db.ui.findTexts.clear();
}

void showListTitle(Database& db) {
  if (!db.isOpen || db.ui.mainWindow == nullptr) return;
  char16_t name[room::filePath] = {};
  entryName(db.store.file.path, name, room::filePath);
  std::u16string title;
  if (db.screen != Screen::ListView) {
    title = name;
  } else {
    if (db.ui.findKeys.empty()) {
      title = name;
    } else {
      title = db.ui.findKeys;
      if (db.ui.findFailed) {
        WCHAR noMatch[32] = {};
        LoadStringW(db.ui.instance, str::noMatch, noMatch, 32);
        title += u"  ";
        title += noMatch;
      }
    }
    std::replace(title.begin(), title.end(), u'\t', u' ');
    const std::uint32_t listed = db.store.records.includedCount();
    const std::uint32_t all = db.store.file.header.recordCount;
    std::string count = std::to_string(listed);
    if (listed != all) count += "/" + std::to_string(all);
    title += u'\t';
    title.append(count.begin(), count.end());
  }
  WCHAR shown[512] = {};
  GetWindowTextW(db.ui.mainWindow, shown, 512);
  if (title != shown) SetWindowTextW(db.ui.mainWindow, title.c_str());
}
