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

struct ItemKindView {
  ItemKind kind;
  // Creates the item's control(s) into controls; err::ok leaves a control
  // that is still null for the caller to report as a window not created.
  ErrorCode (*create)(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                      const ControlPlace& place);
  // Shows value (stored at valuePosition, noPosition for none) in the control.
  ErrorCode (*show)(const LayoutItem& item, const FieldValue& value, Position valuePosition, ItemControls& controls);
  // Reads the control into fresh. hasValue is false when the item keeps
  // what is stored: it holds no value, or the control still shows it.
  ErrorCode (*read)(const LayoutItem& item, const FieldValue& stored, Position storedPosition,
                    const ItemControls& controls, FieldValue& fresh, bool& hasValue);
  // Shows the control empty, as for a new record.
  void (*clear)(const LayoutItem& item, ItemControls& controls);
};

// Shared by the kinds: a child window of the form, and the operations of an
// item that shows or holds nothing of the record.
HWND createItemWindow(Database& db, HWND owner, LPCWSTR className, LPCWSTR text, DWORD style,
                      const ControlPlace& place);
ErrorCode showNothing(const LayoutItem& item, const FieldValue& value, Position valuePosition,
                      ItemControls& controls);
ErrorCode readNothing(const LayoutItem& item, const FieldValue& stored, Position storedPosition,
                      const ItemControls& controls, FieldValue& fresh, bool& hasValue);
void clearNothing(const LayoutItem& item, ItemControls& controls);

// item_label.cpp
ErrorCode createLabel(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                      const ControlPlace& place);
// item_field.cpp
ErrorCode createField(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                      const ControlPlace& place);
ErrorCode showField(const LayoutItem& item, const FieldValue& value, Position valuePosition, ItemControls& controls);
ErrorCode readField(const LayoutItem& item, const FieldValue& stored, Position storedPosition,
                    const ItemControls& controls, FieldValue& fresh, bool& hasValue);
void clearField(const LayoutItem& item, ItemControls& controls);
// item_check_box.cpp
ErrorCode createCheckBox(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                         const ControlPlace& place);
ErrorCode showCheckBox(const LayoutItem& item, const FieldValue& value, Position valuePosition,
                       ItemControls& controls);
ErrorCode readCheckBox(const LayoutItem& item, const FieldValue& stored, Position storedPosition,
                       const ItemControls& controls, FieldValue& fresh, bool& hasValue);
void clearCheckBox(const LayoutItem& item, ItemControls& controls);
// item_pick_list.cpp
ErrorCode createPickList(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                         const ControlPlace& place);
ErrorCode showPickList(const LayoutItem& item, const FieldValue& value, Position valuePosition,
                       ItemControls& controls);
ErrorCode readPickList(const LayoutItem& item, const FieldValue& stored, Position storedPosition,
                       const ItemControls& controls, FieldValue& fresh, bool& hasValue);
void clearPickList(const LayoutItem& item, ItemControls& controls);
// item_calculated.cpp (its value is recalculated after a record is shown)
ErrorCode createCalculated(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                           const ControlPlace& place);
ErrorCode showCalculated(const LayoutItem& item, const FieldValue& value, Position valuePosition,
                         ItemControls& controls);
// item_buttons.cpp: the Go To, Search and SMS buttons look alike on the form.
ErrorCode createButton(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                       const ControlPlace& place);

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
