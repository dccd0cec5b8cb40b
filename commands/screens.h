// The four Screens and every move between them (the diagram is at the top
// of screens.cpp). Nothing else writes db.screen.
#pragma once

#include "platform/windows.h"
#include "storage/format.h"

struct Database;

// Catalogue: saves a pending edit and closes the database if one is open,
// then lists the database files afresh.
ErrorCode listDatabases(Database& db);
// The program started without a database: the Catalogue.
ErrorCode startInCatalogue(Database& db);
// ListView: from the Catalogue it opens the selected database first (and
// stays in the FormView when that has no record).
ErrorCode showListView(Database& db);
// FormView: from Editing it saves the edit, or discards it.
ErrorCode showFormView(Database& db, bool discard);
ErrorCode startEditing(Database& db);
// Before a database is closed: saves a pending edit and leaves the ListView
// without loading its selected record, which might be the unreadable one
// that the user wants to get away from.
ErrorCode leaveRecord(Database& db);
// The Back key, pressed (or let go) on the main window.
void onBackKey(HWND window, Database& db, UINT message, WPARAM wParam, LPARAM lParam);
// Another start of the program asked this one to list its databases again.
void refreshCatalogue(Database& db);

bool isFormScreen(const Database& db);

// Around every command and key of the main window. In the checked build,
// once the outermost one is done, endCommand stops the program unless the
// Database is in a state the diagram allows (check false: a control's
// notification, which also arrives while a form is half built).
void beginCommand();
void endCommand(const Database& db, bool check);
// The same check on its own; compiled away outside the checked build.
void checkScreenState(const Database& db);
