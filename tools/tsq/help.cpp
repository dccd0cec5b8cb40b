#include "tools/tsq/help.h"

namespace tsq {
namespace {

constexpr std::string_view overview = R"(Usage:
  tsq create OUT.tsq DEF.json [--force]    build a database from a JSON definition
  tsq dump [--json] FILE.tsq               show header, layout and records
  tsq check FILE.tsq                       verify the record chain, entries and free space
  tsq import FILE.tsq DATA.csv             append the rows of a CSV file as records
  tsq export FILE.tsq [OUT.csv] [--force]  write the records as CSV (to standard output
                                           without OUT.csv)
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
  --force          create, export, recover: replace the output file when it
                   exists (otherwise refused)
  --json           dump: print the definition that `tsq create` turns back
                   into the same database
  --password PW    the password of a protected database; without it tsq asks
                   on the terminal

Exit status:
  0  done (check: the file is sound)
  1  problems found, one line each: check's problems in the file; import's
     cells that do not convert; import and compact refusing a database that
     is not sound, and nothing is changed; recover's lines for what could
     not be read, after which OUT.tsq holds everything else.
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

import and compact change a database in place, all or nothing, through
its rollback journal as Tessra changes it: a change cut short is undone
the next time the database is opened. While they work, the database is
held as Tessra holds an open database, and one that Tessra has open is
refused. dump, export, check and recover read the database as they go:
their memory stays small whatever its size.
)";

constexpr std::string_view create = R"(Usage: tsq create OUT.tsq DEF.json [--force]

Builds a database from a JSON definition. OUT.tsq is not replaced unless
--force is given. The records are stored in the order Tessra keeps them (by
the sort item, records with equal values in the definition's order), so the
file passes tsq check.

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
"_flags" (a record's stored flags), "_extra" (entries that belong to no value
item, or a second entry for one), "_payloads" {"Caption": "hex"} (and
"payload" beside a criterion's or an extra entry's value) for the exact bytes
of a value whose plain form holds the same value but other bytes, such as a
date stored elsewhere with another day of week, {"payload": "hex"} for a value
no plain form holds, "expressionCode" for stored code without
an infix form, a criterion's "valueType" when its constant's type differs
from its item's, "reserved" for nonzero reserved header words, smsNumber and
smsMessage for the remembered SMS texts.
)";

constexpr std::string_view dump = R"(Usage: tsq dump [--json] FILE.tsq [--password PW]

Shows the header, the layout and the records of a database for a person;
with --json prints the definition that tsq create turns back into the same
file (see tsq help create for its keys).
)";

constexpr std::string_view check = R"(Usage: tsq check FILE.tsq [--password PW]

Verifies the data area: the record chain (it walks, holds recordCount
records and is in the order of the sort item), every record's field
entries, the free list and the remembered SMS texts, and that no two blocks
overlap. Prints "FILE.tsq: sound" and exits with 0, or one line per problem
and exits with 1.
)";

constexpr std::string_view import = R"(Usage: tsq import FILE.tsq DATA.csv [--password PW]

Appends one record per row of DATA.csv. The records take their places in the
order of the sort item (after the records with equal values, in the order of
the rows), or go to the end when there is no sort order.

The CSV (RFC 4180): fields separated by commas, rows ended by CRLF or LF,
quoted fields may hold commas, line breaks and quotes (doubled); UTF-8, with
or without a byte-order mark; empty lines are skipped. The first row names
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

constexpr std::string_view exportPage = R"(Usage: tsq export FILE.tsq [OUT.csv] [--force] [--password PW]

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
)";

constexpr std::string_view compact = R"(Usage: tsq compact FILE.tsq [--password PW]

Rewrites the data area without free space: the records one after the other
in their order, with their values and flags, the sort item and the
remembered SMS texts; the header and the layout stay byte for byte. Reports
the bytes saved; a database without free space has nothing to give back,
which it says, and it is not written. Refuses a database that is open in
Tessra, and one that is not sound (tsq check).
)";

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

constexpr std::string_view help = R"(Usage: tsq help [COMMAND | all]

Explains one command; with no command gives the overview (as tsq --help),
with "all" the overview and then every command's page.
)";

}  // namespace

std::string_view overviewHelp() { return overview; }

std::span<const std::string_view> commandNames() {
  static constexpr std::string_view names[] = {"create", "dump", "check", "import", "export", "compact", "recover", "help"};
  return names;
}

std::string_view commandHelp(std::string_view command) {
  if (command == "create") return create;
  if (command == "dump") return dump;
  if (command == "check") return check;
  if (command == "import") return import;
  if (command == "export") return exportPage;
  if (command == "compact") return compact;
  if (command == "recover") return recover;
  if (command == "help") return help;
  return {};
}

}  // namespace tsq
