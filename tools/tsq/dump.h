// Showing a database: for a person, or as the definition that makes it.
#pragma once

#include <ostream>
#include <string>

#include "storage/writer.h"
#include "tools/tsq/console.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

// Header, layout and records as readable text.
void printDatabase(const DatabaseImage& image, std::ostream& out);

// The definition (JSON) that `tsq create` turns back into the same database.
void printDefinition(const DatabaseImage& image, std::ostream& out);

// The same two from the file, a record at a time as the chain is walked,
// so that the records are never held together. Nothing is printed when
// the chain or the remembered texts cannot be read: the code says why.
ErrorCode printDatabase(const TsqFile& file, std::ostream& out);
ErrorCode printDefinition(const TsqFile& file, std::ostream& out);

// The whole command, the database streamed: to console.out for a person,
// or as the definition with json.
int dumpCommand(const std::string& path, bool json, Console& console);

}  // namespace tsq
