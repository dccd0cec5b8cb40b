// The pixel picture: the rectangles as painted, in their exact colours and
// clipped to their windows; the texts on the cells the character screen
// puts them in, with their fonts; the inverse cells as rectangles.
#include "platform/picture.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"
#include "window_fixture.h"

using namespace window_test;

namespace {

std::u16string jobText;
RECT jobRect{};
HFONT jobFont = nullptr;
bool jobInvert = false;
std::optional<COLORREF> jobBackground;  // the text drawn opaquely on it

LRESULT painterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  if (jobFont != nullptr) SelectObject(dc, jobFont);
  SetTextColor(dc, RGB(0x12, 0x34, 0x56));
  SetBkMode(dc, jobBackground ? OPAQUE : TRANSPARENT);
  if (jobBackground) SetBkColor(dc, *jobBackground);
  if (!jobText.empty()) DrawTextW(dc, jobText.c_str(), -1, &jobRect, DT_LEFT | DT_SINGLELINE);
  if (jobInvert) InvertRect(dc, &jobRect);
  EndPaint(window, &ps);
  return 0;
}

class Picture : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    jobText.clear();
    jobFont = nullptr;
    jobInvert = false;
    jobBackground.reset();
  }
  // A child painted with the class brush of the given colour.
  HWND painter(HWND parent, RECT r, COLORREF colour, const char16_t* cls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = painterProc;
    wc.hbrBackground = CreateSolidBrush(colour);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, nullptr, nullptr, nullptr);
  }
};

bool hasRect(const std::vector<platform::PictureRect>& rects, platform::PictureRect want, bool colour = true) {
  return std::any_of(rects.begin(), rects.end(), [&](const platform::PictureRect& r) {
    return r.x == want.x && r.y == want.y && r.width == want.width && r.height == want.height &&
           (!colour || r.colour == want.colour);
  });
}

TEST_F(Picture, RectanglesKeepTheirExactColourAndAreClippedToTheirParent) {
  HWND main = topLevel();
  RECT client{};
  GetWindowRect(main, &client);
  // A field stored as #D9EAD3, off the cell grid, and a child that reaches
  // beyond its parent's right edge.
  HWND field = painter(main, RECT{7, 5, 100, 19}, RGB(0xD9, 0xEA, 0xD3), u"Green");
  HWND wide = painter(main, RECT{200, 40, 300, 50}, RGB(0xFF, 0, 0), u"Red");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(wide, nullptr);
  const platform::Picture picture = platform::renderPicture();
  EXPECT_EQ(picture.width, 240);
  EXPECT_EQ(picture.height, 320);
  EXPECT_TRUE(hasRect(picture.rects, {client.left + 7, client.top + 5, 93, 14, RGB(0xD9, 0xEA, 0xD3)}));
  EXPECT_TRUE(hasRect(picture.rects, {client.left + 200, client.top + 40, 40, 10, RGB(0xFF, 0, 0)}));
  // Painted in order: the parent's background before its children.
  auto at = [&](COLORREF colour) {
    return std::find_if(picture.rects.begin(), picture.rects.end(),
                        [&](const platform::PictureRect& r) { return r.colour == colour; }) -
           picture.rects.begin();
  };
  EXPECT_LT(at(RGB(255, 255, 255)), at(RGB(0xD9, 0xEA, 0xD3)));
}

TEST_F(Picture, TextsStandOnTheirCellsWithTheirFontAndBreakAtGaps) {
  LOGFONTW lf{};
  lf.lfWeight = FW_BOLD;
  lf.lfHeight = -17;
  std::copy_n(u"Tahoma", 7, lf.lfFaceName);
  jobFont = CreateFontIndirectW(&lf);
  jobText = u"Name  Ann B. Smith";
  jobRect = RECT{12, 0, 120, 22};
  HWND main = topLevel();
  painter(main, RECT{0, 0, 240, 22}, RGB(255, 255, 255), u"White");
  const platform::Picture picture = platform::renderPicture();
  const int row = 1;  // the client's first row, under the title
  std::vector<platform::PictureText> runs;
  for (const auto& t : picture.texts)
    if (t.y == row * 22) runs.push_back(t);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, u"Name");
  EXPECT_EQ(runs[0].x, 12);
  EXPECT_EQ(runs[0].width, 4 * 6);
  EXPECT_EQ(runs[0].height, 22);
  EXPECT_EQ(runs[0].fontHeight, 17);
  EXPECT_TRUE(runs[0].bold);
  EXPECT_EQ(runs[0].colour, RGB(0x12, 0x34, 0x56));
  // Single spaces join words, so that they are drawn with the font's own
  // spacing; the gap of two cells does not.
  EXPECT_EQ(runs[1].text, u"Ann B. Smith");
  EXPECT_EQ(runs[1].x, 12 + 6 * 6);
  EXPECT_EQ(runs[1].width, 12 * 6);
  // The same paint as characters.
  EXPECT_EQ(platform::toUtf8(picture.screen.rowText(row)).substr(0, 20), "  Name  Ann B. Smith");
  DeleteObject(jobFont);
}

// A window lower than its text row: the text's background stays inside
// the window, where the window's own fill is, not on the whole row.
TEST_F(Picture, AnOpaqueTextsBackgroundStaysInsideItsWindow) {
  jobText = u"Note";
  jobRect = RECT{0, 0, 60, 14};
  HWND main = topLevel();
  RECT client{};
  GetWindowRect(main, &client);
  HWND field = painter(main, RECT{6, 26, 66, 40}, RGB(0xFF, 0xF2, 0xCC), u"Yellow");
  ASSERT_NE(field, nullptr);
  jobBackground = RGB(0xFF, 0xF2, 0xCC);
  const platform::Picture picture = platform::renderPicture();
  for (const auto& r : picture.rects) {
    if (r.colour != RGB(0xFF, 0xF2, 0xCC)) continue;
    EXPECT_GE(r.x, client.left + 6);
    EXPECT_LE(r.x + r.width, client.left + 66);
    EXPECT_GE(r.y, client.top + 26) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    EXPECT_LE(r.y + r.height, client.top + 40) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
}

TEST_F(Picture, InverseCellsBecomeRectanglesAndFramesBoxes) {
  jobText = u"x";
  jobRect = RECT{6, 0, 18, 22};
  jobInvert = true;
  HWND main = topLevel(u"Title");
  painter(main, RECT{0, 0, 240, 22}, RGB(255, 255, 255), u"White");
  const platform::Picture picture = platform::renderPicture();
  // The title row and the soft-key row, inverse throughout, and the two
  // cells the painter inverted.
  EXPECT_TRUE(hasRect(picture.inverted, {0, 0, 240, 22}, false));
  EXPECT_TRUE(hasRect(picture.inverted, {6, 22, 12, 22}, false));
  const int lastRow = picture.screen.rows - 1;
  EXPECT_TRUE(hasRect(picture.inverted, {0, lastRow * 22, 240, 320 - lastRow * 22}, false));
  // The title is bold in the screen's font.
  auto title = std::find_if(picture.texts.begin(), picture.texts.end(),
                            [](const platform::PictureText& t) { return t.text == u"Title"; });
  ASSERT_NE(title, picture.texts.end());
  EXPECT_TRUE(title->bold);
  EXPECT_EQ(title->fontHeight, 13);
  EXPECT_TRUE(picture.boxes.empty());
}

TEST_F(Picture, ControlsShowTheirShapesOverTheirCharactersUnlessPaintedOver) {
  HWND main = topLevel();
  HWND box = CreateWindowExW(0, u"BUTTON", u"Favourite", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 120, 22, main,
                             nullptr, nullptr, nullptr);
  HWND button = CreateWindowExW(0, u"BUTTON", u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 22, 60, 22, main,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(button, nullptr);
  auto find = [](const std::vector<platform::PictureMark>& marks, char kind) {
    auto it = std::find_if(marks.begin(), marks.end(), [&](const platform::PictureMark& m) { return m.kind == kind; });
    return it == marks.end() ? std::optional<platform::PictureMark>() : std::optional<platform::PictureMark>(*it);
  };
  auto marks = platform::renderPicture().marks;
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_EQ(screenLines()[1].substr(0, 13), "[ ] Favourite");
  const auto check = find(marks, 'c');
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->x, 0);
  EXPECT_EQ(check->y, 22);
  EXPECT_EQ(check->width, 18);
  EXPECT_EQ(check->height, 22);
  EXPECT_EQ(screenLines()[2].substr(0, 10), "  [ Go ]  ");
  const auto frame = find(marks, 'b');
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->x, 12);  // from its "[" to its "]"
  EXPECT_EQ(frame->y, 44);
  EXPECT_EQ(frame->width, 36);
  // Its frame goes round the button as it painted itself, where its
  // background lies.
  EXPECT_EQ(frame->shape.x, 0);
  EXPECT_EQ(frame->shape.y, 44);
  EXPECT_EQ(frame->shape.width, 60);
  EXPECT_EQ(frame->shape.height, 22);
  // The characters the shapes stand for are no text; the labels are, each
  // on its own cells.
  std::vector<std::u16string> texts;
  for (const auto& t : platform::renderPicture().texts)
    if (t.y == 22 || t.y == 44) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Favourite", u"Go"}));

  SendMessageW(box, BM_CLICK, 0, 0);
  marks = platform::renderPicture().marks;
  EXPECT_TRUE(find(marks, 'C').has_value());
  EXPECT_FALSE(find(marks, 'c').has_value());

  // A window on top: the shapes go with the characters it paints over.
  ASSERT_NE(topLevel(u"Other"), nullptr);
  EXPECT_TRUE(platform::renderPicture().marks.empty());
}

TEST_F(Picture, AMessageBoxShowsItsIconOverItsSymbolAndNoOtherHasOne) {
  struct Case {
    UINT type;
    char kind;  // 0: none
  };
  const Case cases[] = {{MB_YESNO | MB_ICONQUESTION, '?'}, {MB_OK | MB_ICONERROR, 'X'},
                        {MB_OK | MB_ICONEXCLAMATION, '!'}, {MB_OK | MB_ICONINFORMATION, 'i'}, {MB_OK, 0}};
  HWND main = topLevel();
  for (const auto& c : cases) {
    std::optional<platform::Picture> seen;
    platform::setInputSource([&]() -> std::optional<platform::KeyEvent> {
      if (!seen) seen = platform::renderPicture();
      return platform::KeyEvent{platform::Key::Action, 0};
    });
    MessageBoxW(main, u"Delete the record?", u"Tessra", c.type);
    ASSERT_TRUE(seen.has_value());
    if (c.kind == 0) {
      EXPECT_TRUE(seen->icons.empty()) << c.type;
      continue;
    }
    ASSERT_EQ(seen->icons.size(), 1u) << c.type;
    const platform::PictureIcon& icon = seen->icons[0];
    EXPECT_EQ(icon.kind, c.kind);
    EXPECT_EQ(icon.width, 18);
    EXPECT_EQ(icon.height, 22);
    const std::u16string row = seen->screen.rowText(icon.y / 22);
    EXPECT_EQ(platform::toUtf8(row.substr(static_cast<std::size_t>(icon.x / 6), 3)), std::string("(") + c.kind + ")")
        << platform::toUtf8(row);
  }
  // Once the box is gone, so is its icon.
  EXPECT_TRUE(platform::renderPicture().icons.empty());
}

}  // namespace
