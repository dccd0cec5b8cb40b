// The phone shell: soft-key bars and their commands, pop-up menus, the Back
// key's override and default, the shell's request checks.
#include "platform/internal/shell.h"
#include "platform/picture.h"
#include "resources/ids.h"
#include "window_fixture.h"

using namespace window_test;
using platform::Key;

namespace {

class Shell : public WindowTest {
 protected:
  HWND bar(HWND owner, unsigned id) {
    SHMENUBARINFO info{};
    info.cbSize = SHMENUBARINFO_PHONE_SIZE;
    info.hwndParent = owner;
    info.nToolBarId = id;
    EXPECT_TRUE(SHCreateMenuBar(&info));
    return info.hwndMB;
  }
  std::vector<WORD> commands(HWND owner) {
    std::vector<WORD> out;
    for (const auto& e : logged({WM_COMMAND}))
      if (e.window == owner) out.push_back(LOWORD(e.wParam));
    return out;
  }
  void press(std::initializer_list<platform::KeyEvent> keys) {
    for (const auto& k : keys) {
      platform::pressKey(k);
      platform::runPending();
    }
  }
};

TEST_F(Shell, BarRequestsAreChecked) {
  HWND main = topLevel();
  SHMENUBARINFO info{};
  info.hwndParent = main;
  info.nToolBarId = res::catalogueBar;
  info.cbSize = 20;
  EXPECT_FALSE(SHCreateMenuBar(&info));
  info.cbSize = sizeof(SHMENUBARINFO);
  EXPECT_TRUE(SHCreateMenuBar(&info));
  EXPECT_TRUE(IsWindow(info.hwndMB));
  info.nToolBarId = 4711;
  EXPECT_FALSE(SHCreateMenuBar(&info));
  info.nToolBarId = res::catalogueBar;
  info.hwndParent = reinterpret_cast<HWND>(12345);
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_FALSE(SHCreateMenuBar(nullptr));
}

TEST_F(Shell, LeftSoftKeyOfTheVisibleBarSendsItsCommandToTheOwner) {
  HWND main = topLevel();
  HWND catalogue = bar(main, res::catalogueBar);
  HWND list = bar(main, res::listBar);
  HWND edit = bar(main, res::editBar);
  ShowWindow(list, SW_HIDE);
  ShowWindow(edit, SW_HIDE);
  log().clear();
  press({key(Key::SoftLeft)});
  ShowWindow(catalogue, SW_HIDE);
  ShowWindow(list, SW_SHOW);
  press({key(Key::SoftLeft)});
  ShowWindow(list, SW_HIDE);
  ShowWindow(edit, SW_SHOW);
  press({key(Key::SoftLeft), key(Key::SoftRight)});
  EXPECT_EQ(commands(main), (std::vector<WORD>{cmdOpen, cmdDial, cmdDone, cmdCancel}));
  // The soft-key row shows the visible bar's labels.
  auto lines = screenLines();
  EXPECT_EQ(lines.back().substr(0, 4), "Done");
  EXPECT_EQ(lines.back().substr(lines.back().size() - 6), "Cancel");
}

TEST_F(Shell, MenuKeyOpensThePopupAndADigitOrTheActionKeyChooses) {
  HWND main = topLevel();
  // Back without its default action, so that it only ever closes menus here.
  SendMessageW(bar(main, res::formBar), SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NODEFAULT, SHMBOF_NODEFAULT));
  struct Case {
    std::vector<platform::KeyEvent> keys;
    std::vector<WORD> expected;
  };
  const Case cases[] = {
      {{key(Key::SoftRight), digit(u'1')}, {cmdDial}},
      {{key(Key::SoftRight), digit(u'7')}, {cmdDeleteRecord}},
      {{key(Key::SoftRight), digit(u'8')}, {cmdView}},
      {{key(Key::SoftRight), digit(u'9')}, {cmdUndo}},
      {{key(Key::SoftRight), key(Key::Down), key(Key::Down), key(Key::Down), key(Key::Action)}, {cmdEdit}},
      {{key(Key::SoftRight), key(Key::Up), key(Key::Action)}, {cmdUndo}},  // wraps to the last
      {{key(Key::SoftRight), key(Key::Back), key(Key::SoftLeft)}, {cmdDial}},      // Back closed it
      {{key(Key::SoftRight), key(Key::SoftRight), digit(u'2')}, {}},               // closed: digits go elsewhere
  };
  for (const auto& c : cases) {
    log().clear();
    for (const auto& k : c.keys) {
      platform::pressKey(k);
      platform::runPending();
    }
    EXPECT_EQ(commands(main), c.expected);
    platform::pressKey(key(Key::Back));  // close whatever is open
    log().clear();
  }
}

TEST_F(Shell, OpenMenuIsDrawnNumberedAboveTheSoftKeys) {
  HWND main = topLevel();
  bar(main, res::catalogueBar);
  press({key(Key::SoftRight), key(Key::Down)});
  auto lines = screenLines();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  for (const char* item : {"1 Open", "2 Delete", "3 Email", "4 Close"}) EXPECT_NE(all.find(item), std::string::npos) << all;
  EXPECT_NE(all.find("4 Close"), std::string::npos);
}

// What a front-end needs beside the picture: the soft keys' labels, and
// whether the keypad types letters where the focus is.
TEST_F(Shell, TheScreenNamesTheSoftKeysAndWhetherTheFocusTakesLetters) {
  HWND main = topLevel();
  bar(main, res::editBar);
  HWND text = child(main, 1, WS_VISIBLE | WS_TABSTOP, RECT{0, 4, 120, 22}, u"EDIT");
  HWND number = child(main, 2, WS_VISIBLE | WS_TABSTOP, RECT{0, 30, 120, 48}, u"EDIT");
  SendMessageW(number, EM_SETINPUTMODE, 0, IM_NUMBERS);
  HWND readOnly = child(main, 3, WS_VISIBLE | WS_TABSTOP | ES_READONLY, RECT{0, 52, 120, 70}, u"EDIT");
  HWND button = child(main, 4, WS_VISIBLE | WS_TABSTOP, RECT{0, 74, 120, 92}, u"BUTTON", u"Go");
  HWND hidden = child(main, 5, WS_TABSTOP, RECT{0, 96, 120, 114}, u"EDIT");
  struct Case {
    HWND focus;
    bool textEntry;
  };
  const Case cases[] = {{text, true}, {number, false}, {readOnly, false}, {button, false}, {hidden, false}};
  for (const auto& c : cases) {
    SetFocus(c.focus);
    const platform::ScreenImage screen = platform::renderScreen();
    EXPECT_EQ(screen.textEntry, c.textEntry) << GetDlgCtrlID(c.focus);
    EXPECT_EQ(screen.softLeft, u"Done");
    EXPECT_EQ(screen.softRight, u"Cancel");
  }
  SendMessageW(number, EM_SETINPUTMODE, 0, IM_TEXT);
  SetFocus(number);
  EXPECT_TRUE(platform::renderScreen().textEntry);
  // A menu open takes the keys.
  SetFocus(text);
  bar(main, res::formBar);
  press({key(Key::SoftRight)});
  const platform::ScreenImage menu = platform::renderScreen();
  EXPECT_FALSE(menu.textEntry);
  EXPECT_EQ(menu.softLeft, u"Select");
  EXPECT_EQ(menu.softRight, u"Cancel");
  press({key(Key::Back)});
  EXPECT_TRUE(platform::renderScreen().textEntry);
  EXPECT_EQ(platform::renderScreen().softRight, u"Menu");
}

TEST_F(Shell, BackOverrideReachesTheOwnerAsHotKeyOnKeyDownAndKeyUp) {
  HWND main = topLevel();
  HWND b = bar(main, res::listBar);
  EXPECT_TRUE(SendMessageW(b, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY,
                                                                         SHMBOF_NODEFAULT | SHMBOF_NOTIFY)));
  log().clear();
  press({key(Key::Back)});
  std::vector<Logged> expected = {
      {main, WM_HOTKEY, 0, MAKELPARAM(0, VK_TBACK)},
      {main, WM_HOTKEY, 0, MAKELPARAM(MOD_KEYUP, VK_TBACK)},
  };
  EXPECT_EQ(logged({WM_HOTKEY, WM_CLOSE}), expected);
  EXPECT_TRUE(IsWindow(main));
}

TEST_F(Shell, BackWithoutOverrideLeavesTheProgram) {
  HWND main = topLevel();
  bar(main, res::catalogueBar);
  log().clear();
  press({key(Key::Back)});
  EXPECT_EQ(logged({WM_CLOSE}).size(), 1u);
  EXPECT_FALSE(IsWindow(main));
}

// Escape cancels: on a screen whose right soft key is a command of its own
// it presses that key; where the right key opens a menu it is Back.
TEST_F(Shell, EscapePressesARightSoftKeyThatIsACommandAndIsBackOtherwise) {
  HWND main = topLevel();
  HWND list = bar(main, res::listBar);
  HWND edit = bar(main, res::editBar);
  for (HWND b : {list, edit})
    SendMessageW(b, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY,
                                                             SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
  log().clear();
  press({key(Key::Escape)});  // the edit bar, shown last: Cancel
  EXPECT_EQ(commands(main), (std::vector<WORD>{cmdCancel}));
  EXPECT_TRUE(logged({WM_HOTKEY}).empty());
  ShowWindow(edit, SW_HIDE);
  log().clear();
  press({key(Key::Escape)});  // the list bar's right key is its menu: Back
  EXPECT_TRUE(commands(main).empty());
  EXPECT_EQ(logged({WM_HOTKEY}).size(), 2u);
  EXPECT_FALSE(platform::detail::openMenu().open);
}

// Before the menu shows, its owner may take items out of this opening of
// it; one emptied does not open, and a handle kept from an earlier opening
// changes nothing.
TEST_F(Shell, TheOwnerTakesItemsOutOfAPopupBeforeItShows) {
  HWND main = topLevel();
  bar(main, res::formBar);
  HMENU kept = nullptr;
  std::vector<UINT> removed;
  override() = [&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (window != main || message != WM_INITMENUPOPUP) return std::nullopt;
    kept = reinterpret_cast<HMENU>(wParam);
    for (UINT command : removed) EXPECT_TRUE(RemoveMenu(kept, command, MF_BYCOMMAND));
    return 0;
  };
  removed = {cmdNew, cmdDuplicate, cmdEdit, cmdDeleteRecord};
  press({key(Key::SoftRight)});
  std::string all;
  for (const auto& l : screenLines()) all += l + "\n";
  for (const char* item : {"1 Dial", "2 Search", "3 Sort"}) EXPECT_NE(all.find(item), std::string::npos) << all;
  EXPECT_EQ(all.find("Edit"), std::string::npos) << all;
  log().clear();
  press({digit(u'3')});
  EXPECT_EQ(commands(main), (std::vector<WORD>{cmdSort}));
  EXPECT_FALSE(RemoveMenu(kept, cmdDial, MF_BYCOMMAND)) << "that opening is over";

  removed = {cmdDial, cmdNew, cmdDuplicate, cmdEdit, cmdSearch, cmdSort, cmdDeleteRecord, cmdView, cmdUndo};
  press({key(Key::SoftRight)});
  EXPECT_FALSE(platform::detail::openMenu().open);
  override() = nullptr;
}

// The wait cursor: the front-end is asked to show the screen as soon as it
// appears, with "Please wait" over everything; it goes when the program
// sets the cursor back, and when it waits for a key.
TEST_F(Shell, TheWaitCursorAsksForTheScreenAtOnceAndGoesWhenTheProgramWaits) {
  topLevel();
  std::vector<std::string> shown;
  platform::setBusyHandler([&] { shown.push_back(platform::renderScreen().text()); });
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  EXPECT_EQ(SetCursor(wait), nullptr);
  EXPECT_EQ(SetCursor(wait), wait) << "shown once";
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Please wait"), std::string::npos) << shown[0];
  EXPECT_TRUE(platform::waitCursorShown());
  EXPECT_GT(platform::renderPicture().wait.width, 0);
  EXPECT_EQ(SetCursor(nullptr), wait);
  EXPECT_EQ(platform::renderScreen().text().find("Please wait"), std::string::npos);
  EXPECT_EQ(platform::renderPicture().wait.width, 0);

  SetCursor(wait);
  feed({key(Key::Down)});
  MSG message{};
  EXPECT_TRUE(GetMessageW(&message, nullptr, 0, 0));  // waits for the key: not busy
  EXPECT_FALSE(platform::waitCursorShown());
  platform::setBusyHandler(nullptr);
}

TEST_F(Shell, KeysWithoutAShellMeaningGoToTheFocusedWindow) {
  HWND main = topLevel();
  bar(main, res::catalogueBar);
  HWND a = child(main, 1);
  SetFocus(a);
  log().clear();
  press({key(Key::Down), digit(u'5'), digit(u'#')});
  std::vector<std::pair<HWND, WPARAM>> chars;
  for (const auto& e : logged({WM_CHAR})) chars.emplace_back(e.window, e.wParam);
  EXPECT_EQ(chars, (std::vector<std::pair<HWND, WPARAM>>{{a, '5'}, {a, '#'}}));
  ASSERT_FALSE(logged({WM_KEYDOWN}).empty());
  EXPECT_EQ(logged({WM_KEYDOWN})[0].wParam, WPARAM{VK_DOWN});
}

TEST_F(Shell, ShellExecuteIsRecorded) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.lpVerb = u"open";
  info.lpFile = u"TEL:5551234";
  EXPECT_TRUE(ShellExecuteExW(&info));
  ASSERT_EQ(platform::shellRequests().size(), 1u);
  EXPECT_EQ(platform::shellRequests()[0].verb, u"open");
  EXPECT_EQ(platform::shellRequests()[0].file, u"TEL:5551234");
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
}

}  // namespace
