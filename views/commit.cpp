#include "views/commit.h"

#include <cstring>
#include <vector>

#include "records/current_record.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/item_kinds.h"

namespace {

// The values as the file holds them are the same: each item stores the
// same bytes, or nothing in both.
bool sameStoredValues(const std::vector<FieldValue>& before, const FieldValue* after) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    const FieldValue& a = before[i];
    const FieldValue& b = after[i];
    const std::uint32_t size = storedSize(a);
    if (size != storedSize(b) || a.valueType != b.valueType) return false;
    // The header's `next` links the chain and says nothing of the value.
    const auto* pa = reinterpret_cast<const unsigned char*>(&a.payload);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b.payload);
    if (size > fieldHeaderSize && std::memcmp(pa, pb, size - fieldHeaderSize) != 0) return false;
  }
  return true;
}

}  // namespace

ErrorCode commitRecord(Database& db, int allowReorder) {
  db.ui.conversionItem = -1;
  // The ListView never holds a new record's edits: editing happens on the
  // Editing screen, and leaving it commits. Refused before anything is written.
  if (db.screen == Screen::ListView && db.store.current.currentRecord == noPosition && isModified(db.store) &&
      !db.store.layout.readOnly &&
      db.store.layout.itemCount > 0)
    return internalError();
  Store& store = db.store;
  const Placement placement = allowReorder == 1 ? Placement::MayMove : Placement::StaysInPlace;
  if (!currentRecordPending(store)) return saveCurrentRecord(store, {}, placement);
  // What each control shows, read from the last item to the first: the
  // first that does not convert (the lowest on the form) is the one the
  // user is taken to. A control that still shows the stored value keeps it.
  const CurrentRecord& current = store.current;
  std::vector<FieldValue> values(current.value, current.value + store.layout.itemCount);
  for (std::int32_t i = store.layout.itemCount - 1; i >= 0; --i) {
    FieldValue fresh = current.value[i];
    bool hasValue = false;
    const LayoutItem& item = store.layout.items[i];
    const ItemKindView* view = itemKindView(item.kind);
    if (view == nullptr) return internalError();
    if (ErrorCode code = view->read(item, current.value[i], current.valuePosition[i], db.ui.items[i], fresh, hasValue)) {
      if (code == err::conversion) db.ui.conversionItem = i;
      return code;
    }
    if (hasValue) values[static_cast<std::size_t>(i)] = fresh;
  }
  // What undoing this commit needs: the record as it was stored.
  const bool remember = !db.history.undoing;
  const bool added = current.currentRecord == noPosition;
  UndoStep step;
  if (remember && !added) {
    step.record = current.currentRecord;
    step.flags = current.header.flags;
    step.values.assign(current.value, current.value + store.layout.itemCount);
  }
  const ErrorCode code = saveCurrentRecord(store, values, placement);
  if (code != err::ok || !remember) return code;
  if (added) {
    step.kind = UndoStep::Kind::Added;
    step.record = current.currentRecord;
    rememberChange(db, std::move(step));
  } else if (!sameStoredValues(step.values, current.value)) {
    rememberChange(db, std::move(step));
  }
  return code;
}
