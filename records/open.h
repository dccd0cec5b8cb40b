// Opening a tsq file into a Store, loading its RecordIndex, and letting it
// go again. No window is touched: the screen's half of opening a database
// (brushes, the form) is the views' own, and the file's half (the header,
// the layout, the journal) is storage/data_file.h's.
#pragma once

#include "storage/format.h"
#include "storage/layout.h"

struct Store;

// Opens the file (openDataFile: its journal dealt with, its header and
// layout read, the errors it gives) with every item's value empty.
ErrorCode openFile(Store& store, const char16_t* path, PasswordCheck checkPassword, void* context);

// The same for a file the caller holds open, its layout read into
// store.layout (adoptDataFile); releaseFile forgets the records and gives
// the file back unclosed.
void adoptFile(Store& store, HANDLE handle, const char16_t* path, std::uint32_t dataBase);
void releaseFile(Store& store);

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
