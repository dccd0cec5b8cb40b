// Finding a record on the ListView by typing its first letters.
//
// Each key typed extends the text looked for. A digit 2 to 9 stands for
// itself and the letters printed on it (2 abc ... 9 wxyz), 0 for itself and
// a space, any other typed character for itself; case and accents do not
// count (é is e). The list's selection goes to the first row, in the order
// shown, whose text starts with such a text; failing that, to the first
// whose text has a later word that starts so. When nothing matches the
// selection stays and the list's first line says so until the next key.
//
// The common case, a list ordered by the text it shows, is a search of the
// sorted keys: for each key typed, the rows whose next unit is one of the
// key's letters are a run of the order, found by halving. Other lists (a
// number or a date shown, another order) and the later-word pass read the
// rows in order until one matches.
#pragma once

#include <cstdint>

#include "platform/windows.h"
#include "storage/format.h"

struct Database;

// True for a character that extends the find on the ListView: a digit, a
// letter, a space or a mark that a key text may hold; not '*' or '#' (the
// phone's own keys) nor a control character.
bool isFindCharacter(char16_t ch);

// Whether a key typed as `typed` matches the unit shown at that place.
bool keyMatches(char16_t typed, char16_t shown);

// The entry of the first listed row that the keys match, -1 when none does.
// err::ok, or the code of a read that failed.
ErrorCode findTyped(Database& db, std::u16string_view keys, std::int32_t& entry);

// A key typed on the ListView: extends the find and selects what it finds.
void typeToFind(Database& db, char16_t ch);
// Back on the ListView while finding: takes the last key back and finds
// again. False when no key was typed (Back then does what it always does).
bool backspaceFind(Database& db);
// Any other key or command ends the find.
void endFind(Database& db);

// The first line of the screen: the database name and, on the ListView,
// how many records are listed (n/N while a stored search narrows them),
// or the keys typed so far while finding.
void showListTitle(Database& db);
