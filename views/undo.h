// Undo: the changes made to records since the database was opened, taken
// back one at a time, the most recent first.
//
// The history remembers, for each of the last undoDepth changes, the
// record it changed by the position of its RecordHeader (which a re-key or
// a sort does not move) and what undoing needs: the values and flags the
// record had before an edit or a delete; nothing for a new record, which
// undoing deletes. Each undo is one change of the file, made through the
// record store as any other. A record that undoing a delete brings back
// stands at a new position: the older steps that name the old one follow.
// Sort changes no values and is not remembered. The history lives in
// memory and is forgotten when the database is closed.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/format.h"

struct Database;

constexpr std::size_t undoDepth = 20;

struct UndoStep {
  enum class Kind : std::uint8_t { Edited, Added, Deleted } kind = Kind::Edited;
  Position record = noPosition;  // its RecordHeader (Deleted: where it stood)
  std::uint32_t flags = 0;       // its header's flags before (Edited, Deleted)
  std::vector<FieldValue> values;  // one per layout item, as stored before
};

struct UndoHistory {
  std::vector<UndoStep> steps;  // the oldest first
  // Set while an undo runs, so that the change it makes is not remembered.
  bool undoing = false;
};

// Remembers a step, forgetting the oldest beyond undoDepth. A step that
// cannot be remembered (no memory) empties the history: an undo must never
// skip a change.
void rememberChange(Database& db, UndoStep step);
// Forgets every step (the database was closed or reopened).
void forgetChanges(Database& db);

// The record menu's Undo: takes back the most recent change remembered
// and shows the record it restored (or, for an undone new record, the
// one that takes its place). With nothing to undo it says so.
ErrorCode undoLastChange(Database& db);

// The next undo deletes the one record the ListView lists: the screen must
// go to the FormView first, as for Delete.
bool undoDeletesLastListed(const Database& db);
