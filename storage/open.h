// Opening a tsq file into a Store, loading its RecordIndex, and letting it
// go again. No window is touched: the screen's half of opening a database
// (brushes, the form) is the views' own.
#pragma once

#include "storage/format.h"
#include "storage/layout.h"

struct Store;

// Opens path for reading and writing without sharing, deals with a journal
// beside it (store.file.opened says what was found) and reads its header
// and layout; on success the file is open and dataBase set. err::inUse when
// another program holds it, err::noDatabase when there is no such file,
// err::readData for a path over its room, a file that cannot be opened, a
// journal of it that cannot be played back, or a layout that cannot be
// read; err::newerVersion, err::wrongPassword as the layout reader gives
// them. On failure nothing is open.
ErrorCode openFile(Store& store, const char16_t* path, PasswordCheck checkPassword, void* context);

// How the chain walk reads records. Auto: record by record while the chain
// goes forward through the file, and with one pass over the whole data area
// (RecordScan) once it is seen to jump about; the other two force one way,
// for tests. The index and the error are the same whichever way is taken.
enum class ChainRead : std::uint8_t { Auto, Scan, RecordByRecord };

// Reads the DataHeader and walks the record chain into the RecordIndex,
// every record included, no record current. A chain shorter than
// recordCount gives the records it has; one that revisits a record, or
// walks further than the data area can hold, is err::readData.
ErrorCode loadIndex(Store& store, ChainRead read = ChainRead::Auto);

// Forgets the records: the DataHeader, the RecordIndex and the current
// record. dataBase stays: it was fixed when the file was opened.
void forgetRecords(Store& store);

// Closes the file and forgets everything read from it. Writes nothing.
void closeFile(Store& store);
