#include "views/undo.h"

#include <new>
#include <utility>

#include "records/current_record.h"
#include "records/record_store.h"
#include "resources/ids.h"
#include "storage/checks.h"
#include "views/chrome.h"
#include "views/commit.h"
#include "views/database.h"
#include "views/edit_commands.h"
#include "views/form.h"
#include "views/list_view.h"

namespace {

// While it lives, the changes made are the undo's own, not remembered.
class Undoing {
 public:
  explicit Undoing(Database& db) : db_(db) { db_.history.undoing = true; }
  ~Undoing() { db_.history.undoing = false; }
  Undoing(const Undoing&) = delete;
  Undoing& operator=(const Undoing&) = delete;

 private:
  Database& db_;
};

// The entry becomes current and is shown, its row selected on the list.
ErrorCode showEntry(Database& db, std::int32_t entry) {
  if (entry < 0) return internalError();
  selectEntry(db.store, entry);
  ErrorCode code = showRecord(db);
  if (code != err::ok) return code;
  // A record put back or moved changes the rows: counted again.
  if (db.screen == Screen::ListView) return fillRows(db);
  return err::ok;
}

// A deleted record came back at another position: the older steps that
// name it follow, back to the step that added it (before that, a record
// that stood there was another).
void followMove(std::vector<UndoStep>& steps, Position was, Position now) {
  for (std::size_t i = steps.size(); i-- > 0;) {
    UndoStep& older = steps[i];
    if (older.record != was) continue;
    older.record = now;
    if (older.kind == UndoStep::Kind::Added) return;
  }
}

}  // namespace

void rememberChange(Database& db, UndoStep step) {
  std::vector<UndoStep>& steps = db.history.steps;
  try {
    if (steps.size() >= undoDepth) steps.erase(steps.begin());
    steps.push_back(std::move(step));
  } catch (const std::bad_alloc&) {
    steps.clear();
  }
}

void forgetChanges(Database& db) {
  db.history.steps.clear();
  db.history.undoing = false;
}

ErrorCode undoLastChange(Database& db) {
  std::vector<UndoStep>& steps = db.history.steps;
  if (db.store.layout.readOnly || db.screen == Screen::Catalogue || db.screen == Screen::Editing)
    return internalError();
  if (steps.empty()) {
    showMessage(db.ui.mainWindow, static_cast<WORD>(str::nothingToUndo), MB_ICONINFORMATION);
    return err::ok;
  }
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;

  Store& store = db.store;
  UndoStep& step = steps.back();
  const std::int32_t rank = store.records.index.rankOf(step.record);
  if (step.kind != UndoStep::Kind::Deleted && rank < 0) {
    // Not in the file any more: nothing this step can take back.
    steps.pop_back();
    return err::recordNotFound;
  }
  const Undoing undoing(db);
  switch (step.kind) {
    case UndoStep::Kind::Edited: {
      const Position record = step.record;
      code = storeRecordValues(store, static_cast<std::uint32_t>(rank), step.values, step.flags | modifiedFlag,
                               Placement::MayMove);
      if (code != err::ok) return code;
      steps.pop_back();
      return showEntry(db, store.records.index.rankOf(record));
    }
    case UndoStep::Kind::Added: {
      // Deleted as Delete deletes it; the next record is shown.
      if (db.screen == Screen::ListView) {
        const std::int32_t row = rowOf(db, rank);
        if (row < 0) return err::recordNotFound;
        SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
      } else {
        selectEntry(store, rank);
        if ((code = showRecord(db))) return code;
      }
      code = deleteRecord(db);
      if (code != err::ok) return code;
      steps.pop_back();
      return err::ok;
    }
    case UndoStep::Kind::Deleted: {
      std::uint32_t added = 0;
      code = addRecord(store, step.values, step.flags | modifiedFlag, NewRoom::FreeSpace, added);
      if (code != err::ok) return code;
      const Position was = step.record;
      const Position now = store.records.index[added].position;
      steps.pop_back();
      followMove(steps, was, now);
      return showEntry(db, static_cast<std::int32_t>(added));
    }
  }
  return internalError();
}

bool undoDeletesLastListed(const Database& db) {
  const std::vector<UndoStep>& steps = db.history.steps;
  return !steps.empty() && steps.back().kind == UndoStep::Kind::Added && db.screen == Screen::ListView &&
         db.store.records.includedCount() <= 1;
}
