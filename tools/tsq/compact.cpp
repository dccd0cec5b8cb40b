#include "tools/tsq/compact.h"

#include <cassert>

#include "records/encoding.h"
#include "storage/codec.h"
#include "storage/writer.h"
#include "tools/tsq/check.h"
#include "tools/tsq/file_update.h"

namespace tsq {

ErrorCode compactBytes(const TsqFile& file, std::vector<std::uint8_t>& bytes) {
  DatabaseImage image = layoutImageOf(file);
  ErrorCode code = readSmsTexts(file, image);
  if (code != err::ok) return code;
  PackedData data;
  startDataArea(data, image.sortItem, image.dataReserved);
  code = walkRecords(file, [&](const WalkedRecord& walked) { appendPackedRecord(data, walked.record); });
  if (code != err::ok) return code;
  finishDataArea(data, image.smsNumber, image.smsMessage);
  bytes.assign(file.bytes.begin(), file.bytes.begin() + file.dataBase);
  bytes.insert(bytes.end(), data.bytes.begin(), data.bytes.end());
  return err::ok;
}

ErrorCode packedSize(const TsqFile& file, std::uint64_t packedRecords, std::uint64_t& size) {
  DatabaseImage image = layoutImageOf(file);
  ErrorCode code = readSmsTexts(file, image);
  if (code != err::ok) return code;
  size = std::uint64_t{file.dataBase} + dataHeaderSize + packedRecords;
  for (const std::u16string* text : {&image.smsNumber, &image.smsMessage}) {
    if (text->empty()) continue;
    FieldValue value;
    value.valueType = static_cast<std::uint8_t>(ValueType::Text);
    setText(value, text->c_str());
    size += fieldEntrySize(value);
  }
  return code;
}

int compactCommand(const std::string& databasePath, Console& console) {
  // Streamed until it is known that there is room to give back: a file
  // with none is checked and measured without being held in memory.
  HeldDatabase held;
  OpenFailure failure;
  ErrorCode code = holdDatabase(databasePath, held, failure, Reading::Streamed);
  if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
  // Streamed, a read may fail in the middle of the check: that is said as
  // the failure it is, not taken for a problem of the file.
  // The check measures as it walks: on a chain a sort relinked every walk
  // reads about a page a record, and one walk is half the reads of two.
  std::vector<std::string> problems;
  std::uint64_t packedRecords = 0;
  code = checkFile(held.file, problems, packedRecords);
  if (code != err::ok) return fail(console, databasePath, messageOf(code));
  if (!problems.empty()) {
    console.err << "tsq: " << databasePath << ": is not sound (tsq check lists its problems); nothing compacted\n";
    return exitProblems;
  }
  // Packing never needs more room than the blocks took where they stood: a
  // file it would not make smaller has no free space, and is left alone.
  std::uint64_t packed = 0;
  code = packedSize(held.file, packedRecords, packed);
  if (code != err::ok) return fail(console, databasePath, messageOf(code));
  const std::size_t before = std::size_t{held.file.dataBase} + held.file.dataSize();
  if (packed >= before) {
    console.out << databasePath << ": nothing to give back (" << before << " bytes); nothing written\n";
    return exitDone;
  }
  // Read whole from its start, as a freshly opened file is.
  held.file = TsqFile{};
  code = SetFilePointer(held.handle, 0, nullptr, FILE_BEGIN) == 0 ? readTsqFile(held.handle, held.file, &failure)
                                                                  : err::readData;
  if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
  std::vector<std::uint8_t> bytes;
  code = compactBytes(held.file, bytes);
  if (code != err::ok) return fail(console, databasePath, messageOf(code));
  assert(bytes.size() == packed);
  code = replaceDatabase(held, bytes);
  if (code != err::ok) return fail(console, databasePath, changeFailure(code, held.spaceNeeded) + "; nothing compacted");
  if (held.retireFailed) console.err << "tsq: " << databasePath << ": " << retireWarning << "\n";
  console.out << databasePath << ": " << before - bytes.size() << " bytes saved (" << before << " -> " << bytes.size()
              << " bytes)\n";
  return exitDone;
}

}  // namespace tsq
