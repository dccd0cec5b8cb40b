// The screen's geometry and the windows' places on it: sizes, positions,
// z-order, visibility and enabling.
#include <algorithm>

#include "platform/internal/window_system.h"
#include "platform/phone.h"

namespace platform {

namespace {
// Defaults used until configureScreen runs: a 240 by 320 screen with a 22-pixel title row at the
// top and soft keys from 286 down. Only the three rectangles are set here.
detail::ScreenGeometry& geometry() {
  static detail::ScreenGeometry g = [] {
    detail::ScreenGeometry fresh;
    fresh.titleRow = RECT{0, 0, 240, 22};
    fresh.softKeyRow = RECT{0, 286, 240, 320};
    fresh.clientArea = RECT{0, 22, 240, 286};
    return fresh;
  }();
  return g;
}
}  // namespace

// Cells are 6 x 22 pixels at 96 dpi. The top row is the title, the last full
// row the soft keys; the client area of a top-level window is between.
void configureScreen(const ScreenConfig& config) {
  detail::ScreenGeometry g;
  // Example at 96 dpi with 240 by 320: cells are 6 by 22 and rows are 320 / 22 = 14. The soft keys
  // span 286 to 320 and the client area spans 22 to 286, which matches the defaults. The partial
  // last row goes to the soft keys.
  g.dpi = std::clamp(config.dpi, 48, 960);
  g.cellWidth = std::max(1, 6 * g.dpi / 96);
  g.cellHeight = std::max(1, 22 * g.dpi / 96);
  // The minimums of 8 columns and 4 rows leave at least two rows for the client area.
  g.width = std::clamp(config.width, g.cellWidth * 8, g.cellWidth * 1000);
  g.height = std::clamp(config.height, g.cellHeight * 4, g.cellHeight * 1000);
  g.columns = g.width / g.cellWidth;
  g.rows = g.height / g.cellHeight;
  g.titleRow = RECT{0, 0, g.width, g.cellHeight};
  g.softKeyRow = RECT{0, (g.rows - 1) * g.cellHeight, g.width, g.height};
  g.clientArea = RECT{0, g.cellHeight, g.width, (g.rows - 1) * g.cellHeight};
  // The whole geometry is replaced. Rectangles of windows that already exist keep their old
  // values.
  geometry() = g;
}

}  // namespace platform

namespace platform::detail {
const ScreenGeometry& screenGeometry() { return geometry(); }
// Integer division truncates: 7 pixels at 120 dpi gives 840 / 96 = 8.
int scaled(int pixelsAt96) { return pixelsAt96 * geometry().dpi / 96; }
}  // namespace platform::detail

using namespace platform::detail;

namespace {

// A child moves to the front of its parent's list with the others keeping their order. A top-level
// window moves to the back of topLevelOrder. In both cases it ends up topmost.
void raise(HWND window) {
  Window* w = findWindow(window);
  if (w == nullptr) return;
  if (Window* p = findWindow(w->parent)) {
    auto& c = p->children;
    auto it = std::find(c.begin(), c.end(), window);
    if (it != c.end()) std::rotate(c.begin(), it, it + 1);
  } else {
    auto& order = topLevelOrder();
    std::erase(order, window);
    order.push_back(window);
  }
}

}  // namespace

RECT platform::detail::windowRect(int x, int y, int width, int height) {
  // Origins are clamped to plus or minus 2^20 and sizes to 0 through 2^20, so right and bottom
  // can't overflow int. A negative width such as -5 becomes 0.
  constexpr int limit = 1 << 20;
  x = std::clamp(x, -limit, limit);
  y = std::clamp(y, -limit, limit);
  return RECT{x, y, x + std::clamp(width, 0, limit), y + std::clamp(height, 0, limit)};
}

namespace {

void place(HWND window, int x, int y, int width, int height, bool move, bool size) {
  Window* w = findWindow(window);
  if (w == nullptr) return;
  const RECT old = w->rect;
  // Coordinates or size that the caller doesn't change are taken from the current rectangle.
  if (!move) {
    x = old.left;
    y = old.top;
  }
  if (!size) {
    width = old.right - old.left;
    height = old.bottom - old.top;
  }
  w->rect = windowRect(x, y, width, height);
  // The window is repainted even when nothing changed. WM_MOVE and WM_SIZE are sent only on a real
  // change, using the clamped values cut to 16-bit words.
  w->invalid = true;
  w->eraseNeeded = true;
  const bool moved = old.left != w->rect.left || old.top != w->rect.top;
  const bool resized = (old.right - old.left) != (w->rect.right - w->rect.left) ||
                       (old.bottom - old.top) != (w->rect.bottom - w->rect.top);
  const RECT now = w->rect;
  if (moved) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(now.left), static_cast<WORD>(now.top)));
  if (resized)
    SendMessageW(window, WM_SIZE, 0,
                 MAKELPARAM(static_cast<WORD>(now.right - now.left), static_cast<WORD>(now.bottom - now.top)));
}

}  // namespace

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  if (findWindow(window) == nullptr) return FALSE;
  place(window, x, y, width, height, true, true);
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (findWindow(window) == nullptr) return FALSE;
  place(window, x, y, cx, cy, (flags & SWP_NOMOVE) == 0, (flags & SWP_NOSIZE) == 0);
  // Only HWND_TOP reorders the window; other insertAfter values are ignored.
  if ((flags & SWP_NOZORDER) == 0 && insertAfter == HWND_TOP) raise(window);
  // The steps run as place, raise, show, then hide, so a call with both show and hide flags ends
  // hidden.
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(window, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(window, SW_HIDE);
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  const Window* w = findWindow(window);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = screenRectOf(*w);
  return TRUE;
}

// Windows have no frame of their own on the phone: the client area is the
// whole window.
BOOL GetClientRect(HWND window, RECT* rect) {
  const Window* w = findWindow(window);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  const Window* w = findWindow(window);
  if (w == nullptr || point == nullptr) return FALSE;
  RECT r = screenRectOf(*w);
  // Subtracting the window's screen origin turns screen coordinates into window-relative ones;
  // ClientToScreen adds it back.
  point->x -= r.left;
  point->y -= r.top;
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  const Window* w = findWindow(window);
  if (w == nullptr || point == nullptr) return FALSE;
  RECT r = screenRectOf(*w);
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

int GetSystemMetrics(int index) {
  const auto& g = screenGeometry();
  switch (index) {
    case SM_CXSCREEN: return g.width;
    case SM_CYSCREEN: return g.height;
    case SM_CXVSCROLL: return g.cellWidth;  // one column
    case SM_CYHSCROLL: return g.cellHeight;
    case SM_CYCAPTION: return g.cellHeight;  // the title row
    // Unlisted metrics report 0.
    default: return 0;
  }
}

BOOL ShowWindow(HWND window, int command) {
  Window* w = findWindow(window);
  if (w == nullptr) return FALSE;
  const bool wasVisible = (w->style & WS_VISIBLE) != 0;
  // Every command except SW_HIDE shows the window.
  const bool show = command != SW_HIDE;
  const bool topLevel = w->parent == nullptr;
  const WindowKind kind = w->kind;
  if (show) {
    w->style |= WS_VISIBLE;
  } else {
    w->style &= ~WS_VISIBLE;
  }
  w->invalid = true;
  w->eraseNeeded = true;
  // WM_SHOWWINDOW is sent only on a real change, but the window is invalidated on every call.
  if (show != wasVisible) SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // Looked up again because the WM_SHOWWINDOW handler may have destroyed the window.
  if (topLevel && kind != WindowKind::MenuBar && findWindow(window) != nullptr) {
    auto& fs = focusState();
    // SW_SHOWNA shows the window without activating it.
    if (show && command != SW_SHOWNA && fs.active != window) {
      SetActiveWindow(window);
    } else if (!show && fs.active == window) {
      // The next visible top-level window takes over.
      const auto& order = topLevelOrder();
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Window* o = findWindow(*it);
        if (*it != window && o != nullptr && o->kind != WindowKind::MenuBar && (o->style & WS_VISIBLE) != 0) {
          SetActiveWindow(*it);
          break;
        }
      }
    }
  }
  // Returns the visibility before the call, not the result.
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) { return reallyVisible(window) ? TRUE : FALSE; }

BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = findWindow(window);
  if (w == nullptr) return FALSE;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
  }
  // Equality here means the state changed. For example, a window that was disabled, asked to
  // enable, gets repainted and receives WM_ENABLE.
  if (wasDisabled == static_cast<bool>(enable)) {
    w->invalid = true;
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  // Returns whether the window was disabled before the call.
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  const Window* w = findWindow(window);
  return (w != nullptr && (w->style & WS_DISABLED) == 0) ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND window) {
  if (isRemoteHandle(window)) return activateRemoteWindow(window) ? TRUE : FALSE;
  Window* w = findWindow(window);
  if (w == nullptr) return FALSE;
  // Any window is raised among its siblings; only top-level windows that are not menu bars are
  // also activated.
  const bool topLevel = w->parent == nullptr && w->kind != WindowKind::MenuBar;
  raise(window);
  if (topLevel) SetActiveWindow(window);
  return TRUE;
}
