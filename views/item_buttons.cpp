// The Go To, Search and SMS buttons: their caption, no value; what a press
// does is the commands' business.
#include "views/control_behaviour.h"
#include "views/database.h"
#include "views/form.h"
#include "views/item_kinds.h"
#include "views/window_styles.h"

ErrorCode createButton(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                       const ControlPlace& place) {
  controls.control = createItemWindow(db, owner, u"BUTTON", item.caption, style::button, place);
  if (controls.control != nullptr) subclassControl(controls.control, buttonProc, db.ui.savedProcs.button);
  return err::ok;
}
