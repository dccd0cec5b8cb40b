// Every ErrorCode is the id of its message in the string table: the message
// box shows that string, so a renumbered code would show the wrong text.
#include "storage/error_code.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "resources/string_table.h"
#include "storage/checks.h"
#include "tests/support/error_code_print.h"

namespace {

// One expected failure: its code, the string-table id the code must equal, and the exact message
// stored under that id.
struct Case {
  ErrorCode code;
  std::uint16_t id;
  const char16_t* text;
};

// Every code but ok, 22 in all; the second test relies on this count to check that err::all has
// nothing beyond these and ok.
constexpr Case cases[] = {
    {err::canceled, 4, u"Operation canceled"},
    {err::windowCreation, 14, u"Window creation error"},
    {err::readData, 15, u"Error reading data"},
    {err::writeData, 16, u"Error writing data"},
    {err::conversion, 24, u"Data conversion error"},
    {err::newerVersion, 25, u"Newer Tessra required to read this database"},
    {err::recordNotFound, 26, u"Record not found"},
    {err::memory, 27, u"Memory allocation error"},
    {err::noSortOrder, 28, u"You must select a sort order before searching"},
    {err::whileEditing, 29, u"This cannot be done while editing a record"},
    {err::noPhoneNumber, 30, u"No phone number found for this entry"},
    {err::emailFailed, 31, u"Unable to email database"},
    {err::wrongPassword, 33, u"Incorrect password"},
    {err::badExpression, 44, u"Invalid expression in calculated column"},
    {err::divisionByZero, 45, u"Division by zero"},
    {err::smsFailed, 46, u"Unable to send SMS message"},
    {err::internal, 53, u"Internal error"},
    {err::inUse, 130, u"The database is in use by another program"},
    {err::noDatabase, 131, u"The database no longer exists"},
    {err::diskFull, 132, u"Not enough free space: the change needs %u MB"},
    {err::folderReadOnly, 135, u"The database cannot be changed: its folder is read-only"},
    {err::journalNameTaken, 136, u"The database cannot be changed: its journal's name is taken"},
};

TEST(ErrorCode, EveryFailureIsTheIdOfItsMessage) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.code.id(), c.id);
    EXPECT_TRUE(c.code);
    // Asserted, not expected: a missing id would give null, and building a u16string from it must
    // not happen.
    const char16_t* text = res::findString(c.code.id());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), std::u16string(c.text));
  }
  // ok is id 0, tests false, and is what a default-constructed ErrorCode holds.
  EXPECT_EQ(err::ok.id(), 0);
  EXPECT_FALSE(err::ok);
  EXPECT_EQ(ErrorCode(), err::ok);
}

TEST(ErrorCode, EveryCodeHasOneNameAndTheTestsPrintIt) {
  std::set<std::uint16_t> ids;
  std::set<std::string> names;
  for (const err::Named& row : err::all) {
    // A set's insert reports false on a repeat, so a duplicated id or name fails here.
    EXPECT_TRUE(ids.insert(row.code.id()).second) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_STREQ(err::nameOf(row.code), row.name);
  }
  // 22 cases plus ok means 23 distinct ids.
  EXPECT_EQ(ids.size(), std::size(cases) + 1);  // and ok
  // Id 2 has no entry, so nameOf gives null and printing falls back to "unknown (id)".
  EXPECT_EQ(err::nameOf(ErrorCode(2)), nullptr);
  EXPECT_EQ(testing::PrintToString(err::readData), "readData (15)");
  EXPECT_EQ(testing::PrintToString(ErrorCode(99)), "unknown (99)");
}

// An internal error shows where it arose, as a path inside the source tree.
TEST(ErrorCode, AnInternalErrorIsPrintedWithItsPlace) {
  // The count is read first, so the check holds however many internal errors earlier tests raised.
  const std::uint32_t before = internalErrorCount();
  // The number of the next line, where internalError() is called; the recorded place must be that
  // call site.
  const int line = __LINE__ + 1;
  const ErrorCode code = internalError();
  EXPECT_EQ(internalErrorCount(), before + 1);
  const std::string place = "tests/storage/error_code_test.cpp:" + std::to_string(line);
  EXPECT_EQ(std::string(lastInternalError()), place);
  EXPECT_EQ(testing::PrintToString(code), "internal (53) at " + place);
}

}  // namespace
