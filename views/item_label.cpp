// A Label: its caption, no value.
#include "views/database.h"
#include "views/item_kinds.h"
#include "views/window_styles.h"

ErrorCode createLabel(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                      const ControlPlace& place) {
  controls.control = createItemWindow(db, owner, u"STATIC", item.caption, style::label, place);
  // err::ok even when no window was made: the caller reports a null control as a window not
  // created.
  return err::ok;
}
