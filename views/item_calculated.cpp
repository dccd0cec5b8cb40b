// A Calculated item: a text the form recalculates, never stored.
#include "views/database.h"
#include "views/item_kinds.h"
#include "views/window_styles.h"

ErrorCode createCalculated(Database& db, HWND owner, const LayoutItem&, ItemControls& controls,
                           const ControlPlace& place) {
  controls.control = createItemWindow(db, owner, u"STATIC", u"", style::calculated, place);
  return err::ok;
}

// Emptied until the recalculation that follows showing a record fills it.
ErrorCode showCalculated(const LayoutItem&, const FieldValue&, Position, ItemControls& controls) {
  SetWindowTextW(controls.control, u"");
  return err::ok;
}
