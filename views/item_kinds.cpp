/*
 * Shared pieces of the kinds' operations: createItemWindow makes a child control of the form at
 * its place, and the three Nothing operations serve items that show or keep no value of the
 * record.
 */
#include "views/item_kinds.h"

#include <cstdint>

#include "views/database.h"

namespace {

// Every item control gets this one id, so controls are found by their window handle, not by id.
HMENU controlId() { return reinterpret_cast<HMENU>(static_cast<std::intptr_t>(-1)); }

}  // namespace

HWND createItemWindow(Database& db, HWND owner, LPCWSTR className, LPCWSTR text, DWORD style,
                      const ControlPlace& place) {
  return CreateWindowExW(0, className, text, style, place.x, place.y, place.width, place.height, owner, controlId(),
                         db.ui.instance, nullptr);
}

ErrorCode showNothing(const LayoutItem&, const FieldValue&, Position, ItemControls&) { return err::ok; }

ErrorCode readNothing(const LayoutItem&, const FieldValue&, Position, const ItemControls&, FieldValue&,
                      bool& hasValue) {
  // false: the save keeps whatever the record stores for this item.
  hasValue = false;
  return err::ok;
}

void clearNothing(const LayoutItem&, ItemControls&) {}
