// The whole program changing a hostile file: it is opened from the command
// line, and a user's changes follow, each from the list: Edit of the first
// record, New, Duplicate, Delete, Sort and an SMS from an SmsButton, then
// the program is closed. Whatever the bytes, the file afterwards is sound
// or exactly as it was: a file whose blocks overlap is never changed, and a
// sound one stays sound through every change.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "platform/phone.h"
#include "platform/text.h"
#include "resources/ids.h"
#include "shell/startup.h"
#include "views/database.h"
#include "storage/layout.h"
#include "storage/soundness.h"

namespace {

HINSTANCE programInstance() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000)); }

const std::string& home() {
  static const std::string folder = [] {
    std::string path = std::filesystem::temp_directory_path() / ("tessra-fuzz-write-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path + "/device");
    platform::setProgramFolder(path);
    platform::setDeviceRoot(path + "/device");
    platform::setLocale("en_US");
    platform::setFixedLocalTime(SYSTEMTIME{2026, 1, 4, 15, 10, 30, 0, 0});
    return path;
  }();
  return folder;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool acceptAnyPassword(void*, const char16_t*) { return true; }

// Where the data area of the file at path starts, as the program finds it;
// none when the layout cannot be read.
Position dataBaseOf(const std::string& path) {
  static auto layout = std::make_unique<Layout>();
  std::u16string wide = platform::fromUtf8(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return noPosition;
  Position dataBase = noPosition;
  if (readLayout(file, *layout, acceptAnyPassword, nullptr) == err::ok)
    dataBase = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  CloseHandle(file);
  return dataBase;
}

// What answers the program while it waits inside a command (a password
// prompt, a message box, a dialog): "a" first, then the action key; a
// command that keeps asking is given up.
class Answers {
 public:
  std::optional<platform::KeyEvent> next() {
    if (!typed_) {
      typed_ = true;
      return platform::KeyEvent{platform::Key::Char, u'a'};
    }
    if (queued_ < queue_.size()) return queue_[queued_++];
    if (++waits_ > 64) return std::nullopt;
    return platform::KeyEvent{platform::Key::Action, 0};
  }
  // Keys for the next command's dialog, in order.
  void expect(std::vector<platform::KeyEvent> keys) {
    queue_ = std::move(keys);
    queued_ = 0;
    waits_ = 0;
  }

 private:
  bool typed_ = false;
  std::vector<platform::KeyEvent> queue_;
  std::size_t queued_ = 0;
  int waits_ = 0;
};

void command(std::uint16_t id) {
  SendMessageW(theDatabase().ui.mainWindow, WM_COMMAND, id, 0);
  platform::runPending();
}

void press(platform::Key key, char16_t ch = 0) {
  platform::pressKey(platform::KeyEvent{key, ch});
  platform::runPending();
}

// Back on the list (or the empty form), whatever the last command left.
void settle() {
  Database& db = theDatabase();
  if (db.screen == Screen::Editing) command(cmdCancel);
  if (db.screen == Screen::FormView && db.store.records.includedCount() > 0) command(cmdShowList);
}

// The first SmsButton of the layout, -1 for none.
int smsButton() {
  const Database& db = theDatabase();
  for (int i = 0; i < db.store.layout.itemCount; ++i)
    if (db.store.layout.items[i].kind == static_cast<std::uint8_t>(ItemKind::SmsButton)) return i;
  return -1;
}

void changeEverything(Answers& answers) {
  using platform::Key;
  Database& db = theDatabase();
  const auto open = [&] { return db.isOpen != 0 && IsWindow(db.ui.mainWindow); };

  // Edit: the first record's form, a character typed into the focused field.
  answers.expect({});
  if (db.screen == Screen::ListView) press(Key::Action);
  command(cmdEdit);
  press(Key::Char, u'7');
  command(cmdDone);
  settle();
  if (!open()) return;

  answers.expect({});
  command(cmdNew);
  press(Key::Char, u'b');
  command(cmdDone);
  settle();
  if (!open()) return;

  answers.expect({});
  if (db.screen == Screen::ListView) press(Key::Action);
  command(cmdDuplicate);
  command(cmdDone);
  settle();
  if (!open()) return;

  // Delete of the second row, confirmed by the action key.
  answers.expect({});
  press(Key::Down);
  command(cmdDeleteRecord);
  settle();
  if (!open()) return;

  // Sort by the second column the dialog offers.
  answers.expect({{Key::Down, 0}, {Key::Down, 0}, {Key::SoftLeft, 0}});
  command(cmdSort);
  settle();
  if (!open()) return;

  // An SMS: the dialog's number and text changed, then sent.
  const int button = smsButton();
  if (button < 0) return;
  if (db.screen == Screen::ListView) press(Key::Action);
  if (db.screen != Screen::FormView || db.ui.items[button].control == nullptr) return;
  answers.expect({{Key::Char, u'9'}, {Key::Down, 0}, {Key::Char, u'x'}, {Key::SoftLeft, 0}});
  SendMessageW(db.ui.items[button].control, BM_CLICK, 0, 0);
  platform::runPending();
  settle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = home() + "/fuzz.tsq";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::vector<std::uint8_t> before(data, data + size);

  Answers answers;
  platform::setInputSource([&answers]() { return answers.next(); });
  if (registerMainClass(programInstance())) {
    std::u16string commandLine = platform::fromUtf8(path);
    initialiseInstance(programInstance(), commandLine.c_str(), SW_SHOW);
    platform::runPending();
    if (theDatabase().isOpen != 0) changeEverything(answers);
    // Closing commits and closes the database.
    HWND window = theDatabase().ui.mainWindow;
    answers.expect({});
    if (window != nullptr && IsWindow(window)) SendMessageW(window, WM_CLOSE, 0, 0);
    platform::runPending();
    window = theDatabase().ui.mainWindow;
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    platform::runPending();
    releaseInstance(programInstance());
    unregisterMainClass(programInstance());
  }
  platform::resetWindows();
  platform::setInputSource(nullptr);
  setStartupValues(theDatabase());

  const std::vector<std::uint8_t> after = readAll(path);
  if (after == before) return 0;
  const Position dataBase = dataBaseOf(path);
  if (dataBase != noPosition && dataBase <= after.size() &&
      isSound(std::span<const std::uint8_t>(after).subspan(dataBase)))
    return 0;
  std::fprintf(stderr, "the program changed the file and left it unsound\n");
  std::abort();
}
