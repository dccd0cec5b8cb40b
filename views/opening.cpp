/*
 * Opens and closes a database and keeps its form in step. openDatabase opens the file, gives each
 * colour a cached brush, builds the form and loads the index, and closes again if either fails.
 * loadRecordIndex and closeDatabase both go through commitAndReset, which writes what is pending
 * before the records are forgotten. closeDatabase then destroys the controls, closes the file,
 * frees the brushes and resets the list settings.
 */
#include "views/opening.h"

#include "records/current_record.h"
#include "resources/ids.h"
#include "storage/checks.h"
#include "storage/primitives.h"
#include "views/database.h"
#include "records/open.h"
#include "views/chrome.h"
#include "views/find_typing.h"
#include "views/view_dialog.h"
#include "views/commit.h"
#include "views/form.h"
#include "views/password_prompt.h"

// Brushes are shared by colour: a slot holding 0xFFFFFFFF is free, and that value as a colour gets
// no brush. The first request for a colour creates its brush, and later requests get the same
// handle.
HBRUSH brushFor(Database& db, COLORREF colour) {
  if (colour == 0xFFFFFFFF) return nullptr;
  for (auto& slot : db.ui.brushCache)
    if (slot.colour == colour) return slot.brush;
  for (auto& slot : db.ui.brushCache) {
    if (slot.colour != 0xFFFFFFFF) continue;
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush == nullptr) return nullptr;
    slot.colour = colour;
    slot.brush = brush;
    return brush;
  }
  return db.ui.brushCache[0].brush;
}

ErrorCode openDatabase(HWND ownerWindow, Database& db, const char16_t* path) {
  ErrorCode code = openFile(db.store, path, promptPassword, &db);
  if (code != err::ok) return code;
  // Past the password prompt, the records are read: long for a large file.
  const WaitCursor working;

  const Layout& layout = db.store.layout;
  db.ui.backgroundBrush = brushFor(db, layout.backgroundColour);
  db.ui.currentItem = -1;
  for (std::int32_t i = 0; i < layout.itemCount; ++i) {
    const LayoutItem& item = layout.items[i];
    db.ui.items[i] = ItemControls{};
    db.ui.items[i].brush = brushFor(db, item.colour);
    // The first item whose kind is not passed over becomes current; -1 stays when every item is
    // passed over.
    if (db.ui.currentItem < 0 && !isPassedOverKind(item.kind)) db.ui.currentItem = i;
  }
  // Set before the form is built: on a later failure closeDatabase, which returns at once for a
  // closed database, must still tear down controls and file.
  db.isOpen = 1;
  forgetChanges(db);
  endFind(db);
  recallView(db);

  code = buildForm(ownerWindow, db, -1);
  if (code == err::ok) code = loadRecordIndex(db);
  if (code != err::ok) {
    // With no owner window closeDatabase skips the commit, so it only discards.
    ignoreError(closeDatabase(nullptr, db), "discarding cannot fail");
    return code;
  }
  // What opening did with a journal beside the file is told once, now.
  const JournalOutcome& journal = db.store.file.opened;
  if (journal.found == JournalFound::PlayedBack) showMessage(ownerWindow, str::changeUndone, MB_ICONINFORMATION);
  if (journal.found == JournalFound::SetAside)
    showMessageWith(ownerWindow, str::journalSetAside, fileNameOf(journal.asidePath), MB_ICONEXCLAMATION);
  return err::ok;
}

ErrorCode loadRecordIndex(Database& db) {
  if (db.screen != Screen::FormView) return internalError();
  ErrorCode code = commitAndReset(db);
  if (code != err::ok) return code;
  code = loadIndex(db.store);
  if (code != err::ok) return code;

  code = showFirstRecord(db);
  if (code != err::ok) {
    discardEdit(db.store);
    // The edit is dropped first, so this commit writes no change of the record before the records
    // are forgotten.
    ignoreError(commitAndReset(db), "nothing modified is left to commit");
    return code;
  }
  return err::ok;
}

ErrorCode commitAndReset(Database& db) {
  if (db.screen == Screen::Catalogue || db.screen == Screen::ListView) return internalError();
  // Also without a pending edit: a DataHeader that an earlier commit could
  // not write must reach the file before the database is let go.
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;
  forgetRecords(db.store);
  return err::ok;
}

ErrorCode closeDatabase(HWND ownerWindow, Database& db) {
  if (!db.isOpen) return err::ok;
  // Only with an owner is the pending change committed; a failed commit returns with the database
  // still open.
  if (ownerWindow != nullptr) {
    ErrorCode code = commitAndReset(db);
    if (code != err::ok) return code;
  }

  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    ItemControls& controls = db.ui.items[i];
    if (controls.control != nullptr) DestroyWindow(controls.control);
    if (controls.spinControl != nullptr) DestroyWindow(controls.spinControl);
    controls = ItemControls{};
  }
  closeFile(db.store);

  if (db.ui.formScrollBar != nullptr) {
    SetScrollRange(db.ui.formScrollBar, SB_CTL, 0, 0, FALSE);
    SetScrollPos(db.ui.formScrollBar, SB_CTL, 0, FALSE);
    ShowWindow(db.ui.formScrollBar, SW_HIDE);
  }
  db.ui.formScroll = 0;
  if (db.ui.listBox != nullptr) ShowWindow(db.ui.listBox, SW_HIDE);

  for (auto& slot : db.ui.brushCache) {
    if (slot.brush != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(slot.brush));
    slot = BrushSlot{};
  }
  db.ui.backgroundBrush = brushFor(db, db.store.layout.backgroundColour);
  db.ui.currentItem = -1;
  db.isOpen = 0;
  forgetChanges(db);
  endFind(db);
  db.ui.alsoShown = -1;
  db.ui.reversed = false;
  return err::ok;
}
