// Command dispatch and messages; the screen switches are in screens.h.
#pragma once

#include <cstdint>

#include "platform/windows.h"
#include "storage/format.h"

struct Database;

std::int32_t dispatchCommand(HWND window, WORD commandId, HWND control, WORD notifyCode);
void focusFirstInputItem(Database& db);
