/*
 * Tests an evaluator for calculated values stored as prefix byte code, and the routine that
 * formats the results. Helpers build code: each node is an operator byte followed by its operands'
 * code, and column operands are fetched through a callback. The fixture declares six layout items
 * and a '.' separator, then runs code against a map of operand values while counting fetches. The
 * tests check results, how many bytes a successful run consumes, failure codes, and the display
 * text, including its star form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "storage/bytes.h"
#include "tests/support/error_code_print.h"
#include "views/database.h"
#include "views/calculated.h"
#include "views/values.h"

namespace {

using Code = std::vector<std::uint8_t>;

// A constant is its operator byte followed by an 8-byte double, 9 bytes in all.
Code constant(double v) {
  Code c(9, expr::constant);
  storeDouble(c.data() + 1, v);
  return c;
}
// A column reference is its operator byte followed by a 32-bit item index, 5 bytes in all.
Code column(std::uint32_t index) {
  Code c(5, expr::column);
  storeU32(c.data() + 1, index);
  return c;
}
// Prefix order: the operator, then the left operand's code, then the right one's. With no right
// operand this builds a unary node, or a malformed binary one for the missingRight case.
Code node(std::uint8_t op, const Code& left, const Code& right = {}) {
  Code c{op};
  c.insert(c.end(), left.begin(), left.end());
  c.insert(c.end(), right.begin(), right.end());
  return c;
}

// Operands of the form as a map from item index to value; a missing index
// answers 24, as a Field with letters in it does.
struct Operands {
  std::map<std::int32_t, double> values;
  // Counts each fetch, found or not, so a test can show which columns were actually fetched.
  int calls = 0;
};

// A missing index returns err::conversion and leaves out untouched.
ErrorCode fromMap(Database&, std::int32_t index, double& out, void* context) {
  auto& operands = *static_cast<Operands*>(context);
  ++operands.calls;
  auto found = operands.values.find(index);
  if (found == operands.values.end()) return err::conversion;
  out = found->second;
  return err::ok;
}

class Calculated : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<Database>();
    setStartupValues(*db);
    // Six items make columns 0 to 5 valid, so column(6) is already past the layout.
    db->store.layout.itemCount = 6;
    // Fixes the separator so the display cases do not depend on the platform's locale.
    platform::setDecimalSeparatorOverride(u".");
  }
  void TearDown() override { platform::setDecimalSeparatorOverride(std::nullopt); }

  ErrorCode run(const Code& code, double& result, std::ptrdiff_t& consumed) {
    ExprCursor cursor{code.data(), code.data() + code.size()};
    // Seeded with a value no case produces, so a failing case shows that the evaluator wrote 0
    // into result.
    result = 12345.0;
    ErrorCode failed = evaluateExpression(*db, cursor, result, fromMap, &operands);
    // The offset the cursor reached: for a success it is the length of the first complete node.
    consumed = cursor.at - code.data();
    return failed;
  }

  std::unique_ptr<Database> db;
  // Item 5 holds zero for the division-by-zero case; item 0 is absent, so fetching it gives
  // err::conversion.
  Operands operands{{{3, 2.0}, {4, 5.0}, {5, 0.0}}};
};

TEST_F(Calculated, TheStoredExampleComputes) {
  // (item 3 x item 4) - 1.5, as 21 stored bytes.
  const Code code = {0x02, 0x03, 0x06, 0x03, 0, 0, 0, 0x06, 0x04, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  // 21 bytes = 1 (subtract) + 1 (multiply) + 5 + 5 (two columns) + 9 (constant); the result is 2 ×
  // 5 − 1.5 = 8.5.
  EXPECT_EQ(code, node(expr::subtract, node(expr::multiply, column(3), column(4)), constant(1.5)));
  double result;
  std::ptrdiff_t consumed;
  ASSERT_EQ(run(code, result, consumed), err::ok);
  EXPECT_EQ(result, 8.5);
  EXPECT_EQ(consumed, 21);
}

TEST_F(Calculated, Evaluation) {
  struct Case {
    const char* name;
    Code code;
    ErrorCode expected;
    double result;  // on success
  };
  Code trailing = constant(4.0);
  trailing.push_back(0xEE);  // bytes after the first complete node are ignored
  // The 247 negates, an odd count, turn 3 into −3.
  Code deep(247, expr::negate);  // with the constant, 256 bytes
  const Code three = constant(3.0);
  deep.insert(deep.end(), three.begin(), three.end());
  const Case cases[] = {
      {"add", node(expr::add, constant(1.25), column(4)), err::ok, 6.25},
      {"divide", node(expr::divide, column(4), column(3)), err::ok, 2.5},
      {"negate", node(expr::negate, column(3)), err::ok, -2.0},
      {"trailingBytes", trailing, err::ok, 4.0},
      {"deepNegates", deep, err::ok, -3.0},
      {"divideByZero", node(expr::divide, constant(1.0), column(5)), err::divisionByZero, 0},
      {"divideByMinusZero", node(expr::divide, constant(1.0), constant(-0.0)), err::divisionByZero, 0},
      {"invalidMark", Code{255}, err::badExpression, 0},
      {"emptyExpression", Code{}, err::badExpression, 0},
      {"unknownCode0", Code{0}, err::internal, 0},
      {"unknownCode5", Code{5, 1, 2, 3}, err::internal, 0},
      {"unknownCode8", Code{8}, err::internal, 0},
      {"unknownCode10", node(expr::add, Code{10}, constant(1)), err::internal, 0},
      {"operandFails", node(expr::multiply, column(0), constant(2)), err::conversion, 0},
      {"firstFailureWins", node(expr::add, Code{255}, node(expr::divide, constant(1), constant(0))),
       err::badExpression, 0},
      {"columnPastLayout", column(6), err::internal, 0},
      {"columnFarPastLayout", column(0xFFFFFFFF), err::internal, 0},
      {"truncatedColumn", Code{expr::column, 3, 0, 0}, err::badExpression, 0},
      {"truncatedConstant", Code{expr::constant, 0, 0, 0, 0, 0, 0, 0xF8}, err::badExpression, 0},
      {"missingRight", node(expr::add, constant(1)), err::badExpression, 0},
      {"missingOperand", Code{expr::negate}, err::badExpression, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double result;
    std::ptrdiff_t consumed;
    ErrorCode code = run(c.code, result, consumed);
    EXPECT_EQ(code, c.expected);
    if (code == err::ok) {
      EXPECT_EQ(result, c.result);
      EXPECT_GT(consumed, 0);
    } else {
      // On any failure, the cursor and result are left as the evaluator left them and checked
      // against zero.
      EXPECT_EQ(consumed, 0);  // the cursor stays where it was
      EXPECT_EQ(result, 0.0);
    }
  }
}

TEST_F(Calculated, ColumnOutsideTheLayoutIsNeverFetched) {
  double result;
  std::ptrdiff_t consumed;
  operands.calls = 0;
  // Column 3 is fetched first; index 99 is refused before any fetch, so only one call is made.
  EXPECT_EQ(run(node(expr::add, column(3), column(99)), result, consumed), err::internal);
  EXPECT_EQ(operands.calls, 1);
}

std::u16string display(ErrorCode code, double result, std::uint8_t places) {
  char16_t buffer[formatBufferSize];
  formatCalculated(buffer, code, result, places);
  return buffer;
}

TEST_F(Calculated, DisplayCuts) {
  struct Case {
    double value;
    std::uint8_t places;
    std::u16string text;
  };
  // Digits past the places are cut, not rounded (2.999 gives 2.99, −7.9 gives −7), and more than
  // six places print six.
  const Case cases[] = {
      {123.5, 2, u"123.50"},   {-123.5, 2, u"-123.50"}, {2.999, 2, u"2.99"},    {2.9999999, 2, u"3.00"},
      {7.9, 0, u"7"},          {-7.9, 0, u"-7"},        {1.5, 9, u"1.500000"},  {1.5, 255, u"1.500000"},
      {0.125, 1, u"0.1"},      {-0.0001, 2, u"-0.00"},  {1e20, 1, u"100000000000000000000.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(display(err::ok, c.value, c.places), c.text) << c.value;

  EXPECT_EQ(display(err::divisionByZero, 0, 2), u"*****");
  EXPECT_EQ(display(err::badExpression, 0, 2), u"*****");
  EXPECT_EQ(display(err::ok, std::numeric_limits<double>::infinity(), 2), u"*****");
  EXPECT_EQ(display(err::ok, -std::numeric_limits<double>::infinity(), 2), u"*****");
  EXPECT_EQ(display(err::ok, std::nan(""), 2), u"*****");

  platform::setDecimalSeparatorOverride(u",");
  EXPECT_EQ(display(err::ok, 2.5, 1), u"2,5");
  EXPECT_EQ(display(err::ok, -2.5, 0), u"-2");
}

TEST_F(Calculated, OverflowShowsStars) {
  double result;
  std::ptrdiff_t consumed;
  // 1e200 × 1e200 overflows to infinity. Evaluation still succeeds, and the display shows stars.
  ASSERT_EQ(run(node(expr::multiply, constant(1e200), constant(1e200)), result, consumed), err::ok);
  EXPECT_EQ(display(err::ok, result, 2), u"*****");
}

}  // namespace
