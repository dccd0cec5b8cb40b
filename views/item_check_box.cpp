// A CheckBox: a YesNo value, checked for yes.
#include "views/control_behaviour.h"
#include "views/database.h"
#include "views/form.h"
#include "views/item_kinds.h"
#include "views/window_styles.h"

ErrorCode createCheckBox(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                         const ControlPlace& place) {
  // The original BUTTON procedure is kept in the shared saved slot so that checkBoxProc can pass
  // messages on to it.
  controls.control = createItemWindow(db, owner, u"BUTTON", item.caption, style::checkBox, place);
  if (controls.control != nullptr) subclassControl(controls.control, checkBoxProc, db.ui.savedProcs.checkBox);
  return err::ok;
}

ErrorCode showCheckBox(const LayoutItem&, const FieldValue& value, Position, ItemControls& controls) {
  // Any nonzero yesNo shows checked.
  SendMessageW(controls.control, BM_SETCHECK, value.payload.yesNo != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  return err::ok;
}

ErrorCode readCheckBox(const LayoutItem&, const FieldValue&, Position, const ItemControls& controls,
                       FieldValue& fresh, bool& hasValue) {
  // A check box always yields a value; any state other than BST_CHECKED, including indeterminate,
  // is read as 0.
  hasValue = true;
  fresh.payload.yesNo = SendMessageW(controls.control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  return err::ok;
}

void clearCheckBox(const LayoutItem&, ItemControls& controls) {
  SendMessageW(controls.control, BM_SETCHECK, BST_UNCHECKED, 0);
}
