#include "views/edit_commands.h"

#include <vector>

#include "records/current_record.h"
#include "records/delete.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "records/search.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/calculated.h"
#include "views/commit.h"
#include "views/form.h"
#include "views/list_view.h"

ErrorCode startNewRecord(Database& db, int duplicate) {
  if (db.store.layout.readOnly || db.screen != Screen::Editing) return internalError();
  if (holdsUnloadedEdit(db)) return err::readData;
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;

  beginNewRecord(db.store);
  // Duplicate: the controls keep showing the record that was current, and
  // against the empty values every value they show is stored anew.
  if (duplicate == 0) {
    code = showRecord(db);
    if (code != err::ok) return code;
  }
  markModified(db.store);
  return err::ok;
}

ErrorCode deleteRecord(Database& db) {
  if (db.store.layout.readOnly || db.screen == Screen::Catalogue || db.screen == Screen::Editing)
    return internalError();
  Store& store = db.store;
  RecordSet& records = store.records;
  const CurrentRecord& current = store.current;
  if (db.screen == Screen::ListView) {
    ErrorCode code = selectListedRecord(db);
    if (code != err::ok) return code;
  }
  if (current.currentEntry < 0 || current.currentRecord == noPosition) return internalError();

  // What undoing the delete needs: the record's values and flags.
  const bool remember = !db.history.undoing;
  UndoStep step;
  if (remember) {
    step.kind = UndoStep::Kind::Deleted;
    step.record = current.currentRecord;
    step.flags = current.header.flags;
    step.values.assign(current.value, current.value + store.layout.itemCount);
  }

  for (std::int32_t i = 0; i < store.layout.itemCount; ++i) clearControl(db, i);
  recalculate(db, -1);
  // Emptying the record, unlinking it and giving its room back are one
  // change: the file loses the record whole or keeps it whole.
  beginChange(store);
  markModified(store);
  // The emptying is part of the delete, not an edit of its own.
  db.history.undoing = true;
  ErrorCode code = commitRecord(db, 0);
  db.history.undoing = !remember;
  // What the commit left in the chain belongs to columns the form does not
  // show: it goes with the record.
  std::vector<Stretch> stretches;
  if (code == err::ok) code = chainStretches(store, current.header.firstField, stretches);
  stretches.push_back({current.currentRecord, recordHeaderSize});
  if (code == err::ok) code = unlinkCurrentRecord(store);
  if (code == err::ok) code = releaseStretches(store, stretches);
  code = endChange(store, code);
  if (code != err::ok) {
    // The record is still there as it was: the form shows it again.
    ignoreError(showRecord(db), "the delete's failure is the one to report");
    return code;
  }

  if (remember) rememberChange(db, std::move(step));
  const std::int32_t removed = current.currentEntry;
  const std::uint32_t remaining = store.file.header.recordCount;
  if (db.screen == Screen::ListView) {
    code = removeListRow(db);
    if (code != err::ok) return code;
  }
  removeIndexEntry(records, removed, remaining);

  const std::int32_t next = records.includedCount() > 0 ? nextListedAfterRemoval(db, remaining, removed) : -1;
  // The record is gone: until the next one is shown there is none.
  unsetCurrentRecord(store);
  if (next >= 0) {
    if (db.screen == Screen::ListView) {
      const std::int32_t row = rowOf(db, next);
      if (row == -1) return internalError();
      SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    selectEntry(store, next);
    code = showRecord(db);
    if (code == err::ok) checkStoreInvariants(store);
    return code;
  }
  if (db.screen != Screen::FormView) return internalError();
  // The form keeps showing its emptied controls: a new record from here.
  checkStoreInvariants(store);
  return err::ok;
}
