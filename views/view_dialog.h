// The record menu's View: how the ListView shows the records, chosen in
// the dialog "View" and remembered on the phone for each database.
//
// "Also show" puts one more item's value at the right of each row (None,
// or a value item of the layout); "Order" lists the records as the file
// keeps them ("A to Z") or the other way round ("Z to A"). The choice is
// kept in the phone's registry, under the database's name, and applies
// when the database is next opened; the file never changes for it.
#pragma once

#include "storage/format.h"

struct Database;

// Runs the dialog and applies what it chose; err::canceled for Cancel.
ErrorCode chooseView(Database& db);
// The choice remembered for the open database (none: None, A to Z). A
// remembered item that is no value item of this layout shows nothing.
void recallView(Database& db);
// Keeps the open database's choice on the phone; false when it could not.
bool rememberView(const Database& db);
