/*
 * Holds the program's message and label texts as a fixed array of id and text pairs, and gives two
 * ways in: the whole table as a span, and the text of one id. Ids are not contiguous, and an id
 * with no entry, such as 3, gets null from the lookup. The texts are UTF-16 string literals with
 * static storage, so the pointers handed out stay valid for the whole run.
 */
#include "resources/string_table.h"

#include <iterator>

namespace res {

namespace {
// Ids here must stay distinct: the lookup returns the first entry with a matching id, so a later
// entry repeating an id would never be found.
constexpr StringEntry table[] = {
    {1, u"SMS message sent"},
    {2, u"The database is now in your Outbox"},
    {4, u"Operation canceled"},
    {5, u"OK to permanently delete record?"},
    {6, u"OK to permanently delete database?"},
    {7, u"You already have a database with this name.\nOk to overwrite it?"},
    {8, u"You already have a database with this name.\n\nUse the one you already have?"},
    {14, u"Window creation error"},
    {15, u"Error reading data"},
    {16, u"Error writing data"},
    {24, u"Data conversion error"},
    {25, u"Newer Tessra required to read this database"},
    {26, u"Record not found"},
    {27, u"Memory allocation error"},
    {28, u"You must select a sort order before searching"},
    {29, u"This cannot be done while editing a record"},
    {30, u"No phone number found for this entry"},
    {31, u"Unable to email database"},
    {33, u"Incorrect password"},
    {44, u"Invalid expression in calculated column"},
    {45, u"Division by zero"},
    {46, u"Unable to send SMS message"},
    {53, u"Internal error"},
    {54, u"Tessra"},
    {55, u"Dial"},
    {56, u"Open"},
    {59, u"Done"},
    {60, u"Menu"},
    {61, u"OK"},
    {64, u"Cancel"},
    {74, u"Pick Column"},
    {75, u"Search For"},
    {76, u"Send SMS"},
    {77, u"Phone"},
    {78, u"Message"},
    // Messages that name what went wrong, and the notes left on the
    // terminal when the program ends without a window.
    {120, u"Data conversion error in %1"},
    {121, u"Not an e-mail address: %1"},
    {122, u"Tessra is already running on this phone: it was brought to the front"},
    {123, u"Tessra was closed: another start of Tessra opened a database on this phone"},
    {124, u"Nothing was opened: you chose neither to overwrite the database nor to use the one you have"},
    // What opening and changing a database on the disk met.
    {130, u"The database is in use by another program"},
    {131, u"The database no longer exists"},
    {132, u"Not enough free space: the change needs %u MB"},
    {133, u"An interrupted change was undone"},
    {134, u"An interrupted change of another copy was found and set aside: %1"},
    {135, u"The database cannot be changed: its folder is read-only"},
    {136, u"The database cannot be changed: its journal's name is taken"},
    {137, u"The change was saved, but its journal could not be retired: the storage may be failing"},
    // The record list's finding by typing, its View dialog, and Undo.
    {150, u"No match"},
    {151, u"Nothing to undo"},
    {152, u"View"},
    {153, u"Also show"},
    {154, u"Order"},
    {155, u"A to Z"},
    {156, u"Z to A"},
    {157, u"None"},
    {158, u"Undo"},
};
}  // namespace

// The span's bounds come from std::begin and std::end of the array, so an added entry needs no
// separate count kept in step.
std::span<const StringEntry> stringTable() { return {std::begin(table), std::end(table)}; }

// A linear scan in table order that stops at the first match. For id 3, which has no entry, every
// entry is checked and the result is null.
const char16_t* findString(unsigned id) {
  for (const auto& e : table)
    if (e.id == id) return e.text;
  return nullptr;
}

}  // namespace res
