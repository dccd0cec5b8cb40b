// "LISTBOX": sorted and unsorted rows with item data, the selection and its
// bounds, keypad movement and LBN_SELCHANGE, and a list of 100,000 rows.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/emulator.h"

namespace {

using controls_test::ControlsTest;
using controls_test::notices;

// The style most lists here share. LBS_SORT is left out so each test decides sorting itself, and
// LBS_NOTIFY is what makes the list send the LBN_SELCHANGE codes that codesFrom counts.
constexpr DWORD kMainListStyle = WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT;
// Three rows in 66 pixels makes each row 22 pixels high. The paging and scrolling expectations
// below assume exactly three rows show.
constexpr int kThreeRows = 66;  // three text rows at 96 dpi

// Helpers that wrap the list messages, so each test reads as rows, texts and a selection.
class ListBoxTest : public ControlsTest {
 protected:
  // Sets the item data on the row LB_ADDSTRING answered rather than on the last row. Under
  // LBS_SORT the new row can land anywhere, so the data still follows its text.
  static LRESULT add(HWND list, LPCWSTR text, LPARAM data) {
    const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), data);
    return row;
  }
  // Asks for the length first. A negative answer means the row does not exist, and the marker
  // string lets tests compare that case like any other text.
  static std::u16string rowText(HWND list, int row) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return u"<LB_ERR>";
    // One unit longer than the text so LB_GETTEXT has room for its terminator; the resize then
    // drops it.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
  }
  // "text=data" for every row.
  static std::vector<std::u16string> rows(HWND list) {
    std::vector<std::u16string> out;
    const auto n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      const LRESULT data = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
      // Item data is shown as one character, '0' plus the data, so only data 0 to 9 reads as a
      // digit. For example, data 5 gives "pear=5".
      out.push_back(rowText(list, i) + u"=" + static_cast<char16_t>(u'0' + data));
    }
    return out;
  }
  // Returns LB_ERR when nothing is selected.
  static LRESULT selection(HWND list) { return SendMessageW(list, LB_GETCURSEL, 0, 0); }
};

TEST_F(ListBoxTest, RowsAreSortedAsTheStyleStandsWhenEachIsAdded) {
  // As the catalogue fills its list: sorting switched on for the adds, then
  // off again.
  HWND list = create(u"LISTBOX", u"", kMainListStyle, 117, 200, kThreeRows);
  // Sorting is switched on only after the list is created. Each add is then placed by comparing
  // without case: "Apple" goes before "pear" at 0, and "BANANA" goes between them at 1.
  SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) | LBS_SORT);
  EXPECT_EQ(add(list, u"pear", 1), 0);
  EXPECT_EQ(add(list, u"Apple", 2), 0);
  // "zebra" sorts after "Apple" and "pear", so it lands at 2.
  EXPECT_EQ(add(list, u"zebra", 3), 2);
  EXPECT_EQ(add(list, u"BANANA", 4), 1);
  EXPECT_EQ(add(list, u"banana", 5), 2) << "an equal text goes after its equals";

  // Clearing the style leaves the rows where they are; only later adds are appended.
  SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) & ~static_cast<LONG_PTR>(LBS_SORT));
  EXPECT_EQ(add(list, u"aardvark", 6), 5) << "appended once sorting is off";

  const std::vector<std::u16string> expected{u"Apple=2", u"BANANA=4", u"banana=5",
                                             u"pear=1",  u"zebra=3",  u"aardvark=6"};
  EXPECT_EQ(rows(list), expected);
}

TEST_F(ListBoxTest, UnsortedRowsStayInTheOrderTheyCame) {
  HWND list = create(u"LISTBOX", u"", kMainListStyle, 117, 200, kThreeRows);
  EXPECT_EQ(add(list, u"pear", 1), 0);
  EXPECT_EQ(add(list, u"Apple", 2), 1);
  // An empty text is still a row, and rows prints it as "=3".
  EXPECT_EQ(add(list, u"", 3), 2);
  const std::vector<std::u16string> expected{u"pear=1", u"Apple=2", u"=3"};
  EXPECT_EQ(rows(list), expected);
}

TEST_F(ListBoxTest, SelectionBoundsAnswerAsOnTheDesktop) {
  HWND list = create(u"LISTBOX", u"", kMainListStyle, 117, 200, kThreeRows);
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 0, 0), LB_ERR) << "empty list";
  EXPECT_EQ(selection(list), LB_ERR);
  for (LPCWSTR t : {u"a", u"b", u"c"}) add(list, t, 0);

  struct Case {
    WPARAM index;
    LRESULT answer;
    LRESULT selectedAfter;
  };
  // The cases run in order on one list, so each selectedAfter depends on the case before it. Index
  // 3 keeps the 1 left by the first case.
  const Case cases[] = {
      {1, 1, 1},
      {3, LB_ERR, 1},  // past the end: refused, selection kept
      {2, 2, 2},
      {static_cast<WPARAM>(-1), LB_ERR, LB_ERR},  // "no selection" answers LB_ERR but clears
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    // The cast prints the "no selection" index as -1 rather than as a huge unsigned number.
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, c.index, 0), c.answer) << "index " << static_cast<int>(c.index);
    EXPECT_EQ(selection(list), c.selectedAfter) << "index " << static_cast<int>(c.index);
  }
  // Nothing reached the parent's notices from any of the LB_SETCURSEL calls above.
  EXPECT_TRUE(notices().empty()) << "LB_SETCURSEL is not the user's change";
}

TEST_F(ListBoxTest, UpAndDownMoveTheSelectionAndNotifyOnlyRealChanges) {
  HWND list = create(u"LISTBOX", u"", kMainListStyle, 117, 200, kThreeRows);
  for (LPCWSTR t : {u"a", u"b", u"c", u"d", u"e"}) add(list, t, 0);

  // Traced count: this Down selects row 0 (change 1) and the Up changes nothing. The next Downs
  // move 0 to 4 (changes 2 to 5), and the last two Downs at the end change nothing: five changes
  // in all.
  key(list, VK_DOWN);  // no selection yet: the first row
  EXPECT_EQ(selection(list), 0);
  key(list, VK_UP);    // at the top: nothing
  for (int i = 0; i < 6; ++i) key(list, VK_DOWN);
  EXPECT_EQ(selection(list), 4);
  EXPECT_EQ(codesFrom(list).size(), 5u) << "one LBN_SELCHANGE per row moved, none at the ends";
  for (UINT code : codesFrom(list)) EXPECT_EQ(code, LBN_SELCHANGE);

  // Three rows show: the selection was scrolled into view.
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 2);
  // Selecting by message also scrolls. Row 0 is above the view (top 2), so the top comes back to
  // 0.
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);

  // The same list without LBS_NOTIFY still moves its selection; it just sends no codes.
  HWND quiet = create(u"LISTBOX", u"", kMainListStyle & ~LBS_NOTIFY, 118, 200, kThreeRows);
  add(quiet, u"a", 0);
  add(quiet, u"b", 0);
  key(quiet, VK_DOWN);
  key(quiet, VK_DOWN);
  EXPECT_EQ(selection(quiet), 1);
  EXPECT_TRUE(codesFrom(quiet).empty()) << "without LBS_NOTIFY";
}

// Three rows show: a page moves two rows, so the row in hand stays in view.
TEST_F(ListBoxTest, PageKeysMoveByAPageAndHomeAndEndToTheEnds) {
  HWND list = create(u"LISTBOX", u"", kMainListStyle, 117, 200, kThreeRows);
  for (LPCWSTR t : {u"a", u"b", u"c", u"d", u"e", u"f", u"g"}) add(list, t, 0);
  struct Step {
    UINT key;
    LRESULT selected;
    LRESULT top;
  };
  // Notifying moves: the first VK_NEXT (1), three more VK_NEXT (3), three VK_PRIOR (3), the first
  // VK_END (1) and the first VK_HOME (1), which makes 9. Going from 2 to 4 puts the top at 2, so
  // row 4 is the last of the three shown. VK_PRIOR from 6 to 4 leaves the top at 4 because row 4
  // is already in view.
  const Step steps[] = {
      {VK_NEXT, 0, 0},  // no selection yet: the first row
      {VK_NEXT, 2, 0}, {VK_NEXT, 4, 2}, {VK_NEXT, 6, 4}, {VK_NEXT, 6, 4},  // at the end: nothing
      {VK_PRIOR, 4, 4}, {VK_PRIOR, 2, 2}, {VK_PRIOR, 0, 0}, {VK_PRIOR, 0, 0},
      {VK_END, 6, 4},   {VK_END, 6, 4},   {VK_HOME, 0, 0},  {VK_HOME, 0, 0},
  };
  for (const Step& step : steps) {
    key(list, step.key);
    EXPECT_EQ(selection(list), step.selected) << step.key;
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), step.top) << step.key;
  }
  EXPECT_EQ(codesFrom(list).size(), 9u) << "one LBN_SELCHANGE per real move";

  // With no rows, no key can select anything or notify.
  HWND empty = create(u"LISTBOX", u"", kMainListStyle, 118, 200, kThreeRows);
  for (UINT k : {VK_NEXT, VK_PRIOR, VK_HOME, VK_END}) key(empty, k);
  EXPECT_EQ(selection(empty), LB_ERR);
  EXPECT_TRUE(codesFrom(empty).empty());
}

// Trace: rows one, two, three with 2 selected. Inserting "zero" at 0 pushes the selection to 3.
// Deleting row 1 ("one") pulls it back to 2, still "three". Deleting row 2 removes the selected
// row itself.
TEST_F(ListBoxTest, DeletingInsertingAndFindingKeepTheSelectionOnItsRow) {
  HWND list = create(u"LISTBOX", u"", kMainListStyle, 117, 200, kThreeRows);
  for (LPCWSTR t : {u"one", u"two", u"three"}) add(list, t, 0);
  SendMessageW(list, LB_SETCURSEL, 2, 0);

  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"zero")), 0);
  EXPECT_EQ(selection(list), 3);
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 1, 0), 3) << "answers the rows left";
  EXPECT_EQ(selection(list), 2);
  EXPECT_EQ(rowText(list, 2), u"three");
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 2, 0), 2);
  EXPECT_EQ(selection(list), LB_ERR) << "the selected row went";
  // With only two rows left, index 5 is out of range for deleting. Index 9 is also past the end
  // for inserting, so both answer LB_ERR.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 5, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);

  // Matching ignores case ("TWO" finds row 1) but needs the whole text, so the prefix "tw" finds
  // nothing.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"TWO")), 1);
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"tw")), LB_ERR);
  EXPECT_EQ(rowText(list, 7), u"<LB_ERR>");
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 7, 0), LB_ERR);

  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(selection(list), LB_ERR);
}

TEST_F(ListBoxTest, TheWindowTextIsTheSelectedRow) {
  // An 18-pixel list without WS_VSCROLL. Its window text follows the selected row.
  HWND list = create(u"LISTBOX", u"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, 123, 200, 18);
  add(list, u"ActiveSync", 0);
  add(list, u"Mail", 0);
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  EXPECT_EQ(textOf(list), u"Mail");
}

TEST_F(ListBoxTest, HundredThousandRowsStayInOrder) {
  HWND sorted = create(u"LISTBOX", u"", kMainListStyle | LBS_SORT, 117, 200, 240);
  HWND appended = create(u"LISTBOX", u"", kMainListStyle, 118, 200, 240);
  // A fixed seed, so every run adds the same rows in the same order.
  std::mt19937 random(7);
  constexpr int kRows = 100000;
  for (int i = 0; i < kRows; ++i) {
    std::u16string text;
    // Six letters come from one 32-bit draw, read in base 26, low digit first. Even positions are
    // upper case and odd positions lower case; for example, a digit of 0 at k = 0 gives 'A'.
    for (std::uint32_t v = random(), k = 0; k < 6; ++k, v /= 26) text += static_cast<char16_t>((k % 2 ? u'a' : u'A') + v % 26);
    SendMessageW(sorted, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const LRESULT row = SendMessageW(appended, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // ASSERT stops the test at the first wrong row instead of reporting up to 100,000 failures.
    ASSERT_EQ(row, i);
    SendMessageW(appended, LB_SETITEMDATA, static_cast<WPARAM>(row), i);
  }
  ASSERT_EQ(SendMessageW(sorted, LB_GETCOUNT, 0, 0), kRows);
  std::u16string previous = rowText(sorted, 0);
  for (int i = 1; i < kRows; ++i) {
    std::u16string current = rowText(sorted, i);
    // Neighbouring rows must never decrease when compared without case; equal texts may sit side
    // by side.
    ASSERT_LE(_wcsicmp(previous.c_str(), current.c_str()), 0) << "row " << i;
    previous = std::move(current);
  }
  // The unsorted list was given its own index as item data, so row 76543 must still hold 76543.
  EXPECT_EQ(SendMessageW(appended, LB_GETITEMDATA, 76543, 0), 76543);

  SendMessageW(sorted, LB_SETCURSEL, kRows - 1, 0);
  key(sorted, VK_UP);
  EXPECT_EQ(selection(sorted), kRows - 2);
  // After the move the selected row must still be in view, so the top index stays near the end of
  // the list.
  EXPECT_GT(SendMessageW(sorted, LB_GETTOPINDEX, 0, 0), kRows - 20);
}


// ---- LBS_NODATA: a count of rows, each asked of the parent when needed ----

namespace nodata {

// Rows at or past this one are unknown to the parent.
constexpr int kKnownRows = 2000000;

// Shared between the parent procedure and the tests. It is cleared in SetUp and again before each
// render, so only the requests made by that render are counted.
std::vector<int>& askedForText() {
  static std::vector<int> rows;
  return rows;
}

// The parent answers "row N" and item data 1000 + N, and records the rows
// whose texts it was asked for; everything else reaches the recording parent.
LRESULT answeringParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only LBN_GETDISPINFOW is answered here; every other message goes to the recording parent at
  // the end.
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == LBN_GETDISPINFOW) {
    auto& info = *reinterpret_cast<NMLBDISPINFOW*>(lParam);
    // Answering FALSE leaves the row unknown. The tests show such rows as blank on screen and as
    // LB_ERR for item data.
    if (info.iItem < 0 || info.iItem >= kKnownRows) return FALSE;
    if ((info.mask & LBIF_TEXT) != 0) {
      askedForText().push_back(info.iItem);
      const std::string text = "row " + std::to_string(info.iItem);
      // One unit is kept for the terminator. For example, with a 5-unit buffer, "row 12" is cut to
      // "row ".
      const std::size_t units = std::min(text.size(), static_cast<std::size_t>(info.cchTextMax - 1));
      for (std::size_t i = 0; i < units; ++i) info.pszText[i] = static_cast<char16_t>(text[i]);
      info.pszText[units] = 0;
    }
    // Item data is given whether or not text was asked for. That is how LB_GETITEMDATA on row 5
    // answers 1005.
    info.lParam = 1000 + info.iItem;
    return TRUE;
  }
  // Forwarding keeps the notifications that codesFrom and notices read.
  return controls_test::recordingParentProc(window, message, wParam, lParam);
}

// The characters of the first columns of screen row r, with no attributes.
std::u16string screenRow(const platform::ScreenImage& screen, int r, int columns) {
  std::u16string line;
  for (int c = 0; c < columns; ++c) line += screen.at(c, r).ch;
  return line;
}

class NoDataListTest : public ListBoxTest {
 protected:
  void SetUp() override {
    ListBoxTest::SetUp();
    // parent_ exists only after the base SetUp, so the procedure is swapped afterwards.
    SetWindowLongW(parent_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(answeringParentProc));
    askedForText().clear();
  }
  // Three rows shown, 60 pixels wide: nine text columns and the scroll column.
  HWND createList(int count) {
    HWND list = create(u"LISTBOX", u"", kMainListStyle | LBS_NODATA, 117, 60, kThreeRows);
    // LB_SETCOUNT is the only way rows come into being in a no-data list.
    EXPECT_EQ(SendMessageW(list, LB_SETCOUNT, static_cast<WPARAM>(count), 0), LB_OKAY);
    return list;
  }
};

TEST_F(NoDataListTest, DrawingAsksOnlyForTheRowsShown) {
  HWND list = createList(1000000);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1000000);
  // Selecting the last row scrolls the top to 999997. That is why the render asks for exactly
  // those three rows and no others.
  SendMessageW(list, LB_SETCURSEL, 999999, 0);
  SetFocus(list);
  // Clears what LB_SETCURSEL and SetFocus may have asked for, so only the drawing is counted.
  askedForText().clear();
  const platform::ScreenImage screen = platform::renderScreen();
  EXPECT_EQ(askedForText(), (std::vector<int>{999997, 999998, 999999}));
  // "row 999997" is ten characters and only nine columns hold text, so the last digit is cut
  // before the scroll column.
  EXPECT_EQ(screenRow(screen, 1, 10), u"row 99999\u2502") << "cut at the text columns";
  EXPECT_EQ(screenRow(screen, 3, 10), u"row 99999\u2588");
  EXPECT_TRUE(screen.at(0, 3).inverse) << "the selected row";
  EXPECT_FALSE(screen.at(0, 2).inverse);

  // The texts and item data of rows not shown come from the parent too.
  EXPECT_EQ(rowText(list, 5), u"row 5");
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 5, 0), 1005);
  EXPECT_EQ(textOf(list), u"row 999999") << "the window text is the selected row";
  // 1000000 equals the count, so it is the first index past the last row.
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1000000, 0), LB_ERR) << "past the count";
  EXPECT_EQ(SendMessageW(list, LB_SETITEMDATA, 5, 7), LB_ERR) << "nothing is kept per row";
  // Finding by text is not answered in a no-data list, even for a text the parent would give.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"row 5")), LB_ERR);
}

// With the last row selected, rows kKnownRows - 1, kKnownRows and kKnownRows + 1 show. Only the
// first of them is known to the parent, and it is cut to nine columns as "row 19999".
TEST_F(NoDataListTest, RowsTheParentDoesNotKnowShowEmpty) {
  HWND list = createList(kKnownRows + 2);
  SendMessageW(list, LB_SETCURSEL, kKnownRows + 1, 0);
  const platform::ScreenImage screen = platform::renderScreen();
  EXPECT_EQ(screenRow(screen, 1, 9), u"row 19999");
  EXPECT_EQ(screenRow(screen, 2, 9), u"         ");
  // An empty text, not the "<LB_ERR>" marker: the row exists, so its length is 0, not negative.
  EXPECT_EQ(rowText(list, kKnownRows), u"");
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, kKnownRows, 0), LB_ERR);
}

// The keys walk a no-data list as they walk a kept one, ends included.
TEST_F(NoDataListTest, KeysMoveTheSelectionToTheEndsAndKeepItInView) {
  HWND list = createList(7);
  struct Step {
    UINT key;
    LRESULT selected;
    LRESULT top;
  };
  // Notifying moves: the Down to 0, VK_END, VK_PRIOR, VK_NEXT, VK_HOME, VK_NEXT, Down and Up,
  // which makes 8. The Up and the Down at the ends change nothing. The Down to 3 scrolls the top
  // to 1, and the Up to 2 keeps it there.
  const Step steps[] = {
      {VK_DOWN, 0, 0}, {VK_UP, 0, 0},    {VK_END, 6, 4},   {VK_DOWN, 6, 4},  {VK_PRIOR, 4, 4},
      {VK_NEXT, 6, 4}, {VK_HOME, 0, 0},  {VK_NEXT, 2, 0},  {VK_DOWN, 3, 1},  {VK_UP, 2, 1},
  };
  for (const Step& step : steps) {
    key(list, step.key);
    EXPECT_EQ(selection(list), step.selected) << step.key;
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), step.top) << step.key;
  }
  EXPECT_EQ(codesFrom(list).size(), 8u) << "one LBN_SELCHANGE per real move";
  askedForText().clear();
  platform::renderScreen();
  // With the top at 1, rows 1, 2 and 3 are asked for in order.
  EXPECT_EQ(askedForText(), (std::vector<int>{1, 2, 3}));
}

TEST_F(NoDataListTest, ACountBelowTheSelectionDropsIt) {
  HWND list = createList(20);
  SendMessageW(list, LB_SETCURSEL, 15, 0);
  // Row 15 selected in a 20-row list puts the top at 13, so rows 13 to 15 show.
  ASSERT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 13);
  struct Case {
    int count;
    LRESULT selectedAfter;
  };
  // The counts are applied one after another to the same list, so a case keeps whatever the one
  // before it left.
  const Case cases[] = {
      {16, 15},      // the selection is still a row
      {15, LB_ERR},  // the selected row is gone
      {20, LB_ERR},  // and does not come back
      {0, LB_ERR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(list, LB_SETCOUNT, static_cast<WPARAM>(c.count), 0), LB_OKAY);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), c.count);
    EXPECT_EQ(selection(list), c.selectedAfter) << c.count;
    // The top index is kept within the new count; with a count of 0 the bound is 0.
    EXPECT_LE(SendMessageW(list, LB_GETTOPINDEX, 0, 0), std::max(0, c.count - 1)) << c.count;
  }
  askedForText().clear();
  platform::renderScreen();
  EXPECT_TRUE(askedForText().empty()) << "no rows, nothing asked";
  EXPECT_TRUE(codesFrom(list).empty()) << "not the user's changes";

  // Without the style there is no count to set.
  HWND kept = create(u"LISTBOX", u"", kMainListStyle, 118, 60, kThreeRows);
  // A list without LBS_NODATA refuses LB_SETCOUNT and keeps its count of 0.
  EXPECT_EQ(SendMessageW(kept, LB_SETCOUNT, 5, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(kept, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(NoDataListTest, AddingAndDeletingChangeTheCountAndKeepTheSelectionOnItsRow) {
  HWND list = createList(3);
  SendMessageW(list, LB_SETCURSEL, 2, 0);
  // In a no-data list the text is ignored; adding only appends one row and answers its index, 3.
  EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"ignored")), 3);
  // Inserting needs no text at all, and the selection moves from 2 to 3.
  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 0, 0), 0);
  EXPECT_EQ(selection(list), 3);
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 1, 0), 4) << "answers the rows left";
  EXPECT_EQ(selection(list), 2);
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 2, 0), 3);
  EXPECT_EQ(selection(list), LB_ERR) << "the selected row went";
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 3, 0), LB_ERR);
  // Texts come from the parent by index, so after the deletions row 2 still reads "row 2".
  EXPECT_EQ(rowText(list, 2), u"row 2") << "texts are the parent's, by row";
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
}

// The shared list box changes between a no-data list of records and a kept
// list of file names: the change of style empties it either way.
TEST_F(NoDataListTest, SwitchingTheStyleEmptiesTheList) {
  // Row 40 is selected so that the test can check the selection is dropped along with the rows.
  HWND list = createList(50);
  SendMessageW(list, LB_SETCURSEL, 40, 0);
  const LONG_PTR style = GetWindowLongW(list, GWL_STYLE);
  // Clearing LBS_NODATA empties the list, drops the selection and resets the top. After that, rows
  // added keep their own text and data.
  SetWindowLongW(list, GWL_STYLE, style & ~static_cast<LONG_PTR>(LBS_NODATA));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(selection(list), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
  add(list, u"kept", 9);
  EXPECT_EQ(rows(list), std::vector<std::u16string>{u"kept=9"});

  // Putting the style back empties the list again; rows only come back through LB_SETCOUNT.
  SetWindowLongW(list, GWL_STYLE, style);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list, LB_SETCOUNT, 2, 0), LB_OKAY);
  EXPECT_EQ(rowText(list, 0), u"row 0");
}

}  // namespace nodata

}  // namespace
