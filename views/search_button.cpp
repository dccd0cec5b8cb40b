/*
 * Runs a form button's stored search: it checks the screen and the criteria, commits the edited
 * record, marks which records match, then shows the resulting current record.
 */
#include "views/search_button.h"

#include "records/search.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/chrome.h"
#include "views/commit.h"
#include "views/form.h"

ErrorCode runSearchButton(Database& db, const SearchData& search) {
  if (db.screen == Screen::Editing) return err::whileEditing;
  if (db.screen != Screen::FormView) return internalError();
  Store& store = db.store;
  ErrorCode code = checkCriteria(store.layout, search);
  if (code != err::ok) return code;
  // No criteria with every record already included changes nothing, so nothing is committed or
  // read.
  if (search.criterionCount == 0 && store.records.includedCount() == store.file.header.recordCount) return err::ok;
  code = commitRecord(db, 1);
  if (code != err::ok) return code;
  const WaitCursor working;  // every record is read
  code = markRecords(store, search);
  if (code != err::ok) return code;
  return showRecord(db);
}
