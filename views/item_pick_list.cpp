// A PickList: a Text value chosen from the layout's choices, with a spin
// control beside the list.
#include "storage/checks.h"
#include "storage/record_bytes.h"
#include "views/control_behaviour.h"
#include "views/database.h"
#include "views/form.h"
#include "views/item_kinds.h"
#include "views/window_styles.h"

ErrorCode createPickList(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                         const ControlPlace& place) {
  controls.control = createItemWindow(db, owner, u"LISTBOX", u"", style::pickList, place);
  if (controls.control == nullptr) return err::ok;
  // With UDS_AUTOBUDDY the spinner takes the list created just before it.
  controls.spinControl = createItemWindow(db, owner, UPDOWN_CLASSW, u"", style::spin, {0, 0, 10, 0});
  if (controls.spinControl != nullptr) EnableWindow(controls.spinControl, FALSE);
  subclassControl(controls.control, pickListProc, db.ui.savedProcs.pickList);
  for (int c = 0; c < item.pickList.choiceCount; ++c)
    SendMessageW(controls.control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.pickList.choices[c]));
  SendMessageW(controls.control, LB_SETCURSEL, 0, 0);
  return err::ok;
}

namespace {

// Selects the choice equal to the stored text, ignoring case. A stored
// text that is none of the choices is shown as a row of its own after them,
// until the next record is shown; a record that stores no text shows the
// first choice, one that stores the empty text no row.
void showChoice(const LayoutItem& item, const FieldValue& value, Position valuePosition, HWND list) {
  const int choices = item.pickList.choiceCount;
  for (LRESULT extra = SendMessageW(list, LB_GETCOUNT, 0, 0); extra > choices; --extra)
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(extra - 1), 0);
  if (valuePosition == noPosition) {
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    return;
  }
  const auto& stored = value.payload.text;
  const int length = stored.count < room::valueText ? stored.count : room::valueText;
  char16_t text[room::valueText + 1] = {};
  for (int i = 0; i < length && stored.chars[i] != 0; ++i) text[i] = stored.chars[i];
  for (LRESULT row = 0; row < choices; ++row) {
    char16_t choice[room::choice + 1] = {};
    if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) > room::choice) continue;
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(choice));
    if (_wcsicmp(choice, text) == 0) {
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
      return;
    }
  }
  if (text[0] == 0) {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row < 0 ? 0 : row), 0);
}

}  // namespace

ErrorCode showPickList(const LayoutItem& item, const FieldValue& value, Position valuePosition,
                       ItemControls& controls) {
  showChoice(item, value, valuePosition, controls.control);
  // Until the user picks another row, the list keeps the stored text.
  controls.selectionChanged = false;
  return err::ok;
}

// An untouched pick list keeps the text the record stores (which may match
// no choice); a record that stores none takes the choice shown.
ErrorCode readPickList(const LayoutItem&, const FieldValue&, Position storedPosition, const ItemControls& controls,
                       FieldValue& fresh, bool& hasValue) {
  hasValue = true;
  if (!controls.selectionChanged && storedPosition != noPosition) {
    hasValue = false;
    return err::ok;
  }
  WCHAR text[room::valueText] = {};
  LRESULT row = SendMessageW(controls.control, LB_GETCURSEL, 0, 0);
  if (row != LB_ERR) {
    LRESULT length = SendMessageW(controls.control, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0 || length >= room::valueText) return internalError();
    SendMessageW(controls.control, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
  }
  setText(fresh, text);
  return err::ok;
}

// No row selected: a save stores the empty text.
void clearPickList(const LayoutItem&, ItemControls& controls) {
  SendMessageW(controls.control, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  controls.selectionChanged = true;
}
