// The Database: the one context of the program. Every operation of the
// views, commands and the shell receives it; the store below takes only its
// `store` part. It is statically allocated with room for the largest
// layout; on the heap are the RecordIndex and the few row texts the
// ListView keeps.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/windows.h"
#include "records/store.h"
#include "views/undo.h"

// Screens, equal to the CommandIds that lead to them.
enum class Screen : std::uint16_t {
  Catalogue = 202,
  ListView = 236,
  FormView = 237,
  Editing = 238,
};

struct BrushSlot {
  COLORREF colour = 0xFFFFFFFF;  // 0xFFFFFFFF: free
  HBRUSH brush = nullptr;
};
constexpr int brushCacheSize = 64;

// Window procedures that the form and the list replace, one per class.
struct SavedProcs {
  WNDPROC button = nullptr;
  WNDPROC edit = nullptr;
  WNDPROC datePicker = nullptr;
  WNDPROC checkBox = nullptr;
  WNDPROC pickList = nullptr;
  WNDPROC listBox = nullptr;
};

// The form's windows of one layout item.
struct ItemControls {
  HWND control = nullptr;
  HWND spinControl = nullptr;
  HBRUSH brush = nullptr;
  // A pick list keeps its stored text until the user picks another row:
  // a stored text that matches no choice is shown as the first choice.
  bool selectionChanged = false;
  // The control's width in pixels, as the form computed it from the layout
  // (an item of width -1 reaches the right edge of the form).
  int width = 0;
};

// Everything on the screen: windows, fonts, brushes and the focus.
struct Ui {
  HINSTANCE instance = nullptr;
  HWND mainWindow = nullptr;
  HWND listBox = nullptr;
  HWND formScrollBar = nullptr;
  HWND catalogueBar = nullptr;
  HWND listBar = nullptr;
  HWND formBar = nullptr;
  HWND editBar = nullptr;
  HFONT boldFont = nullptr;
  HFONT normalFont = nullptr;
  HFONT controlFont = nullptr;
  HFONT buttonFont = nullptr;
  SavedProcs savedProcs;
  std::uint32_t highResolution = 0;
  BrushSlot brushCache[brushCacheSize];
  HBRUSH backgroundBrush = nullptr;
  std::int32_t currentItem = -1;  // the item whose control has the focus
  // The item whose control held a value that could not be read, so that
  // the message of that failure names it ("Data conversion error in Qty");
  // -1 for none. The commit sets it, the message uses it once.
  std::int32_t conversionItem = -1;
  std::int32_t formScroll = 0;
  ItemControls items[maxItems];   // one per layout item
  // The ListView's list box keeps no text; the texts of the rows about the
  // current record are kept from the last fill, by the position of their
  // key value, so that the rows drawn again behind a dialog need no read.
  std::vector<std::pair<Position, std::u16string>> keptRowTexts;
  // How the ListView shows the records, as the View dialog chose and the
  // phone remembers for each database: the item whose value stands at the
  // right of each row (-1: none), and the order (reversed: the last record
  // of the file's order first). The file's order itself never changes.
  std::int32_t alsoShown = -1;
  bool reversed = false;
  // Find by typing on the ListView: the keys typed so far, each as the
  // character it was typed as (a digit also stands for its letters), and
  // whether the last of them found nothing. Empty: not finding.
  std::u16string findKeys;
  bool findFailed = false;
  // The key texts the find has read, by RecordIndex rank, while it goes
  // on: nothing changes the records between its keys, and each key
  // searches the same runs of the list again.
  std::unordered_map<std::uint32_t, std::u16string> findTexts;
};

// The Database: the store's part (file, layout, records) and the screen's.
struct Database {
  Store store;
  Ui ui;
  UndoHistory history;
  Screen screen = Screen::FormView;
  std::uint32_t isOpen = 0;
};

// The program's one Database.
Database& theDatabase();

// Start-up values of every field (handles none, file closed, screen FormView).
void setStartupValues(Database& db);
