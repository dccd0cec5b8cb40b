// ErrorCode: what a storage, record or screen operation reports.
//
// It is the id of the string-table message that describes the failure, or
// 0 for success. Invariants:
//   - every constant of err:: below carries the id of its message in the
//     string table (resources/string_table.cpp): that id is what the message
//     box shows, so the numbers are fixed and never renumbered;
//   - an ErrorCode is made only from those constants (or from the string
//     table's id explicitly), and the first failure of an operation is passed
//     up unchanged.
//
// The type is [[nodiscard]]: dropping the ErrorCode a call returns does not
// compile. A caller that goes on regardless says so, and why, with
// ignoreError(). `if (ErrorCode code = step()) return code;` reads as "if
// the step failed": the conversion to bool is true for a failure. id() is
// the number, for the string-table lookup and for output.
#pragma once

#include <cstdint>

class [[nodiscard]] ErrorCode {
 public:
  constexpr ErrorCode() = default;  // success
  constexpr explicit ErrorCode(std::uint16_t id) : id_(id) {}

  constexpr std::uint16_t id() const { return id_; }
  // True for a failure.
  constexpr explicit operator bool() const { return id_ != 0; }
  friend constexpr bool operator==(ErrorCode, ErrorCode) = default;

 private:
  std::uint16_t id_ = 0;
};

namespace err {
inline constexpr ErrorCode ok{0};
inline constexpr ErrorCode canceled{4};         // "Operation canceled"
inline constexpr ErrorCode windowCreation{14};  // "Window creation error"
inline constexpr ErrorCode readData{15};        // "Error reading data"
inline constexpr ErrorCode writeData{16};       // "Error writing data"
inline constexpr ErrorCode conversion{24};      // "Data conversion error"
inline constexpr ErrorCode newerVersion{25};    // "Newer Tessra required to read this database"
inline constexpr ErrorCode recordNotFound{26};  // "Record not found"
inline constexpr ErrorCode memory{27};          // "Memory allocation error"
inline constexpr ErrorCode noSortOrder{28};     // "You must select a sort order before searching"
inline constexpr ErrorCode whileEditing{29};    // "This cannot be done while editing a record"
inline constexpr ErrorCode noPhoneNumber{30};   // "No phone number found for this entry"
inline constexpr ErrorCode emailFailed{31};     // "Unable to email database"
inline constexpr ErrorCode wrongPassword{33};   // "Incorrect password"
inline constexpr ErrorCode badExpression{44};   // "Invalid expression in calculated column"
inline constexpr ErrorCode divisionByZero{45};  // "Division by zero"
inline constexpr ErrorCode smsFailed{46};       // "Unable to send SMS message"
inline constexpr ErrorCode internal{53};        // "Internal error"
// The causes a person can act on, said as such.
inline constexpr ErrorCode inUse{130};             // "The database is in use by another program"
inline constexpr ErrorCode noDatabase{131};        // "The database no longer exists"
inline constexpr ErrorCode diskFull{132};          // "Not enough free space: the change needs %u MB"
inline constexpr ErrorCode folderReadOnly{135};    // "The database cannot be changed: its folder is read-only"
inline constexpr ErrorCode journalNameTaken{136};  // "The database cannot be changed: its journal's name is taken"

// Every code above with its name, for traces and test output.
struct Named {
  ErrorCode code;
  const char* name;
};
inline constexpr Named all[] = {
    {ok, "ok"},
    {canceled, "canceled"},
    {windowCreation, "windowCreation"},
    {readData, "readData"},
    {writeData, "writeData"},
    {conversion, "conversion"},
    {newerVersion, "newerVersion"},
    {recordNotFound, "recordNotFound"},
    {memory, "memory"},
    {noSortOrder, "noSortOrder"},
    {whileEditing, "whileEditing"},
    {noPhoneNumber, "noPhoneNumber"},
    {emailFailed, "emailFailed"},
    {wrongPassword, "wrongPassword"},
    {badExpression, "badExpression"},
    {divisionByZero, "divisionByZero"},
    {smsFailed, "smsFailed"},
    {internal, "internal"},
    {inUse, "inUse"},
    {noDatabase, "noDatabase"},
    {diskFull, "diskFull"},
    {folderReadOnly, "folderReadOnly"},
    {journalNameTaken, "journalNameTaken"},
};

// The name of code ("readData"), or nullptr for a number that is none of them.
constexpr const char* nameOf(ErrorCode code) {
  for (const Named& row : all)
    if (row.code == code) return row.name;
  return nullptr;
}
}  // namespace err

// Drops an ErrorCode on purpose. `why` says why going on is right, in a
// few words; it is there for the reader.
constexpr void ignoreError(ErrorCode, const char* why) { (void)why; }
