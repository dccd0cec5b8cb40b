// What the form does with each ItemKind, in one table beside the kind's
// row in storage/format.h: create its control(s), show a record's value in
// them, read them back for a save, clear them for a new record. Each kind's
// operations live in a file of their own (views/item_*.cpp); a new kind is
// that file, its declarations and its row here.
#pragma once

#include <cstdint>
#include <iterator>

#include "platform/windows.h"
#include "storage/format.h"

struct Database;
struct ItemControls;

// Where a control goes on the form, in pixels.
struct ControlPlace {
  int x;
  int y;
  int width;
  int height;
};

// The operations of a kind, by what they do.
//
// Creates the item's control(s) into controls; err::ok leaves a control
// that is still null for the caller to report as a window not created.
using CreateControls = ErrorCode(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                                 const ControlPlace& place);
// Shows value (stored at valuePosition, noPosition for none) in the control.
using ShowValue = ErrorCode(const LayoutItem& item, const FieldValue& value, Position valuePosition,
                            ItemControls& controls);
// Reads the control into fresh. hasValue is false when the item keeps what
// is stored: it holds no value, or the control still shows it.
using ReadValue = ErrorCode(const LayoutItem& item, const FieldValue& stored, Position storedPosition,
                            const ItemControls& controls, FieldValue& fresh, bool& hasValue);
// Shows the control empty, as for a new record.
using ClearControl = void(const LayoutItem& item, ItemControls& controls);

struct ItemKindView {
  ItemKind kind;
  CreateControls* create;
  ShowValue* show;
  ReadValue* read;
  ClearControl* clear;
};

// Shared by the kinds: a child window of the form, and the operations of an
// item that shows or holds nothing of the record.
HWND createItemWindow(Database& db, HWND owner, LPCWSTR className, LPCWSTR text, DWORD style,
                      const ControlPlace& place);
ShowValue showNothing;
ReadValue readNothing;
ClearControl clearNothing;

// Each kind's file: item_label.cpp, item_field.cpp, item_check_box.cpp,
// item_pick_list.cpp, item_calculated.cpp and item_buttons.cpp (the Go To,
// Search and SMS buttons, which look alike on the form).
CreateControls createLabel;
CreateControls createField;
ShowValue showField;
ReadValue readField;
ClearControl clearField;
CreateControls createCheckBox;
ShowValue showCheckBox;
ReadValue readCheckBox;
ClearControl clearCheckBox;
CreateControls createPickList;
ShowValue showPickList;
ReadValue readPickList;
ClearControl clearPickList;
CreateControls createCalculated;
ShowValue showCalculated;
CreateControls createButton;

inline constexpr ItemKindView itemKindViews[] = {
    // kind                  create            show            read            clear
    {ItemKind::Label,        createLabel,      showNothing,    readNothing,    clearNothing},
    {ItemKind::Field,        createField,      showField,      readField,      clearField},
    {ItemKind::CheckBox,     createCheckBox,   showCheckBox,   readCheckBox,   clearCheckBox},
    {ItemKind::PickList,     createPickList,   showPickList,   readPickList,   clearPickList},
    {ItemKind::Calculated,   createCalculated, showCalculated, readNothing,    clearNothing},
    {ItemKind::GoToButton,   createButton,     showNothing,    readNothing,    clearNothing},
    {ItemKind::SearchButton, createButton,     showNothing,    readNothing,    clearNothing},
    {ItemKind::SmsButton,    createButton,     showNothing,    readNothing,    clearNothing},
};
constexpr bool itemKindViewsMatch() {
  if (std::size(itemKindViews) != std::size(itemKindTable)) return false;
  for (std::size_t i = 0; i < std::size(itemKindViews); ++i)
    if (itemKindViews[i].kind != itemKindTable[i].kind) return false;
  return true;
}
static_assert(itemKindViewsMatch(), "a row here for each ItemKind, in the order of itemKindTable");

// The row of code; nullptr for a code that is no ItemKind.
inline const ItemKindView* itemKindView(std::uint8_t code) {
  for (const ItemKindView& row : itemKindViews)
    if (static_cast<std::uint8_t>(row.kind) == code) return &row;
  return nullptr;
}
