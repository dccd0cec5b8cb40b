// The styles the program's windows are created with, each named once and
// spelled from its flags. The values are part of what the screens look and
// behave like (the front-ends and the driver see them), so each is held to
// the number it has always had.
#pragma once

#include "platform/commctrl.h"
#include "platform/win_user.h"

namespace style {

// A child window of the form, drawn in its z-order among its siblings.
constexpr DWORD formChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
// One that the keypad moves to: a group of its own and a tab stop.
constexpr DWORD formInput = formChild | WS_GROUP | WS_TABSTOP;

constexpr DWORD label = formChild | SS_NOTIFY;
constexpr DWORD calculated = label | SS_RIGHT;
constexpr DWORD edit = formInput | ES_AUTOHSCROLL;
// Pickers that may show no value.
constexpr DWORD datePicker = formInput | DTS_SHORTDATECENTURYFORMAT | DTS_SHOWNONE;
constexpr DWORD timePicker = formInput | DTS_TIMEFORMATBIT | DTS_SHOWNONE;
constexpr DWORD checkBox = formInput | BS_AUTOCHECKBOX;
constexpr DWORD pickList = formInput | LBS_NOINTEGRALHEIGHT;
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_MULTILINE;
// The spin control beside a number field, which sets its buddy's number.
constexpr DWORD spin = WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_HORZ;

// The main window's record list and the form's scroll bar.
constexpr DWORD recordList = WS_CHILD | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT;
constexpr DWORD formScrollBar = WS_CHILD | WS_CLIPSIBLINGS | SBS_VERT;

static_assert(label == 0x54000100 && calculated == 0x54000102 && edit == 0x54030080);
static_assert(datePicker == 0x5403000E && timePicker == 0x5403000A && checkBox == 0x54030003);
static_assert(pickList == 0x54030100 && button == 0x50032000 && spin == 0x10000076);
static_assert(recordList == 0x40300181 && formScrollBar == 0x44000001);

}  // namespace style
