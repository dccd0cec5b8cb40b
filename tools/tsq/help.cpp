/*
 * Holds the text tsq prints for help: an overview page and one page per command, each a constexpr
 * raw string literal so that quotes and line breaks stand as typed. overviewHelp hands out the
 * overview, commandNames lists the command names, and commandHelp maps a name to its page. All
 * pages live in static storage, so every string_view and span these functions return stays valid
 * for the whole run and may be kept by callers.
 */
#include "tools/tsq/help.h"

namespace tsq {
namespace {

// The overview page gives one usage line per command with its short purpose. It then lists the
// options with the commands that take them, the meaning of exit statuses 0, 1 and 2, and which
// commands change a database in place and which read it as they go. Descriptions sit in columns
// padded with spaces, so a long usage line pushes its description to the next line, as with
// import, export, merge and recover. An edit must keep that alignment by hand.
constexpr std::string_view overview = R"(Usage:
  tsq create OUT.tsq DEF.json [--force]    build a database from a JSON definition
  tsq dump [--json] FILE.tsq               show header, layout and records
  tsq check FILE.tsq                       verify the record chain, entries and free space
  tsq import FILE.tsq DATA.csv [--update] [--dry-run] [--delimiter C]
                                           append the rows of a CSV file as records
                                           (--update: change the records their _id names)
  tsq export FILE.tsq [OUT.csv] [--force] [--id] [--bom]
                                           write the records as CSV (to standard output
                                           without OUT.csv)
  tsq ids FILE.tsq                         give every record without a valid id one
  tsq diff OLD.tsq NEW.tsq                 list what changed between two copies, as CSV
  tsq merge BASE.tsq MINE.tsq THEIRS.tsq OUT.tsq [--prefer mine|theirs] [--force]
                                           bring two copies edited since BASE together
  tsq compact FILE.tsq                     give the free space of the data area back
  tsq recover DAMAGED.tsq OUT.tsq [--force]
                                           save every record that can still be
                                           read into a new, sound database
  tsq help COMMAND, tsq COMMAND --help     explain one command
  tsq --help                               show this text (to standard error,
                                           with exit status 2, when tsq is
                                           run without a command)
  tsq --help all, tsq help all             this text and every command's page
  tsq --version                            show tsq's version

Options:
  --force          create, export, recover, merge: replace the output file
                   when it exists (otherwise refused)
  --id, --bom      export: a first column _id; a UTF-8 byte-order mark
  --update         import: rows whose _id names a record change it
  --dry-run        import: check and count, write nothing
  --delimiter C    import: the character between the columns (, ; or tab)
  --prefer SIDE    merge: mine or theirs wins every conflict
  --json           dump: print the definition that `tsq create` turns back
                   into the same database
  --password PW    the password of a protected database; without it tsq asks
                   on the terminal

Exit status:
  0  done (check: the file is sound)
  1  problems found, one line each: check's problems in the file; import's
     cells that do not convert; import, compact and ids refusing a database
     that is not sound, and nothing is changed; recover's lines for what
     could not be read, after which OUT.tsq holds everything else; diff's
     differences; merge's conflicts without --prefer (nothing written).
  2  failure: bad command line (an unknown command or option is named), bad
     definition (the message names the item, record or key; for JSON that
     is not well formed, the line, the column and what was expected), a
     file that is in use (open in Tessra), that does not exist ("no such
     file"), that is no database ("is not a Tessra database"), that is
     protected while no password is given and no terminal can ask for one
     ("is protected by a password; give it with --password PW"), or that
     cannot be read or written (the database's own message, e.g. "Error
     reading data", "Incorrect password"). Nothing is changed.

tsq help create describes the JSON definition.

import, compact and ids change a database in place, all or nothing, through
its rollback journal as Tessra changes it: a change cut short is undone
the next time the database is opened. While they work, the database is
held as Tessra holds an open database, and one that Tessra has open is
refused. dump, export, check, recover, diff and merge read the database
as they go: their memory stays small whatever its size.

Phone and desktop: every record carries an id (bits 0 to 30 of its
flags, which the phone keeps; records made on the phone have none until
they pass through tsq). Keep a copy, BASE, when you copy a database to the
phone. When the phone's copy comes back:
  tsq merge BASE.tsq desktop.tsq phone.tsq merged.tsq
then copy merged.tsq to the phone and keep it as the new BASE.
)";

// The create page gives the JSON definition's top-level keys, the fields of an item and of a
// search criterion, and the defaults for what a definition leaves out. It also lists the extra
// keys a dump writes for what a caption cannot express. The overview's closing line sends readers
// here, so this page is where the definition format is set out in full.
constexpr std::string_view create = R"(Usage: tsq create OUT.tsq DEF.json [--force]

Builds a database from a JSON definition. OUT.tsq is not replaced unless
--force is given. The records are stored in the order Tessra keeps them (by
the sort item, records with equal values in the definition's order), so the
file passes tsq check. The definition is read a record at a time, so a
definition of any size is made within a few tens of megabytes of memory
(the records wait in temporary files while they are put in order).

The definition is a JSON object:
  headerText, password, mailSubject, mailRecipient (texts), readOnly (bool),
  backgroundColour ("#RRGGBB" or null),
  items: [ { kind: Label|Field|CheckBox|PickList|Calculated|GoToButton|
                   SearchButton|SmsButton,
             caption, valueType: Integer|Number|Currency|Date|Time|Text|YesNo,
             fieldId, colour, row, left, width,
             numericInput (Field), choices (PickList),
             expression e.g. "[Qty] * [Price] - 1.5", decimalPlaces (Calculated),
             target (GoToButton),
             criteria: [ { item, operator: = <> < > <= >= contains, value } ],
             matchAll (SearchButton), phoneItem, messageItem (SmsButton) } ],
  sortItem, records: [ { "Caption": value, ... } ]
Items are referred to by caption or by index ("#3" in records and
expressions). Defaults: fieldIds 1, 2, 3... for Field, CheckBox and PickList
(65535 for the others), each item on the next row, left 0, width -1 (to the
right edge), CheckBox YesNo, PickList Text, Calculated Number with 2
decimals. Values: Integer and numbers as JSON numbers, Text as strings,
YesNo true/false, Date "YYYY-MM-DD", Time "HH:MM:SS"; a missing key is the
empty value, which is not stored.

What a caption cannot say, a dump keeps in extra keys: "#n" for item n,
"_id" (a record's id, which a dump gives for every record; records
without "_id" or "_flags" are numbered in the definition's order with the
ids no other record has), "_flags" (a record's whole flags word, where bit
31 is set; it wins over "_id"), "_extra" (entries that belong to no value
item, or a second entry for one), "_payloads" {"Caption": "hex"} (and
"payload" beside a criterion's or an extra entry's value) for the exact bytes
of a value whose plain form holds the same value but other bytes, such as a
date stored elsewhere with another day of week, {"payload": "hex"} for a value
no plain form holds, "expressionCode" for stored code without
an infix form, a criterion's "valueType" when its constant's type differs
from its item's, "reserved" for nonzero reserved header words, smsNumber and
smsMessage for the remembered SMS texts.
)";

// The dump page is short and defers the meaning of the --json output to the create page, because
// that output is the same definition format.
constexpr std::string_view dump = R"(Usage: tsq dump [--json] FILE.tsq [--password PW]

Shows the header, the layout and the records of a database for a person;
with --json prints the definition that tsq create turns back into the same
file (see tsq help create for its keys).
)";

// The check page names what is verified and its two outcomes: the line ending in sound with exit
// status 0, or one line per problem with exit status 1, matching status 1 in the overview.
constexpr std::string_view check = R"(Usage: tsq check FILE.tsq [--password PW]

Verifies the data area: the record chain (it walks, holds recordCount
records and is in the order of the sort item), every record's field
entries, the free list and the remembered SMS texts, and that no two blocks
overlap. Prints "FILE.tsq: sound" and exits with 0, or one line per problem
and exits with 1.
)";

// The import page covers how the CSV is read (separators, quoting, encodings, delimiter
// detection), how the header names columns, and the accepted text per value type. Its YesNo line
// says 0 and an empty cell are alike, which fits export writing 0 for an unticked check box
// through CsvColumns' emptyCells.
constexpr std::string_view import = R"(Usage: tsq import FILE.tsq DATA.csv [--update] [--dry-run] [--delimiter C] [--password PW]

Appends one record per row of DATA.csv, each with the next id no record has
(one above the highest). The records take their places in the order of the
sort item (after the records with equal values, in the order of the rows),
or go to the end when there is no sort order.

With --update the CSV may have an _id column (as tsq export --id writes
it): a row whose _id names a record changes that record's values in the
columns the CSV has (the others stay; an empty cell empties the value), and
the record moves to its new place when its sort value changed; a row with
an empty _id is added with a fresh id. An _id that names no record (or the
record of an earlier row) is reported with its line and column, and then
nothing changes. --dry-run does everything but write. Both print
"N added, N updated, N unchanged" on standard error.

The CSV (RFC 4180): fields separated by commas, rows ended by CRLF or LF,
quoted fields may hold commas, line breaks and quotes (doubled); UTF-8, with
or without a byte-order mark, or UTF-16 with one; empty lines are skipped.
--delimiter C reads another character between the fields (";" and "tab" are
what spreadsheets write); without it, a first row that holds no comma but
splits on ";" or a tab into captions is read with that one. A header that
names no item says which encoding and delimiter it was read with. The first row names
the columns by the captions of value items (Field, CheckBox, PickList), or
as #n for item n. A value item without a column is empty; an empty cell is
an empty value (for a YesNo, no: 0 and an empty cell are alike).

Cells are read as a value is typed into Tessra, with '.' as the decimal
separator:
  Integer           digits, an optional leading '-' (leading spaces allowed)
  Number            the same with at most one '.'
  Currency          the same with at most two digits after the '.'
  YesNo             1 or 0, yes or no, true or false, y or n, t or f (any case)
  Date              YYYY-MM-DD
  Time              HH:MM or HH:MM:SS
  Text, PickList    the text as it stands, at most 258 characters

A column that names no value item, a cell that does not convert, a cell
outside the named columns and CSV that is not well formed are reported with
their line and column, and nothing is imported (exit status 1). The
database must be sound (tsq check). On a terminal, a long import shows its
progress.
)";

// Named exportPage because export is a reserved word in C++ and cannot name a variable. Several
// claims here follow writeCsv: the 0 for an unticked check box comes from emptyCells, and inexact
// values are reported through the warn callback. --id inserts a first _id cell that is empty when
// the census does not find the id valid, and --bom puts the UTF-8 byte-order mark before the
// header. A change in writeCsv should be mirrored here.
constexpr std::string_view exportPage = R"(Usage: tsq export FILE.tsq [OUT.csv] [--force] [--id] [--bom] [--password PW]

Writes every record in the order of the file as a CSV row: one column per
value item, under a header row of their captions (#n where a caption does
not name one item alone), values in the forms tsq import reads (YesNo as 1
or 0, a check box that is not ticked as 0, dates as YYYY-MM-DD, times as
HH:MM:SS, numbers as their shortest exact decimal). Nothing is written for
a database whose record chain breaks. Without OUT.csv the CSV goes to standard output; an existing
OUT.csv is replaced only with --force. A value no cell holds exactly (a
Currency with more than two decimals, a Number that is no number) is
written as near as it can be and reported on standard error.

Importing the CSV into an empty copy of the database gives the same records.

--id puts a first column _id: each record's id (empty for a record without
a valid one; tsq ids gives them one), so that tsq import --update brings
the edited CSV back. --bom starts the file with a UTF-8 byte-order mark,
which spreadsheets need to read accented letters right.
)";

// The ids page defines a valid id as one that is not 0 and that no earlier record in the chain
// holds. Export's warning about records with an empty _id points readers to this command.
constexpr std::string_view ids = R"(Usage: tsq ids FILE.tsq [--password PW]

A record's id is bits 0 to 30 of its header's flags, which Tessra on the
phone writes back exactly as it read them; records made on the phone (New,
Duplicate) get 0. An id is valid when it is not 0 and no earlier record in
the chain has it. tsq create numbers the records 1, 2, 3..., tsq import
gives each new record the next unused id, recover and compact keep them.

ids gives every record without a valid id the next unused id, in place
through the journal, and prints "FILE.tsq: N records given an id".
)";

// The diff page fixes the CSV header change,_id,column,old,new and the three kinds of line, and
// says changed values are given as tsq export writes them.
constexpr std::string_view diff = R"(Usage: tsq diff OLD.tsq NEW.tsq [--password PW]

Compares two copies of one database record by id and prints CSV on standard
output under the header change,_id,column,old,new, one line per difference:
  added    a record NEW has and OLD has not: new is its values,
           Caption=value joined by "; "
  deleted  a record OLD has and NEW has not: old is its values
  changed  one line per changed value item: its caption, old and new text as
           tsq export writes them
Records without a valid id are matched by their whole content. Lines come in
NEW's order, the deletions last. Exit status 0 when the copies hold the same
records, 1 when they differ, 2 on errors ("the layouts differ: ..." names
the first difference of the layouts).
)";

// The merge page gives the three-way rules per value and per record, and which copy supplies the
// header, layout and mail fields. It also gives the conflict CSV header
// conflict,_id,column,base,mine,theirs; with --prefer the conflict lines go to standard error and
// the status becomes 0 instead of 1.
constexpr std::string_view merge = R"(Usage: tsq merge BASE.tsq MINE.tsq THEIRS.tsq OUT.tsq [--prefer mine|theirs] [--force] [--password PW]

A three-way merge by record id, value item by value item, of two copies
edited since a common BASE:
  a value changed on one side only takes that side's value; changed on both
  to the same value takes it; changed on both to different values is a
  conflict;
  a record added on either side (without a valid id, or with an id BASE has
  not) is added, with a fresh id; deleted on one side and unchanged on the
  other, it is deleted; deleted on one side and changed on the other, it is
  a conflict.
The header, password, layout and mail fields come from MINE; the sort item
and the remembered SMS texts follow the side that changed them (MINE's when
both did).

Without --prefer, each conflict is one CSV line on standard output,
conflict,_id,column,base,mine,theirs (column empty for a deleted record),
nothing is written and the exit status is 1. With --prefer that side wins
every conflict, the lines go to standard error, and the status is 0.

OUT.tsq is a new, sound database in the order of its sort item, every
record with a valid id and bit 31 of every header clear. It is written
beside its place and renamed there; an existing OUT.tsq is refused unless
--force (OUT.tsq may then be MINE.tsq). Different layouts: exit status 2,
nothing written. A protected database takes --password for all three.

Phone and desktop: keep BASE when you copy a database to the phone; when
the phone's copy comes back, tsq merge BASE.tsq desktop.tsq phone.tsq
merged.tsq; copy merged.tsq to the phone and keep it as the new BASE.
)";

// The compact page promises that the header and layout stay byte for byte. In file_update.cpp,
// replaceDatabase refuses with an internal error any new bytes whose first dataBase bytes differ
// from the file's.
constexpr std::string_view compact = R"(Usage: tsq compact FILE.tsq [--password PW]

Rewrites the data area without free space: the records one after the other
in their order, with their values and flags, the sort item and the
remembered SMS texts; the header and the layout stay byte for byte. Reports
the bytes saved; a database without free space has nothing to give back,
which it says, and it is not written. Refuses a database that is open in
Tessra, and one that is not sound (tsq check).
)";

// Uses the raw-string delimiter page because the text holds a closing parenthesis followed by a
// quote, after "scanning the data area", which would end a plain raw literal early. Besides the
// chain walk, the page explains the scan of the data area for records the chain does not reach,
// and the three exit statuses.
constexpr std::string_view recover = R"page(Usage: tsq recover DAMAGED.tsq OUT.tsq [--force] [--password PW]

Saves what can still be read of a damaged database (one that tsq check
finds unsound, and that dump and export refuse) into a new database
OUT.tsq with the same header and layout. Every record whose header and
field entries can all be read goes into OUT.tsq with its values and flags;
so do the sort item and the remembered SMS texts. The record chain is
followed for at most recordCount records, as Tessra follows it: a record
with an entry that cannot be read is left out and the walk goes on with
the next one; a chain that leaves the data area or returns on itself ends
there.

When the chain gives fewer records than recordCount (as in a copy made
without its journal in the middle of a Sort, its chain half relinked),
the data area is scanned for the whole records the chain does not reach:
a record header whose field entries all read, each column at most once,
none of its bytes taken by a record found before, the free space or the
remembered texts. A record whose entries lie apart from its header is
taken only when each entry is a value of a value item; a record without
values cannot be told from other bytes and is not taken.

OUT.tsq has its records in the order of the sort item, no free space, no
second entry for a column, and passes tsq check.

DAMAGED.tsq is only read, never written, and OUT.tsq may not be the same
file. An existing OUT.tsq is replaced only with --force.

The report goes to standard output: one line "DAMAGED.tsq: ..." for each
thing that could not be read or was left out, then
"DAMAGED.tsq: N of M records recovered into OUT.tsq" (M is the file's
recordCount), followed after a scan by "(C from the record chain, S found
by scanning the data area)". Exit status 0 when nothing was left out, 1
when something was (OUT.tsq is written either way), 2 when nothing was
written (the header and layout cannot be read, OUT.tsq exists, a write
fails).
)page";

// The page for help itself: a command name, all, or nothing, which gives the overview as --help
// does.
constexpr std::string_view help = R"(Usage: tsq help [COMMAND | all]

Explains one command; with no command gives the overview (as tsq --help),
with "all" the overview and then every command's page.
)";

}  // namespace

// Returns the overview page alone, without any command's page.
std::string_view overviewHelp() { return overview; }

// Lists the eleven command names. Each has a page in commandHelp, so a caller looping over these
// to print every page never meets an empty view. The array is static constexpr, so the returned
// span keeps pointing at it after the call.
std::span<const std::string_view> commandNames() {
  static constexpr std::string_view names[] = {"create", "dump",    "check", "import", "export", "ids",
                                               "diff",   "merge",   "compact", "recover", "help"};
  return names;
}

// Compares the name with each command in turn, exactly and case-sensitively, so "Export" has no
// page.
std::string_view commandHelp(std::string_view command) {
  if (command == "create") return create;
  if (command == "dump") return dump;
  if (command == "check") return check;
  if (command == "import") return import;
  if (command == "export") return exportPage;
  if (command == "ids") return ids;
  if (command == "diff") return diff;
  if (command == "merge") return merge;
  if (command == "compact") return compact;
  if (command == "recover") return recover;
  if (command == "help") return help;
  // Any other name, the empty one included, gives a default view whose empty() tells the caller no
  // page exists.
  return {};
}

}  // namespace tsq
