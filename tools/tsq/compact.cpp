#include "tools/tsq/compact.h"

#include <cassert>

#include "records/encoding.h"
#include "storage/codec.h"
#include "storage/writer.h"
#include "tools/tsq/check.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/packed_output.h"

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
  // Streamed throughout: the file is checked and measured in one walk,
  // and packed in a second that hands each record to the change as it is
  // read, so that nothing holds the file whole.
  HeldDatabase held;
  OpenFailure failure;
  ErrorCode code = holdDatabase(databasePath, held, failure, Reading::Streamed);
  if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
  // The check measures as it walks: on a chain a sort relinked every walk
  // reads about a page a record, and one walk is half the reads of two.
  // Streamed, a read may fail in the middle of the check: that is said as
  // the failure it is, not taken for a problem of the file.
  std::vector<std::string> problems;
  PackedRecords records;
  code = checkFile(held.file, problems, records);
  if (code != err::ok) return fail(console, databasePath, messageOf(code));
  if (!problems.empty()) {
    console.err << "tsq: " << databasePath << ": is not sound (tsq check lists its problems); nothing compacted\n";
    return exitProblems;
  }
  // Packing never needs more room than the blocks took where they stood: a
  // file it would not make smaller has no free space, and is left alone.
  std::uint64_t packed = 0;
  code = packedSize(held.file, records.bytes, packed);
  if (code != err::ok) return fail(console, databasePath, messageOf(code));
  const std::size_t before = std::size_t{held.file.dataBase} + held.file.dataSize();
  if (packed >= before) {
    console.out << databasePath << ": nothing to give back (" << before << " bytes); nothing written\n";
    return exitDone;
  }
  DatabaseImage image = layoutImageOf(held.file);
  if ((code = readSmsTexts(held.file, image)) != err::ok) return fail(console, databasePath, messageOf(code));
  code = replaceDataArea(held, [&](const PutBytes& put) {
    // The records keep their order, values and flags: the area is laid out
    // as a new one is, its DataHeader first, from what the check counted.
    PackedWriter out(put, records.count, static_cast<std::uint32_t>(records.bytes));
    if (!out.start(image.sortItem, image.dataReserved, image.smsNumber, image.smsMessage)) return err::writeData;
    bool written = true;
    std::uint32_t count = 0;
    ErrorCode walked = walkRecords(held.file, [&](const WalkedRecord& record) {
      if (written && ++count <= records.count) written = out.record(record.record);
    });
    // The walk meets the records the check met: no writer reaches a file held without sharing.
    if (walked == err::ok && count != records.count) walked = err::readData;
    if (walked != err::ok) return walked;
    return written && out.finish() ? err::ok : err::writeData;
  });
  if (code != err::ok) return fail(console, databasePath, changeFailure(code, held.spaceNeeded) + "; nothing compacted");
  if (held.retireFailed) console.err << "tsq: " << databasePath << ": " << retireWarning << "\n";
  console.out << databasePath << ": " << before - packed << " bytes saved (" << before << " -> " << packed
              << " bytes)\n";
  return exitDone;
}

}  // namespace tsq
