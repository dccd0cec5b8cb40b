// GDI objects: solid brushes, fonts, the stock objects, DeleteObject.
//
// Object handles name a slot of a table and the slot's generation. A deleted
// object's slot is taken again by the next object, with the next
// generation, so the table stays as large as the objects alive at once, and
// a deleted or forged handle is still refused.
#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

#include "platform/internal/gdi.h"
#include "platform/internal/window_system.h"

namespace platform::detail {

namespace {

// base | generation << 20 | slot: below the device contexts' handles (1 << 44).
constexpr std::uintptr_t objectHandleBase = std::uintptr_t{1} << 36;
constexpr int slotBits = 20;
constexpr std::uintptr_t slotMask = (std::uintptr_t{1} << slotBits) - 1;
constexpr std::uint32_t generationMask = (std::uint32_t{1} << 23) - 1;

struct BrushObject {
  COLORREF colour = 0;
};
using GdiObject = std::variant<BrushObject, FontInfo>;

struct ObjectSlot {
  GdiObject object;
  bool live = true;
  bool stock = false;
  std::uint32_t generation = 0;
};

struct Objects {
  std::vector<ObjectSlot> slots;
  std::vector<std::size_t> freeSlots;  // deleted objects' slots, to be taken again
  HGDIOBJ whiteBrush = nullptr;
  HGDIOBJ blackBrush = nullptr;
};
Objects& objects() {
  static Objects o;
  return o;
}

HGDIOBJ handleOf(std::size_t index, std::uint32_t generation) {
  return reinterpret_cast<HGDIOBJ>(objectHandleBase | static_cast<std::uintptr_t>(generation) << slotBits | index);
}

HGDIOBJ addObject(GdiObject object, bool stock = false) {
  auto& o = objects();
  if (!o.freeSlots.empty()) {
    const std::size_t index = o.freeSlots.back();
    o.freeSlots.pop_back();
    ObjectSlot& slot = o.slots[index];
    const std::uint32_t generation = (slot.generation + 1) & generationMask;
    slot = ObjectSlot{std::move(object), true, stock, generation};
    return handleOf(index, generation);
  }
  if (o.slots.size() > slotMask) return nullptr;  // a million objects alive at once
  o.slots.push_back(ObjectSlot{std::move(object), true, stock, 0});
  return handleOf(o.slots.size() - 1, 0);
}

ObjectSlot* findSlot(const void* handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value < objectHandleBase) return nullptr;
  value -= objectHandleBase;
  const std::uintptr_t index = value & slotMask;
  const std::uintptr_t generation = value >> slotBits;
  auto& slots = objects().slots;
  if (index >= slots.size() || !slots[index].live || slots[index].generation != generation) return nullptr;
  return &slots[index];
}

std::size_t slotIndex(const void* handle) {
  return (reinterpret_cast<std::uintptr_t>(handle) - objectHandleBase) & slotMask;
}

}  // namespace

bool brushColour(HBRUSH brush, COLORREF* colour) {
  ObjectSlot* slot = findSlot(brush);
  if (slot == nullptr) return false;
  const auto* b = std::get_if<BrushObject>(&slot->object);
  if (b == nullptr) return false;
  if (colour != nullptr) *colour = b->colour;
  return true;
}

std::size_t objectTableSize() { return objects().slots.size(); }

const FontInfo* findFont(HFONT font) {
  ObjectSlot* slot = findSlot(font);
  return slot != nullptr ? std::get_if<FontInfo>(&slot->object) : nullptr;
}

}  // namespace platform::detail

using namespace platform::detail;

HBRUSH CreateSolidBrush(COLORREF colour) {
  return reinterpret_cast<HBRUSH>(addObject(BrushObject{colour & 0xFFFFFF}));
}

HGDIOBJ GetStockObject(int object) {
  auto& o = objects();
  if (object == WHITE_BRUSH) {
    if (o.whiteBrush == nullptr) o.whiteBrush = addObject(BrushObject{RGB(255, 255, 255)}, true);
    return o.whiteBrush;
  }
  if (object == BLACK_BRUSH) {
    if (o.blackBrush == nullptr) o.blackBrush = addObject(BrushObject{RGB(0, 0, 0)}, true);
    return o.blackBrush;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  ObjectSlot* slot = findSlot(object);
  if (slot == nullptr) return FALSE;
  if (!slot->stock) {
    slot->live = false;
    slot->object = BrushObject{};  // a font's face name goes now
    objects().freeSlots.push_back(slotIndex(object));
  }
  return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) return nullptr;
  FontInfo info;
  std::size_t n = 0;
  while (n < LF_FACESIZE && font->lfFaceName[n] != 0) ++n;
  info.face.assign(font->lfFaceName, n);
  info.height = font->lfHeight;
  info.weight = font->lfWeight;
  return reinterpret_cast<HFONT>(addObject(std::move(info)));
}

LONG GetDialogBaseUnits() {
  // The emulated font's average character: 6 x 13 pixels at 96 dpi.
  return static_cast<LONG>(MAKELONG(static_cast<WORD>(scaled(6)), static_cast<WORD>(scaled(13))));
}

int GetDeviceCaps(HDC, int index) {
  if (index == LOGPIXELSX || index == LOGPIXELSY) return screenGeometry().dpi;
  return 0;
}
