// Opening a tsq file for the tool: the header and layout through the
// program's own reader (with its checks and password), and the data area,
// either read whole into memory or streamed: held open and read through a
// small cache as the walks reach it, so that memory does not grow with the
// file. Either way the file is never written here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/journal_recovery.h"
#include "storage/layout.h"
#include "storage/writer.h"

struct DataFile;

namespace tsq {

// The password to try for a protected file: the given text, or (when none
// is given) the text typed on the terminal without echo.
void setPassword(std::optional<std::u16string> password);

// How the data area is read: Whole into memory, for the commands that
// rewrite it and for tests that look at its bytes; Streamed from the file,
// held open, for the commands that read it once (dump, export, check,
// recover), in a memory that does not grow with the file.
enum class Reading : std::uint8_t { Whole, Streamed };

// The open file of a streamed TsqFile and what its walks keep between reads.
struct StreamedArea;
struct StreamedAreaClose {
  void operator()(StreamedArea* area) const;
};

struct TsqFile {
  std::unique_ptr<Layout> layout;  // header and layout as the program reads them
  std::vector<std::uint8_t> bytes; // Whole: the whole file
  std::uint32_t dataBase = 0;      // offset of the data area in bytes
  HeaderImage header;              // header fields, reserved words included
  std::unique_ptr<StreamedArea, StreamedAreaClose> stream;  // Streamed: the open file
  std::uint32_t streamedSize = 0;  // Streamed: bytes of the data area

  bool streamed() const { return stream != nullptr; }
  // Whole only: the data area's bytes.
  std::span<const std::uint8_t> data() const {
    return std::span<const std::uint8_t>(bytes).subspan(dataBase);
  }
  // Bytes of the data area, as positions count them.
  std::uint32_t dataSize() const {
    return streamed() ? streamedSize : static_cast<std::uint32_t>(bytes.size() - dataBase);
  }
};

// The streamed file as the store reads one (its handle, data area and
// cache), for the walks of the store; null for a file read whole.
DataFile* streamedFile(const TsqFile& file);

// Larger files are no phone database; refusing them keeps every read bounded.
constexpr std::uint32_t maxFileSize = 256u * 1024 * 1024;

// What lies behind a failed open where the ErrorCode alone would mislead a
// person: the program says "Error reading data" for a missing file and
// "Newer Tessra required" for any file whose first word is above 1.
struct OpenFailure {
  bool inUse = false;   // another program (Tessra, with it open) holds the file
  std::string message;  // said instead of the code's message; empty: the code's
};

// Reads path, whole or streamed, sharing it with other readers only (after
// dealing with a journal beside it under the lock a writer takes).
// err::readData when it cannot be opened or read, err::newerVersion for a newer version,
// err::wrongPassword for a wrong password, err::readData when the data area lacks its DataHeader.
// failure, when given, gets what a person is told beyond the code: the
// file is in use, there is no such file, it is no Tessra database, or a
// password is needed and none was given.
ErrorCode openTsqFile(const std::string& path, TsqFile& file, OpenFailure* failure = nullptr,
                      Reading reading = Reading::Whole);

// Notes in failure why a file could not be opened, from the last error.
void noteOpenError(OpenFailure* failure);

// Deals with the journal of the database at widePath, open as handle
// without sharing (writable: for writing too): plays back one of this file,
// sets aside one of another, and says so on standard error; the file
// position is then 0. outcome, when given, gets what was found.
// err::readData when a hot journal cannot be played back.
ErrorCode recoverBeforeReading(HANDLE handle, bool writable, const std::u16string& widePath,
                               JournalOutcome* outcome = nullptr);

// The same from a file handle freshly opened at offset 0.
ErrorCode readTsqFile(HANDLE handle, TsqFile& file, OpenFailure* failure = nullptr);
// Its header and layout, with the data area streamed over the same handle,
// which stays the caller's to close (after file is done with).
ErrorCode streamTsqFile(HANDLE handle, TsqFile& file, OpenFailure* failure = nullptr);

// Decodes the FieldEntry at position of the data area. False when it does
// not lie wholly inside, has an unknown ValueType, or a Text count of 0,
// above 259 or without its terminator. size gets the entry's stored size
// whenever the header could be read.
bool decodeEntry(std::span<const std::uint8_t> data, Position position, FieldValue& value, std::uint32_t& size);

// The DataHeader at position 0 of the data area.
DataHeader dataHeaderIn(std::span<const std::uint8_t> data);
RecordHeader recordHeaderIn(std::span<const std::uint8_t> data, Position position);

// The area's bytes from position on, at most length of them: fewer at its
// end, none past it or when a streamed read fails. In place where they are
// held (the whole file, the run or the record a walk read, a page of the
// cache), otherwise read into scratch, which has room for length bytes.
// What is given is good until the next read of the file.
std::span<const std::uint8_t> bytesAt(const TsqFile& file, Position position, std::uint32_t length,
                                      std::uint8_t* scratch);

// Whether a read of a streamed file has failed: what was read since may be
// missing (a DataHeader read as empty), and the reader ends with err::readData.
bool readFailed(const TsqFile& file);

// The file's bytes before its data area: the header and the layout.
ErrorCode headerAndLayoutBytes(const TsqFile& file, std::vector<std::uint8_t>& bytes);

// The same on a file read either way. A streamed file's read that fails
// counts as bytes the area does not hold. readEntry writes the header and
// only the payload bytes of the value's type.
bool readEntry(const TsqFile& file, Position position, FieldValue& value, std::uint32_t& size);
DataHeader dataHeaderOf(const TsqFile& file);
// False when the area does not hold the 12 bytes at position.
bool readRecordHeader(const TsqFile& file, Position position, RecordHeader& header);

// Whether a walk of the record chain comes back to a record. A chain that
// goes forward through the file cannot: while it does, its positions are
// only listed; once it goes back (or the list would outgrow them), one bit
// for each byte of the area marks the records visited.
class Revisits {
 public:
  explicit Revisits(std::uint32_t areaSize) : areaSize_(areaSize) {}
  // True when the walk was at position before; position lies inside the area.
  bool again(Position position);

 private:
  // Marks position; true when it was marked already.
  bool mark(Position position);

  std::uint32_t areaSize_;
  std::vector<Position> forward_;
  std::vector<std::uint64_t> bits_;
};

// One record as the walk of the chain finds it.
struct WalkedRecord {
  Position position = noPosition;
  RecordHeader header;
  RecordImage record;                   // its FieldEntries in chain order, and its flags
  std::vector<Position> entryPositions;  // where each of them stands
};
using RecordVisitor = std::function<void(const WalkedRecord& walked)>;

// Walks the record chain, one record at a time. err::readData when it cannot be
// walked (a cycle, a block outside the data area, an undecodable entry);
// stops after recordCount records, and a shorter chain gives the records it
// has. A streamed file's chain is walked once without visiting first, so
// that what is visited is all or nothing: a command that writes as it walks
// writes nothing for a chain that breaks. count, when given, gets the number
// of records before the first is visited.
ErrorCode walkRecords(const TsqFile& file, const RecordVisitor& visit, std::uint32_t* count = nullptr);

// The header, the layout, the sort item and the DataHeader's reserved word:
// an image without records or SMS texts.
DatabaseImage layoutImageOf(const TsqFile& file);

// The remembered SMS texts into image. err::readData when one is no readable Text.
ErrorCode readSmsTexts(const TsqFile& file, DatabaseImage& image);

// The whole file as an image: header, layout, sort item, records in chain
// order and the remembered SMS texts. err::readData as walkRecords and readSmsTexts
// give it.
ErrorCode imageFromFile(const TsqFile& file, DatabaseImage& image);

// The system's message for code.
std::string messageOf(ErrorCode code);

}  // namespace tsq
