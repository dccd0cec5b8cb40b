// A keyboard's keys in the program: the list paged and sent to its ends,
// dialogs confirmed with Enter and cancelled with Esc, a phone number's '+'
// and spaces, and characters beyond the keypad's.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/phone.h"

using e2e::Phone;
using e2e::Trace;

namespace {

// Thirty records R01..R30 sorted by Name; a phone number and an amount.
std::string pagesDefinition() {
  std::string records;
  for (int i = 1; i <= 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "R%02d", i);
    if (!records.empty()) records += ", ";
    records += std::string(R"({"Name": ")") + name + "\"}";
  }
  return R"({
  "items": [
    {"kind": "Label", "caption": "Name", "row": 0, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Name", "row": 0, "left": 42},
    {"kind": "Label", "caption": "Phone", "row": 1, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Phone", "row": 1, "left": 42, "numericInput": true},
    {"kind": "Label", "caption": "Amount", "row": 2, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Amount", "valueType": "Number", "row": 2, "left": 42}
  ],
  "sortItem": "Name",
  "records": [)" + records + "]}";
}

std::string dump(const std::string& path) { return e2e::dumpOf(path); }

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(phone.create("Pages", pagesDefinition())); }
  Phone phone;
};

TEST_F(Keyboard, PageKeysMoveTheListByAPageAndToItsEnds) {
  struct Case {
    const char* keys;
    const char* selected;
  };
  // Twelve rows show: a page moves eleven, so the row in hand stays in view.
  const Case cases[] = {
      {"PageDown", "R12"}, {"PageDown PageDown", "R23"}, {"PageDown PageDown PageDown", "R30"},
      {"End", "R30"},      {"End PageUp", "R19"},        {"End Home", "R01"},
      {"Home", "R01"},     {"PageUp", "R01"},
  };
  for (const Case& c : cases) {
    const Trace run = phone.drive(std::string("SoftLeft ") + c.keys);
    EXPECT_EQ(run.last().selected(), c.selected) << c.keys << "\n" << run.last().text;
  }
  // The form shows the record the page led to.
  EXPECT_TRUE(phone.drive("SoftLeft End Action").last().shows("R30"));
}

TEST_F(Keyboard, EnterConfirmsAndEscCancelsTheSearchAndSortDialogs) {
  const Trace found = phone.drive("SoftLeft SoftRight 5 \"R2\" Action");
  EXPECT_EQ(found.last().title(), "Pages                                 30") << found.last().text;
  EXPECT_EQ(found.last().selected(), "R20") << found.last().text;

  const Trace cancelled = phone.drive("SoftLeft Down SoftRight 5 \"R2\" Escape");
  EXPECT_EQ(cancelled.last().title(), "Pages                                 30") << cancelled.last().text;
  EXPECT_EQ(cancelled.last().selected(), "R02") << cancelled.last().text;

  const Trace pick = phone.drive("SoftLeft SoftRight 6");
  EXPECT_TRUE(pick.last().shows("Pick Column")) << pick.last().text;
  const Trace notSorted = phone.drive("SoftLeft SoftRight 6 Down Escape");
  EXPECT_EQ(notSorted.last().title(), "Pages                                 30") << notSorted.last().text;
  EXPECT_EQ(notSorted.last().body().front(), "R01") << notSorted.last().text;
}

// A phone number takes '+' and spaces; a number leaves them out.
TEST_F(Keyboard, APhoneNumberTakesPlusAndSpaces) {
  const Trace run = phone.drive("SoftLeft Action SoftRight 4 Down \"+44 7700\" Down \"+1 5\" SoftLeft");
  EXPECT_EQ(run.exitStatus, 0);
  const std::string records = dump(phone.path("Pages"));
  EXPECT_NE(records.find("Phone=\"+44 7700\""), std::string::npos) << records;
  EXPECT_NE(records.find("Amount=15"), std::string::npos) << records;
}

// Characters beyond the keypad's: CJK and an emoji typed whole, stored
// whole, and shown once each.
TEST_F(Keyboard, WideCharactersAndEmojiAreTypedStoredAndShown) {
  const Trace run = phone.drive("SoftLeft Action SoftRight 4 \"\xE4\xB8\xAD\xF0\x9F\x98\x80\" SoftLeft");
  EXPECT_NE(run.last().text.find("\xE4\xB8\xAD\xF0\x9F\x98\x80"), std::string::npos) << run.last().text;
  const std::string records = dump(phone.path("Pages"));
  EXPECT_NE(records.find("\xE4\xB8\xAD\xF0\x9F\x98\x80"), std::string::npos) << records;
}

}  // namespace
