// The Catalogue: the databases of the program folder, listed in the
// shared list box, and deleting one of them.
#pragma once

#include "platform/win_types.h"
#include "storage/format.h"

struct Database;

// Lists the database files afresh in the Catalogue's list box and selects
// wasOpen (a file's entry name, empty for none) or the first. Switching to
// the Catalogue is listDatabases (commands/screens.h).
ErrorCode fillCatalogue(Database& db, const WCHAR* wasOpen);

// Deletes the selected entry's file after the user confirmed it.
ErrorCode deleteDatabase(Database& db);
