// Two or three copies of one database, compared record by record: by id
// where a record has a valid one (tools/tsq/record_ids.h), by its whole
// content where it has none. What is held of a copy is small whatever its
// size: for each record with an id, that id and (where the command looks
// at them) a sum of its content and its place in the file; for each without
// one, its sum, place and number in chain order. A record is read again
// where it stands only when its sum says it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tsq/export.h"
#include "tools/tsq/record_ids.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

// A copy as the comparisons see it: its file and what its walk found.
struct Copy {
  std::string path;
  TsqFile file;
  std::uint32_t highestId = 0;  // of every record, valid or not
  struct Identified {
    std::uint64_t sum;  // of its cells: a record whose sum is the same holds the same values
    std::uint32_t id;
    Position position;
  };
  struct Anonymous {
    std::uint64_t sum;  // of its cells
    Position position;
    std::uint32_t number;
  };
  std::vector<Identified> identified;  // the records with a valid id, by id (Survey::Everything)
  std::vector<std::uint32_t> idsOnly;  // their ids alone, ascending (Survey::IdsOnly)
  std::vector<Anonymous> anonymous;    // the others, by sum
  std::vector<bool> valid;             // by number: the record's id is valid
  std::uint32_t count = 0;
};

// Opens path streamed into copy. exitDone, or the failure said on console.
int openCopy(const std::string& path, Copy& copy, Console& console);

// The first difference of the layouts that matters to the records (the
// items' count, and each item's kind, and a value item's caption, type
// and column), in words naming both files; nullopt when there is none.
std::optional<std::string> layoutDifference(const Copy& a, const Copy& b);

// What a survey keeps: of every record, whether its id is valid, and then
// Everything: the identified and anonymous records; IdsOnly: the ids alone
// of the records with one (for a copy only asked whether it has an id), and
// the anonymous records; ValidOnly: nothing more (a copy that is walked in
// step and looked up in none).
enum class Survey : std::uint8_t { Everything, IdsOnly, ValidOnly };

// Walks the copy once for its ids and once for the rest. err::readData as
// walkRecords gives it.
ErrorCode surveyCopy(Copy& copy, const CsvColumns& columns, Survey keep = Survey::Everything);

// The record whose RecordHeader is at position, read where it stands.
ErrorCode readRecordAt(const TsqFile& file, Position position, RecordImage& record);

// The sum of a record's cells that anonymous records are matched by.
std::uint64_t cellSum(const std::vector<std::string>& cells);

// The record with id among the copy's identified ones; null for none
// (Survey::Everything).
const Copy::Identified* findId(const Copy& copy, std::uint32_t id);
// Whether a record of the copy has id as its valid id (either survey).
bool hasId(const Copy& copy, std::uint32_t id);
// Where such a record stands among them.
inline std::size_t indexOf(const Copy& copy, const Copy::Identified& record) {
  return static_cast<std::size_t>(&record - copy.identified.data());
}

// The cells of a record as export writes them.
void cellsOf(const CsvColumns& columns, const RecordImage& record, std::vector<std::string>& cells);

// A record's values as "Caption=value" joined by "; ": the columns whose
// cells say more than an empty value does.
std::string recordText(const CsvColumns& columns, const std::vector<std::string>& cells);

}  // namespace tsq
