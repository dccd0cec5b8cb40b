/*
 * Routes each command the main window receives. Menu and key commands run against the current
 * screen of the one Database; any other id is taken as a notification from one of the form's
 * controls. Every call is bracketed by beginCommand and endCommand, and a command without a
 * control first ends finding by typing. Outcomes reach the user through report, which shows a
 * pending storage warning once and then the error. Commands that would take the ListView's last
 * row switch to the FormView beforehand.
 */
#include "commands/dispatch.h"

#include <initializer_list>

#include "commands/catalogue.h"
#include "commands/dial.h"
#include "commands/email.h"
#include "commands/screens.h"
#include "commands/sms.h"
#include "records/current_record.h"
#include "resources/ids.h"
#include "views/database.h"
#include "storage/paths.h"
#include "views/calculated.h"
#include "views/chrome.h"
#include "views/control_behaviour.h"
#include "views/edit_commands.h"
#include "views/find_typing.h"
#include "views/form.h"
#include "views/list_view.h"
#include "views/opening.h"
#include "views/search_button.h"
#include "views/search_command.h"
#include "views/undo.h"
#include "views/view_dialog.h"
#include "views/sort_command.h"

namespace {

void report(HWND window, ErrorCode code, bool silentCancel) {
  DataFile& file = theDatabase().store.file;
  // The flag is cleared here so the warning appears once, and before any error of the command
  // itself.
  if (file.retireFailed) {
    // Done, but the storage may be failing: the user is told so once.
    file.retireFailed = false;
    showMessage(window, str::retireFailed, MB_ICONEXCLAMATION);
  }
  // With silentCancel, err::canceled shows nothing; every other code but ok is shown as an error.
  if (code == err::ok || (silentCancel && code == err::canceled)) return;
  showMessage(window, code, MB_ICONERROR);
}

void goToButton(Database& db, std::uint32_t target) {
  // A target beyond the layout's items does nothing.
  if (target >= static_cast<std::uint32_t>(db.store.layout.itemCount)) return;
  auto t = static_cast<std::int32_t>(target);
  // currentItem and the scrolling follow the target, but the focus goes to the nearest item not
  // passed over, forward first, then backward: with 5 items, target 3 and items 3 and 4 passed
  // over, item 2 gets the focus.
  db.ui.currentItem = t;
  auto passOver = [&](std::int32_t i) {
    return isPassedOverKind(db.store.layout.items[i].kind);
  };
  std::int32_t found = -1;
  for (std::int32_t i = t; i < db.store.layout.itemCount; ++i)
    if (!passOver(i)) {
      found = i;
      break;
    }
  if (found < 0)
    for (std::int32_t i = t; i >= 0; --i)
      if (!passOver(i)) {
        found = i;
        break;
      }
  // With no such item the focus is taken away.
  SetFocus(found >= 0 ? db.ui.items[found].control : nullptr);
  ensureVisible(db, t, false);
}

// A notification of one of the form's controls (they all carry id -1 and
// are told apart by their window).
std::int32_t dispatchNotification(Database& db, HWND window, HWND control, WORD notifyCode) {
  // Controls are matched by window handle; one not in the layout gets 0.
  if (db.screen == Screen::Catalogue || control == nullptr) return 0;
  std::int32_t index = -1;
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i)
    if (db.ui.items[i].control == control) {
      index = i;
      break;
    }
  if (index < 0) return 0;
  LayoutItem& item = db.store.layout.items[index];
  ItemControls& controls = db.ui.items[index];
  const bool editing = db.screen == Screen::Editing;
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field:
      // Text changes count only in Editing; a numeric field's change also recalculates the form.
      if ((notifyCode == EN_CHANGE || notifyCode == EN_UPDATE) && editing) {
        markModified(db.store);
        if (isNumericType(item.valueType)) recalculate(db, -1);
      }
      return 1;
    case ItemKind::CheckBox:
      if (notifyCode != BN_CLICKED) return 1;
      // In Editing every click marks the record modified and recalculates.
      if (editing) {
        markModified(db.store);
        recalculate(db, -1);
      } else {
        // Outside Editing the box keeps the value it had.
        LRESULT checked = SendMessageW(control, BM_GETCHECK, 0, 0);
        SendMessageW(control, BM_SETCHECK, checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      }
      return 1;
    case ItemKind::PickList:
      // Only in Editing does a new selection mark the record modified and set the item's
      // selectionChanged.
      if (notifyCode == LBN_SELCHANGE && editing) {
        markModified(db.store);
        controls.selectionChanged = true;
      }
      return 1;
    case ItemKind::GoToButton:
      if (notifyCode == BN_CLICKED) goToButton(db, item.target);
      return 1;
    case ItemKind::SearchButton: {
      // On the ListView a SearchButton press is ignored.
      if (notifyCode != BN_CLICKED || db.screen == Screen::ListView) return 1;
      // On the Editing screen the button answers that it cannot run there.
      const ErrorCode code = runSearchButton(db, item.search);
      report(window, code, false);
      // 1 when handled, 0 when the button's work failed or the control's kind is not handled here.
      return code == err::ok ? 1 : 0;
    }
    case ItemKind::SmsButton: {
      if (notifyCode != BN_CLICKED) return 1;
      const ErrorCode code = sendSms(db, item.sms);
      // The success message comes before report, so a pending storage warning follows it.
      if (code == err::ok) showMessage(window, str::smsSent, MB_ICONINFORMATION);
      report(window, code, true);
      return code == err::ok ? 1 : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

// Focuses the first item whose kind can take the focus; with none, the focus stays where it was.
void focusFirstInputItem(Database& db) {
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    if (isFocusableKind(db.store.layout.items[i].kind)) {
      SetFocus(db.ui.items[i].control);
      return;
    }
  }
}

namespace {

// The ListView is never left on screen without a row: before the command
// takes its last row away (when it will), the FormView. False when that
// failed (and was reported).
bool leaveListBeforeItsLastRow(HWND window, Database& db, bool takesLastRow) {
  if (!takesLastRow) return true;
  const ErrorCode code = showFormView(db, false);
  if (code != err::ok) report(window, code, false);
  return code == err::ok;
}

std::int32_t runCommand(HWND window, WORD commandId, HWND control, WORD notifyCode) {
  Database& db = theDatabase();
  // A command ends finding by typing (a control's notification is no key).
  if (control == nullptr) endFind(db);
  const Screen screen = db.screen;
  const bool listOrForm = screen == Screen::ListView || screen == Screen::FormView;
  switch (commandId) {
    case cmdOpen:
      if (screen == Screen::Catalogue) report(window, showListView(db), false);
      return 0;
    case cmdEmail:
      if (screen == Screen::Catalogue) report(window, emailDatabase(db), true);
      return 0;
    case cmdDeleteDatabase:
      if (screen == Screen::Catalogue) report(window, deleteDatabase(db), true);
      return 0;
    case cmdClose:
      if (screen == Screen::Catalogue) SendMessageW(db.ui.mainWindow, WM_CLOSE, 0, 0);
      return 0;
    case cmdShowList:
      // Show List needs at least one included record, so the ListView never opens empty.
      if (listOrForm && db.store.records.includedCount() > 0) report(window, showListView(db), false);
      return 0;
    case cmdDone:
      // Done leads from the ListView or Editing to the FormView and needs an open database.
      if ((screen == Screen::ListView || screen == Screen::Editing) && db.isOpen)
        report(window, showFormView(db, false), false);
      return 0;
    case cmdEdit:
      if (listOrForm && !db.store.layout.readOnly) report(window, startEditing(db), false);
      return 0;
    case cmdCancel:
      // Cancel differs from Done only in passing true to showFormView.
      if (screen == Screen::Editing && db.isOpen) report(window, showFormView(db, true), false);
      return 0;
    case cmdSort:
      if (listOrForm && db.store.records.includedCount() > 0) report(window, sortRecords(db), true);
      return 0;
    case cmdSearch:
      if (listOrForm && db.store.records.includedCount() > 0) report(window, searchRecords(db), true);
      return 0;
    case cmdNew:
    case cmdDuplicate: {
      const bool duplicate = commandId == cmdDuplicate;
      // Duplicate needs at least one included record, New does not; startNewRecord runs only once
      // editing has started, with 1 for Duplicate and 0 for New.
      if (!listOrForm || db.store.layout.readOnly || (duplicate && db.store.records.includedCount() == 0)) return 0;
      ErrorCode code = startEditing(db);
      if (code == err::ok) code = startNewRecord(db, duplicate ? 1 : 0);
      report(window, code, false);
      // The focus moves to the first input only after both steps succeeded.
      if (code == err::ok) focusFirstInputItem(db);
      return 0;
    }
    case cmdDeleteRecord: {
      if (!listOrForm || db.store.layout.readOnly || db.store.records.includedCount() == 0) return 0;
      if (showMessage(window, str::confirmDeleteRecord, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return 0;
      // Outside the FormView, deleting the only included record would empty the ListView, so the
      // FormView is shown first; if that fails, nothing is deleted.
      if (!leaveListBeforeItsLastRow(window, db, db.screen != Screen::FormView && db.store.records.includedCount() <= 1))
        return 0;
      report(window, deleteRecord(db), false);
      return 0;
    }
    case cmdDial:
      if (listOrForm) report(window, dialCurrentRecord(db), false);
      return 0;
    case cmdView:
      if (listOrForm) report(window, chooseView(db), true);
      return 0;
    case cmdUndo: {
      if (!listOrForm || db.store.layout.readOnly) return 0;
      // The same applies when undoDeletesLastListed says the undo takes the last listed row.
      if (!leaveListBeforeItsLastRow(window, db, undoDeletesLastListed(db))) return 0;
      report(window, undoLastChange(db), false);
      return 0;
    }
    case cmdMenu:
      // The menu arrives with its own operation.
      return 0;
    default:
      // Any other id is a notification: form controls carry id -1.
      return dispatchNotification(db, window, control, notifyCode);
  }
}

}  // namespace

std::int32_t dispatchCommand(HWND window, WORD commandId, HWND control, WORD notifyCode) {
  // A control's notification also arrives while a form is being built: only
  // commands are followed by the check of the screens' state.
  beginCommand();
  const std::int32_t result = runCommand(window, commandId, control, notifyCode);
  // Both calls bracket every message, notifications included; only the flag passed to endCommand
  // tells them apart.
  endCommand(theDatabase(), control == nullptr);
  return result;
}
