/*
 * Drives the real program through the emulated platform to time user actions on a database, the
 * Tessra half of each comparison. Session sets up the platform and creates the main window. Each
 * timed method selects a database in the database list, moves to the screen it needs with
 * commands, and times only the step under test with a Stopwatch while FileCalls counts file
 * operations. Dialog input comes from queuedKeys, which the input source hands out in order; when
 * it runs dry, the source stores the screen text in surprises and answers with Action. Each method
 * ends with close(), which drops leftover keys and returns to the database list.
 */
#include "bench/tessra_side.h"

#include <cstdio>
#include <deque>
#include <filesystem>

#include "bench/clock.h"
#include "commands/screens.h"
#include "commands/dispatch.h"
#include "platform/emulator.h"
#include "platform/phone.h"
#include "platform/text.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "records/search.h"
#include "resources/ids.h"
#include "shell/startup.h"
#include "views/database.h"

namespace bench::tessra {

namespace {

using platform::Key;

// The same handle value is passed to registering, initialising, releasing and unregistering, so
// all four refer to one instance.
HINSTANCE programInstance() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000)); }

// Keys waiting for a dialog of the command under way, and what showed
// when the program asked for a key nobody had queued.
std::deque<platform::KeyEvent> queuedKeys;
// Shared by the input source, search and takeSurprises; search removes the entries it expects.
std::vector<std::string> surprises;

void queueKey(Key key, char16_t ch = 0) { queuedKeys.push_back(platform::KeyEvent{key, ch}); }

// SendMessageW handles the command synchronously, and runPending finishes the work it posted, so a
// Stopwatch around command covers both.
void command(std::uint16_t commandId) {
  SendMessageW(theDatabase().ui.mainWindow, WM_COMMAND, commandId, 0);
  platform::runPending();
}

// Running pending work lets the control's change notifications reach the program before the next
// step.
void setText(HWND control, const std::u16string& text) {
  SetWindowTextW(control, text.c_str());
  platform::runPending();
}

// The file calls made while the object lives: the file layer's counts
// start again from 0 when it is made.
class FileCalls {
 public:
  FileCalls() { platform::clearFileFaults(); }
  // reads and writes are overwritten with the counts since construction, while allWrites and
  // allFlushes accumulate. In the per-probe loops, reads and writes therefore end with the last
  // probe's counts, and the totals cover every probe.
  void into(Run& run) const {
    run.reads = platform::fileOperationCount(platform::FileOp::Read);
    run.writes = platform::fileOperationCount(platform::FileOp::Write);
    run.allWrites += run.writes;
    run.allFlushes += platform::fileOperationCount(platform::FileOp::Flush);
  }
};

// The Pick Column dialog lists the items a sort can use, in layout order.
std::int32_t pickColumnRow(const Layout& layout, std::int32_t item) {
  // Counts the Field and PickList items before item. With items Field, X, Field, where X is any
  // other kind, item 2 is row 1.
  std::int32_t row = 0;
  for (std::int32_t i = 0; i < item && i < layout.itemCount; ++i) {
    const auto kind = static_cast<ItemKind>(layout.items[i].kind);
    if (kind == ItemKind::Field || kind == ItemKind::PickList) ++row;
  }
  return row;
}

// The current record stands in sort order among its neighbours.
bool currentInOrder(Database& db) {
  Store& store = db.store;
  const std::int32_t entry = store.current.currentEntry;
  const std::int32_t key = static_cast<std::int32_t>(store.file.header.sortItem);
  // No current record, or a sort item outside the layout, is reported as out of order.
  if (entry < 0 || key < 0 || key >= store.layout.itemCount) return false;
  const FieldValue& value = store.current.value[key];
  int result = 0;
  // The key must not sort below the previous entry (result < 0) nor above the next (result > 0).
  // Equal neighbours pass, the first entry has no previous, the last has no next, and a failed
  // comparison counts as out of order.
  if (entry > 0 && (compareValue(store.file, value, store.records.index[static_cast<std::uint32_t>(entry - 1)].keyPosition, result) != err::ok ||
                    result < 0))
    return false;
  const auto last = static_cast<std::int32_t>(store.file.header.recordCount) - 1;
  if (entry < last && (compareValue(store.file, value, store.records.index[static_cast<std::uint32_t>(entry + 1)].keyPosition, result) !=
                           err::ok ||
                       result > 0))
    return false;
  return true;
}

std::u16string integerText(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", value);
  return platform::fromUtf8(text);
}

void fillForm(Database& db, const Contact& c) {
  auto control = [&](std::int32_t item) { return db.ui.items[item].control; };
  setText(control(item::name), c.name);
  setText(control(item::city), c.city);
  setText(control(item::mobile), c.mobile);
  // Zero visits and zero balance leave the field empty, and birthday year 0 sends GDT_NONE, so
  // blank contact fields stay blank.
  setText(control(item::visits), c.visits != 0 ? integerText(c.visits) : u"");
  char balance[32];
  // Cents become a decimal string: -1234 gives "-12.34" and 5 gives "0.05".
  std::snprintf(balance, sizeof balance, "%s%lld.%02lld", c.balanceCents < 0 ? "-" : "",
                std::llabs(c.balanceCents) / 100, std::llabs(c.balanceCents) % 100);
  setText(control(item::balance), c.balanceCents != 0 ? platform::fromUtf8(balance) : u"");
  SYSTEMTIME birthday{static_cast<WORD>(c.birthday.year), static_cast<WORD>(c.birthday.month), 0,
                      static_cast<WORD>(c.birthday.day), 0, 0, 0, 0};
  SendMessageW(control(item::birthday), DTM_SETSYSTEMTIME, c.birthday.year != 0 ? GDT_VALID : GDT_NONE,
               reinterpret_cast<LPARAM>(&birthday));
  SendMessageW(control(item::active), BM_SETCHECK, c.active ? BST_CHECKED : BST_UNCHECKED, 0);
  platform::runPending();
}

}  // namespace

Session::Session(const std::string& folder) : folder_(folder) {
  std::filesystem::create_directories(folder + "/device");
  platform::setProgramFolder(folder);
  platform::setDeviceRoot(folder + "/device");
  platform::setLocale("en_US");
  platform::setDecimalSeparatorOverride(std::nullopt);
  // A fixed clock makes any time the program stamps the same on every run.
  platform::setFixedLocalTime(SYSTEMTIME{2026, 1, 4, 15, 10, 30, 0, 0});
  platform::configureScreen(platform::ScreenConfig{});
  // Pops queued keys in order. With none queued, it records the screen shown and answers Action so
  // the program carries on instead of waiting.
  platform::setInputSource([]() -> std::optional<platform::KeyEvent> {
    if (!queuedKeys.empty()) {
      platform::KeyEvent key = queuedKeys.front();
      queuedKeys.pop_front();
      return key;
    }
    surprises.push_back(platform::renderScreen().text());
    return platform::KeyEvent{Key::Action, 0};
  });
  if (!registerMainClass(programInstance())) return;
  started_ = true;
  const HWND window = initialiseInstance(programInstance(), u"", SW_SHOW);
  platform::runPending();
  // started_ ends true only when registration succeeded and the main window was created.
  started_ = window != nullptr;
}

Session::~Session() {
  Database& db = theDatabase();
  // The window is destroyed only if it still exists, and its pending work runs before the instance
  // is released and the class unregistered.
  if (db.ui.mainWindow != nullptr && IsWindow(db.ui.mainWindow)) DestroyWindow(db.ui.mainWindow);
  platform::runPending();
  releaseInstance(programInstance());
  unregisterMainClass(programInstance());
  platform::resetWindows();
  platform::setInputSource(nullptr);
}

std::vector<std::string> Session::takeSurprises() {
  std::vector<std::string> taken;
  // Swapping hands over the list and leaves surprises empty.
  taken.swap(surprises);
  return taken;
}

void Session::close() {
  // Keys one action did not consume must not reach the next action's dialogs.
  queuedKeys.clear();
  if (ErrorCode code = listDatabases(theDatabase()))
    surprises.push_back("listing the databases failed: " + std::to_string(code.id()));
  platform::runPending();
}

Run Session::openList(const std::u16string& name) {
  Run run = listed(name);
  close();
  return run;
}

// Opens the database and leaves it on the ListView.
Run Session::listed(const std::u16string& name) {
  Run run;
  close();
  Database& db = theDatabase();
  // Exact match over the whole list; a missing database returns a Run with ok false and no time.
  const LRESULT row = SendMessageW(db.ui.listBox, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(name.c_str()));
  if (row < 0) return run;
  SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  // Selecting the row comes before this; only cmdOpen is timed.
  const FileCalls calls;
  const Stopwatch watch;
  command(cmdOpen);
  run.ms = watch.ms();
  calls.into(run);
  run.ok = db.screen == Screen::ListView;
  // result is the list box's row count once the database is open.
  run.result = static_cast<std::uint64_t>(SendMessageW(db.ui.listBox, LB_GETCOUNT, 0, 0));
  // A user looks at the list before the next key: the program's idle work
  // (the structure check a change needs) is done then, outside the timing.
  platform::runIdle();
  return run;
}

bool Session::openForm(const std::u16string& name) {
  if (!listed(name).ok) return false;
  command(cmdDone);
  return theDatabase().screen == Screen::FormView;
}

Run Session::sort(const std::u16string& name, std::int32_t item) {
  Run run;
  if (!openForm(name)) return run;
  Database& db = theDatabase();
  const Layout& layout = db.store.layout;
  // The dialog opens on the current sort item, so keys move from its row to the target row; going
  // from item 0 to item 2 with only Field items queues two Downs. SoftLeft then confirms.
  const std::int32_t from = pickColumnRow(layout, static_cast<std::int32_t>(db.store.file.header.sortItem));
  const std::int32_t to = pickColumnRow(layout, item);
  for (std::int32_t k = from; k < to; ++k) queueKey(Key::Down);
  for (std::int32_t k = to; k < from; ++k) queueKey(Key::Up);
  queueKey(Key::SoftLeft);
  const FileCalls calls;
  const Stopwatch watch;
  command(cmdSort);
  run.ms = watch.ms();
  calls.into(run);
  // ok only when the dialog used exactly the queued keys; result is 1 when the sort item changed
  // and the current record sits in order.
  run.ok = queuedKeys.empty();
  run.result = db.store.file.header.sortItem == static_cast<std::uint32_t>(item) && currentInOrder(db) ? 1 : 0;
  close();
  return run;
}

Run Session::search(const std::u16string& name, const std::vector<std::u16string>& probes) {
  Run run;
  if (!openForm(name) || probes.empty()) return run;
  Database& db = theDatabase();
  run.ok = true;
  double total = 0;
  for (const std::u16string& probe : probes) {
    // The dialog starts from the current key, selected: typing replaces it.
    for (char16_t c : probe) queueKey(Key::Char, c);
    queueKey(Key::SoftLeft);
    // Copied before timing starts; a larger surprise count afterwards means the search answered
    // with a message.
    const std::vector<std::string> before = surprises;
    const FileCalls calls;
    const Stopwatch watch;
    command(cmdSearch);
    total += watch.ms();
    calls.into(run);
    // "Record not found" is the one message a search may answer with.
    const bool found = surprises.size() == before.size();
    if (found) ++run.result;
    // The not-found message is removed, so takeSurprises reports only unexpected screens; a probe
    // that finds nothing does not clear ok.
    if (!found) surprises.resize(before.size());
    run.ok = run.ok && queuedKeys.empty() && db.screen == Screen::FormView;
  }
  // ms is the mean time per probe.
  run.ms = total / static_cast<double>(probes.size());
  run.operations = static_cast<int>(probes.size());
  close();
  return run;
}

Run Session::searchKey(const std::u16string& name, const std::vector<std::u16string>& probes) {
  Run run;
  if (!openForm(name) || probes.empty()) return run;
  Database& db = theDatabase();
  const std::uint32_t sortItem = db.store.file.header.sortItem;
  if (sortItem >= static_cast<std::uint32_t>(db.store.layout.itemCount)) return run;
  run.ok = true;
  // The probes made outside the timing, as sqlite3's are bound inside its own.
  std::vector<FieldValue> values;
  for (const std::u16string& probe : probes) {
    // Each probe starts as a copy of the current key value, so its field id and type match the
    // sort item; next is cleared so the copy carries no link into the file.
    FieldValue value = db.store.current.value[sortItem];
    value.next = noPosition;
    setText(value, probe.c_str());
    values.push_back(value);
  }
  const FileCalls calls;
  const Stopwatch watch;
  for (const FieldValue& value : values) {
    std::int32_t entry = -1;
    // findKey is called directly, without the dialog. recordNotFound is a normal answer; any other
    // error clears ok.
    const ErrorCode code = findKey(db.store, value, entry);
    if (code == err::ok) ++run.result;
    run.ok = run.ok && (code == err::ok || code == err::recordNotFound);
  }
  run.ms = watch.ms() / static_cast<double>(probes.size());
  calls.into(run);
  run.operations = static_cast<int>(probes.size());
  close();
  return run;
}

Run Session::findTyping(const std::u16string& name, const std::vector<std::u16string>& probes) {
  Run run = listed(name);
  if (!run.ok || probes.empty()) return run;
  Database& db = theDatabase();
  // The open's time and counts are discarded, so only key presses are measured.
  run = Run{};
  run.ok = true;
  // The digit key of each letter, made outside the timing.
  auto digitOf = [](char16_t letter) -> char16_t {
    // Standard phone keypad: 'a' to 'c' give '2', 's' gives '7', 'z' gives '9'; anything outside
    // 'a' to 'z' passes through unchanged.
    static constexpr char16_t keys[] = u"22233344455566677778889999";
    return letter >= u'a' && letter <= u'z' ? keys[letter - u'a'] : letter;
  };
  int pressed = 0;
  const FileCalls calls;
  double ms = 0;
  for (const std::u16string& probe : probes) {
    const Stopwatch watch;
    for (char16_t letter : probe) {
      platform::pressKey(platform::KeyEvent{Key::Char, digitOf(letter)});
      platform::runPending();
      ++pressed;
    }
    ms += watch.ms();
    // A probe counts when, after its last letter, the find has not failed and still holds keys.
    if (!db.ui.findFailed && !db.ui.findKeys.empty()) ++run.result;
    // Another key ends the find (outside the timing).
    platform::pressKey(platform::KeyEvent{Key::Left, 0});
    platform::runPending();
    run.ok = run.ok && db.screen == Screen::ListView;
  }
  // Mean time per key press; 0 when the probes held no letters.
  run.ms = pressed > 0 ? ms / pressed : 0;
  calls.into(run);
  run.operations = pressed;
  close();
  return run;
}

Run Session::searchButton(const std::u16string& name, std::int32_t item) {
  Run run;
  if (!openForm(name)) return run;
  Database& db = theDatabase();
  // Focus decides which item the Action key acts on. Only the press is timed, and result is the
  // number of records included afterwards.
  SetFocus(db.ui.items[item].control);
  platform::runPending();
  const FileCalls calls;
  const Stopwatch watch;
  platform::pressKey(platform::KeyEvent{Key::Action, 0});
  platform::runPending();
  run.ms = watch.ms();
  calls.into(run);
  run.ok = db.screen == Screen::FormView;
  run.result = db.store.records.includedCount();
  close();
  return run;
}

Run Session::rename(const std::u16string& name, std::uint32_t place, const std::vector<std::u16string>& names) {
  Run run;
  if (!listed(name).ok) return run;
  Database& db = theDatabase();
  // place selects the list row; cmdDone then shows that record on the form.
  SendMessageW(db.ui.listBox, LB_SETCURSEL, place, 0);
  command(cmdDone);
  if (db.screen != Screen::FormView || names.empty()) return run;
  run.ok = true;
  double total = 0;
  for (const std::u16string& next : names) {
    // Entering edit mode and typing the name are not timed; only the cmdDone that stores the
    // change is.
    command(cmdEdit);
    setText(db.ui.items[item::name].control, next);
    const FileCalls calls;
    const Stopwatch watch;
    command(cmdDone);
    total += watch.ms();
    calls.into(run);
    const FieldValue& stored = db.store.current.value[item::name];
    run.ok = run.ok && db.screen == Screen::FormView;
    // Once ok is false, later renames stop counting. A rename counts when the stored name equals
    // the typed one and the record sits in order among its neighbours.
    if (run.ok && stored.payload.text.chars == next && currentInOrder(db)) ++run.result;
  }
  run.ms = total / static_cast<double>(names.size());
  run.operations = static_cast<int>(names.size());
  close();
  return run;
}

Run Session::addEach(const std::u16string& name, const std::vector<Contact>& contacts) {
  Run run;
  if (!openForm(name)) return run;
  Database& db = theDatabase();
  const std::uint32_t before = db.store.file.header.recordCount;
  run.ok = true;
  const FileCalls calls;
  // Unlike rename, the timing covers the whole loop, including cmdNew and form filling. ms stays
  // the total for all contacts, not a per-insert mean.
  const Stopwatch watch;
  for (const Contact& c : contacts) {
    command(cmdNew);
    fillForm(db, c);
    command(cmdDone);
    run.ok = run.ok && db.screen == Screen::FormView;
  }
  run.ms = watch.ms();
  calls.into(run);
  run.operations = static_cast<int>(contacts.size());
  // result is the growth in the header's record count, the rows actually added.
  run.result = db.store.file.header.recordCount - before;
  close();
  return run;
}

}  // namespace bench::tessra
