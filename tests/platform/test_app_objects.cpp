// The platform's table of brushes and fonts under the whole program: a
// database opened and closed over and over must not grow it.
#include <gtest/gtest.h>

#include "platform/internal/gdi.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

using apptest::App;
using platform::Key;

namespace {

// A coloured form: its background and an item's colour take brushes.
DatabaseImage colouredNames() {
  DatabaseImage image;
  image.header.backgroundColour = RGB(200, 220, 255);
  ItemImage name = tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name");
  name.colour = RGB(255, 255, 0);
  image.items.push_back(name);
  image.sortItem = 0;
  RecordImage record;
  record.values = {tsqtest::textValue(1, u"Ann")};
  image.records.push_back(record);
  return image;
}

TEST(AppObjects, OpeningAndClosingADatabaseKeepsTheObjectTableBounded) {
  App app;
  app.writeDatabase("Coloured", colouredNames());
  ASSERT_TRUE(app.start());
  // Open from the Catalogue, show the form, back to the Catalogue (closing).
  const auto openAndClose = [&app] {
    app.press(Key::SoftLeft);
    ASSERT_EQ(app.db().screen, Screen::ListView);
    app.press(Key::Action);
    app.press(Key::Back);
    app.press(Key::Back);
    ASSERT_EQ(app.db().screen, Screen::Catalogue);
  };
  // A few rounds first: what lives as long as the program (stock objects,
  // the fonts) is made on first use.
  for (int i = 0; i < 5; ++i) openAndClose();
  const std::size_t settled = platform::detail::objectTableSize();
  for (int i = 0; i < 300; ++i) openAndClose();
  EXPECT_EQ(platform::detail::objectTableSize(), settled);
}

}  // namespace
