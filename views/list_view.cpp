#include "views/list_view.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "records/encoding.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/commit.h"
#include "views/values.h"
#include "storage/layout.h"

ErrorCode fillRecordList(Database& db) {
  if (db.screen == Screen::ListView) return err::ok;
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;
  return fillRows(db);
}

namespace {

// Rows within keptAround of the current record keep their text from the
// fill (Ui::keptRowTexts): they are drawn again behind every dialog and
// message of a command, where a read could fail with no one to tell. Other
// rows are read as they are drawn. A fill starts afresh; between fills no
// key value is written.
constexpr std::uint32_t keptAround = 64;

bool keepsTextOf(const Database& db, std::uint32_t entry) {
  const auto current = static_cast<std::int64_t>(db.store.current.currentEntry);
  const auto distance = static_cast<std::int64_t>(entry) - current;
  return distance >= -static_cast<std::int64_t>(keptAround) && distance <= static_cast<std::int64_t>(keptAround);
}

void keepText(Database& db, Position position, const char16_t* text) {
  try {
    db.ui.keptRowTexts.emplace_back(position, text);
  } catch (const std::bad_alloc&) {
    // Not kept: it is read again when drawn.
  }
}

// The position a row's text is kept by: its value's, which the index holds
// for the key item alone (none for another listed item: its rows are read
// as they are drawn).
Position keptAt(const Database& db, std::int32_t key, const RecordIndexEntry& entry) {
  return key >= 0 && key == keyItem(db.store) ? entry.keyPosition : noPosition;
}

const std::u16string* keptText(const Database& db, Position position) {
  for (const auto& [at, text] : db.ui.keptRowTexts)
    if (at == position) return &text;
  return nullptr;
}

// The value that a key is read into: it carries the key item's `valueType`
// and `fieldId`. Without a key item the rows show the empty text: no value
// may come from outside the layout.
FieldValue workingKey(const Database& db, std::int32_t key) {
  FieldValue working{};
  if (key >= 0) {
    working = db.store.current.value[key];
  } else {
    working.valueType = static_cast<std::uint8_t>(ValueType::Text);
  }
  working.next = noPosition;
  return working;
}

// True when loading the index (or a sort) already saw the entry's key
// whole in the file with a value of a known type: the fill need not read it
// again to check it. Not when a failed change left the file damaged: what
// it holds then is no longer what was seen.
bool keySeenReadable(const Database& db, std::int32_t key, const RecordIndexEntry& entry) {
  return key >= 0 && key == keyItem(db.store) && entry.keyPosition != noPosition &&
         (entry.flags & keyReadableFlag) != 0 && !damaged(db.store.file);
}

// Where the entry's record stores the listed item's value: the index keeps
// the key item's; another item's is looked for in the record's entries.
ErrorCode listedPosition(Database& db, std::int32_t item, const RecordIndexEntry& entry, Position& position) {
  position = noPosition;
  if (item < 0) return err::ok;
  if (item == keyItem(db.store)) {
    position = entry.keyPosition;
    return err::ok;
  }
  RecordHeader header;
  if (ErrorCode code = readRecordHeader(db.store.file, entry.position, header)) return code;
  return findKeyField(db.store, header.firstField, item, position);
}

// An included entry's listed value into `working`; 0, or the code of the
// read that failed, or err::conversion when formatValue knows no text for
// its type. The fill checks every row so without making its text.
ErrorCode readKey(Database& db, std::int32_t key, const RecordIndexEntry& entry, FieldValue& working) {
  Position position = noPosition;
  if (ErrorCode code = listedPosition(db, key, entry, position)) return code;
  if (position != noPosition) {
    if (ErrorCode code = readFieldValue(db.store.file, position, working)) return code;
  } else {
    resetValue(working);
  }
  return isKnownValueType(working.valueType) ? err::ok : err::conversion;
}

// An included entry's row text into `text`; 0, or the code of the read or
// conversion that failed.
ErrorCode keyText(Database& db, std::int32_t key, const RecordIndexEntry& entry, FieldValue& working,
                  char16_t (&text)[formatBufferSize]) {
  if (ErrorCode code = readKey(db, key, entry, working)) return code;
  return formatValue(text, working) ? err::ok : err::conversion;
}

// Checks that every included record's key can be read and shown, reading
// the entries in the order they stand in the file rather than in list
// order: after a sort by another column the list order jumps about the
// file, and every row would cost a read of its own. A value that cannot be
// read is the fill's failure, as it would be in list order (a retry that
// happened to succeed would hide the fault from the user). `done` stays
// false when memory runs out or a value cannot be shown: the rows are then
// checked in list order, which finds the row that fails.
ErrorCode checkKeysInFileOrder(Database& db, std::int32_t key, bool& done) {
  done = false;
  if (key != keyItem(db.store)) return err::ok;
  const std::uint32_t count = db.store.file.header.recordCount;
  const RecordIndex& index = db.store.records.index;
  FieldValue working = workingKey(db, key);
  try {
    std::vector<std::pair<Position, std::uint32_t>> byPosition;
    for (std::uint32_t i = 0; i < count; ++i)
      if ((index[i].flags & includedFlag) != 0 && index[i].keyPosition != noPosition &&
          !keySeenReadable(db, key, index[i]))
        byPosition.emplace_back(index[i].keyPosition, i);
    std::sort(byPosition.begin(), byPosition.end());
    char16_t text[formatBufferSize];
    for (const auto& [position, i] : byPosition) {
      if (ErrorCode code = readFieldValue(db.store.file, position, working)) return code;
      if (!isKnownValueType(working.valueType)) return err::ok;
      if (keepsTextOf(db, i) && formatValue(text, working)) keepText(db, position, text);
    }
  } catch (const std::bad_alloc&) {
    return err::ok;
  }
  done = true;
  return err::ok;
}

}  // namespace

// The list box keeps no text: it holds the count of rows, and asks for the
// texts of the rows it shows (listRowInfo). Every key is still read once
// here and checked to have a text, so that a value that cannot be read or
// shown fails the fill as before, leaving the rows listed before it (a key
// that loading the index already saw whole is not read again); only the
// rows about the current record are made into texts.
//
// The rows are counted, and the keys still to read are read, in one walk
// of the index in list order while those keys stand in the file in that
// order, as in a file written in its sort order. The first that stands
// before the one read last shows a list order that jumps about the file:
// the keys are then checked in file order (checkKeysInFileOrder) and the
// walk starts again with them checked.
ErrorCode fillRows(Database& db) {
  const std::int32_t key = listedItem(db);
  const RecordIndex& index = db.store.records.index;
  const std::uint32_t count = db.store.file.header.recordCount;
  FieldValue working = workingKey(db, key);
  const bool inFileOrderMatters = key >= 0 && key == keyItem(db.store);
  // keySeenReadable's parts that do not depend on the entry.
  const bool seenAny = inFileOrderMatters && !damaged(db.store.file);
  const auto setRows = [&](std::int32_t rows) {
    const LONG_PTR style = GetWindowLongW(db.ui.listBox, GWL_STYLE);
    if ((style & LBS_NODATA) == 0) SetWindowLongW(db.ui.listBox, GWL_STYLE, style | LBS_NODATA);
    SendMessageW(db.ui.listBox, LB_RESETCONTENT, 0, 0);
    return SendMessageW(db.ui.listBox, LB_SETCOUNT, static_cast<WPARAM>(rows), 0);
  };
  bool checked = false;
  bool orderTried = false;
  std::int32_t rows = 0;
  for (bool again = true; again;) {
    again = false;
    db.ui.keptRowTexts.clear();
    rows = 0;
    Position last = 0;
    std::uint32_t i = 0;
    for (auto at = index.begin(); at != index.end() && i < count; ++at, ++i) {
      const RecordIndexEntry& entry = *at;
      if ((entry.flags & includedFlag) == 0) continue;
      if (seenAny && entry.keyPosition != noPosition && (entry.flags & keyReadableFlag) != 0) {
        // Read only when its text is kept; a read that fails fails the fill
        // as any other would.
        if (keepsTextOf(db, i)) {
          if (ErrorCode code = readKey(db, key, entry, working)) {
            setRows(rows);
            return code;
          }
          char16_t text[formatBufferSize];
          if (formatValue(text, working)) keepText(db, keptAt(db, key, entry), text);
        }
      } else if (!checked) {
        if (inFileOrderMatters && !orderTried && entry.keyPosition != noPosition) {
          if (entry.keyPosition < last) {
            db.ui.keptRowTexts.clear();
            if (ErrorCode code = checkKeysInFileOrder(db, key, checked)) return code;
            // Checked or not, the walk starts again: unchecked, it reads
            // every key in list order, which finds the row that fails.
            orderTried = true;
            again = true;
            break;
          }
          last = entry.keyPosition;
        }
        if (ErrorCode code = readKey(db, key, entry, working)) {
          setRows(rows);
          return code;
        }
        char16_t text[formatBufferSize];
        if (keptAt(db, key, entry) != noPosition && keepsTextOf(db, i) && formatValue(text, working))
          keepText(db, keptAt(db, key, entry), text);
      }
      ++rows;
    }
  }
  if (setRows(rows) < 0) return err::memory;
  const std::int32_t current = db.store.current.currentEntry;
  if (current < 0 || static_cast<std::uint32_t>(current) >= db.store.file.header.recordCount) return internalError();
  const std::int32_t row = rowOf(db, current);
  if (row == -1) return internalError();
  SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  return err::ok;
}

std::int32_t listedItem(const Database& db) { return keyItem(db.store); }

std::int32_t rowOf(const Database& db, std::int32_t entry) {
  const RecordIndex& index = db.store.records.index;
  if (entry < 0 || static_cast<std::uint32_t>(entry) >= index.size()) return -1;
  const auto rank = static_cast<std::uint32_t>(entry);
  if ((index[rank].flags & includedFlag) == 0) return -1;
  const auto before = static_cast<std::int32_t>(index.includedBefore(rank));
  return db.ui.reversed ? static_cast<std::int32_t>(index.includedCount()) - 1 - before : before;
}

std::int32_t entryOfRow(const Database& db, std::int32_t row) {
  const RecordIndex& index = db.store.records.index;
  const auto included = static_cast<std::int32_t>(index.includedCount());
  if (row < 0 || row >= included) return -1;
  const std::int32_t fromFirst = db.ui.reversed ? included - 1 - row : row;
  const std::uint32_t rank = index.includedAt(static_cast<std::uint32_t>(fromFirst));
  return rank < index.size() ? static_cast<std::int32_t>(rank) : -1;
}

std::int32_t nextListedAfterRemoval(const Database& db, std::uint32_t count, std::int32_t removed) {
  const RecordIndex& index = db.store.records.index;
  if (index.size() < count || count == 0) return -1;
  auto included = [&](std::uint32_t i) { return (index[i].flags & includedFlag) != 0; };
  const std::uint32_t start = removed < 0 ? 0 : static_cast<std::uint32_t>(removed);
  // The entry that followed the removed one in the order shown, else the
  // one that came before it.
  auto forward = [&]() -> std::int32_t {
    for (std::uint32_t i = start; i < count; ++i)
      if (included(i)) return static_cast<std::int32_t>(i);
    return -1;
  };
  auto backward = [&]() -> std::int32_t {
    for (std::uint32_t i = std::min(start, count); i-- > 0;)
      if (included(i)) return static_cast<std::int32_t>(i);
    return -1;
  };
  const std::int32_t first = db.ui.reversed ? backward() : forward();
  return first >= 0 ? first : (db.ui.reversed ? forward() : backward());
}

std::int32_t firstListedEntry(const Database& db) { return entryOfRow(db, 0); }

BOOL listRowInfo(Database& db, NMLBDISPINFOW& info) {
  const std::int32_t entry = entryOfRow(db, info.iItem);
  if (entry < 0) return FALSE;
  info.lParam = entry;
  if ((info.mask & LBIF_TEXT) == 0) return TRUE;
  if (info.pszText == nullptr || info.cchTextMax <= 0) return FALSE;
  const std::int32_t key = listedItem(db);
  const RecordIndexEntry& listed = db.store.records.index[entry];
  char16_t text[formatBufferSize];
  const Position at = keptAt(db, key, listed);
  const std::u16string* kept = at != noPosition ? keptText(db, at) : nullptr;
  if (kept != nullptr) {
    const std::size_t units = std::min(kept->size(), static_cast<std::size_t>(formatBufferSize - 1));
    std::copy_n(kept->data(), units, text);
    text[units] = 0;
  } else {
    FieldValue working = workingKey(db, key);
    // The fill read every key once; a read that fails now shows an empty row.
    if (keyText(db, key, listed, working, text) != err::ok) return FALSE;
  }
  std::size_t length = 0;
  auto put = [&](const char16_t* part) {
    for (std::size_t i = 0; part[i] != 0 && length + 1 < static_cast<std::size_t>(info.cchTextMax); ++i)
      info.pszText[length++] = part[i] == u'\t' ? u' ' : part[i];
  };
  put(text);
  // The second value follows a tab: the list box puts it at the row's right
  // end and cuts it to fit.
  if (secondValueText(db, listed, text)) {
    if (length + 1 < static_cast<std::size_t>(info.cchTextMax)) info.pszText[length++] = u'\t';
    put(text);
  }
  info.pszText[length] = 0;
  return TRUE;
}

bool isValueItem(const LayoutItem& item) {
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field:
    case ItemKind::CheckBox:
    case ItemKind::PickList:
      return true;
    default:
      return false;
  }
}

bool secondValueText(Database& db, const RecordIndexEntry& entry, char16_t (&text)[formatBufferSize]) {
  const std::int32_t item = db.ui.alsoShown;
  if (item < 0 || item >= db.store.layout.itemCount || !isValueItem(db.store.layout.items[item])) return false;
  FieldValue working = db.store.current.value[item];
  working.next = noPosition;
  if (readKey(db, item, entry, working) != err::ok) {
    text[0] = 0;
    return true;
  }
  if (static_cast<ItemKind>(db.store.layout.items[item].kind) == ItemKind::CheckBox) {
    const char16_t* shown = working.payload.yesNo != 0 ? u"[x]" : u"[ ]";
    std::copy_n(shown, 4, text);
    return true;
  }
  if (!formatValue(text, working)) text[0] = 0;
  return true;
}

ErrorCode listedValue(Database& db, const RecordIndexEntry& entry, FieldValue& value) {
  const std::int32_t key = listedItem(db);
  value = workingKey(db, key);
  return readKey(db, key, entry, value);
}

HBRUSH colourControl(Database& db, HWND window, UINT message, HDC dc, HWND control) {
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    const LayoutItem& item = db.store.layout.items[i];
    const ItemControls& controls = db.ui.items[i];
    if (controls.control != control) continue;
    if (controls.brush != nullptr) {
      SetBkColor(dc, item.colour);
      return controls.brush;
    }
    break;
  }
  if (message == WM_CTLCOLORLISTBOX || message == WM_CTLCOLORSTATIC) {
    SetBkColor(dc, db.store.layout.backgroundColour);
    return db.ui.backgroundBrush;
  }
  return reinterpret_cast<HBRUSH>(DefWindowProcW(window, message, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(control)));
}

ErrorCode removeListRow(Database& db) {
  const std::int32_t current = db.store.current.currentEntry;
  const std::uint32_t remaining = db.store.file.header.recordCount;  // already lowered
  if (current < 0 || static_cast<std::uint32_t>(current) > remaining) return internalError();
  const std::int32_t row = rowOf(db, current);
  if (row == -1) return internalError();
  SendMessageW(db.ui.listBox, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  return err::ok;
}
