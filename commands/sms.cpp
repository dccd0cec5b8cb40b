/*
 * Sends a text message from the FormView. sendSms saves any pending edit, reads the number and
 * text the file remembers, and prefills an SmsRequest from two items of the current record or from
 * those remembered texts. It then runs the dialog whose procedure, smsDialog, builds four controls
 * and keeps the request pointer in DWL_USER from WM_INITDIALOG, so that OK can copy both boxes
 * back into it. Only an answer of 1 goes on: changed texts are stored when the database is
 * writable, and then the message is handed to the phone's SMS service.
 */
#include "commands/sms.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/sms.h"
#include "records/stored_texts.h"
#include "resources/ids.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/chrome.h"
#include "views/commit.h"
#include "views/window_styles.h"

namespace {

constexpr int titleRoom = 32;
constexpr int labelRoom = 32;
// 255, so the edit limits and the copies below always leave room for the terminator.
constexpr WPARAM maxSmsLength = smsTextRoom - 1;

// Copies at most room - 1 characters, stopping early at a terminator, and always terminates; room
// must be at least 1. Example: room 4 and "hello" give "hel".
void copyCut(const char16_t* text, char16_t* out, std::size_t room) {
  std::size_t length = 0;
  while (length + 1 < room && text[length] != 0) ++length;
  std::copy(text, text + length, out);
  out[length] = 0;
}

// The text to offer from the item at index, or from what is remembered
// when the record holds none.
ErrorCode offer(const Database& db, std::uint32_t index, const char16_t* remembered, char16_t* out) {
  const Layout& layout = db.store.layout;
  out[0] = 0;
  // With no record listed, or no item chosen for this role, only the remembered text is offered.
  if (db.store.records.includedCount() != 0 && index != noItem) {
    // An out-of-range index or a non-text value is reported as an internal error rather than
    // offered as empty text.
    if (index >= static_cast<std::uint32_t>(layout.itemCount)) return internalError();
    const FieldValue& value = db.store.current.value[index];
    if (static_cast<ValueType>(value.valueType) != ValueType::Text) return internalError();
    copyCut(value.payload.text.chars, out, std::min<std::size_t>(smsTextRoom, value.payload.text.count));
  }
  // A record item that is empty also falls back to the remembered text.
  if (out[0] == 0) copyCut(remembered, out, smsTextRoom);
  return err::ok;
}

// Hands the message to the phone; true when it accepted it.
bool sendTextMessage(const char16_t* number, const char16_t* text) {
  SMS_HANDLE handle = 0;
  // When opening fails, nothing is sent and there is no handle to close.
  if (FAILED(SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, &handle, nullptr))) return false;
  SMS_ADDRESS to{};
  to.smsatAddressType = SMSAT_UNKNOWN;
  // The number is cut to SMS_MAX_ADDRESS_LENGTH - 1 characters.
  copyCut(number, to.ptsAddress, SMS_MAX_ADDRESS_LENGTH);
  TEXT_PROVIDER_SPECIFIC_DATA provider{};
  provider.dwMessageOptions = PS_MESSAGE_OPTION_NONE;
  provider.psMessageClass = PS_MESSAGE_CLASS1;
  provider.psReplaceOption = PSRO_NONE;
  const std::size_t length = wcslen16(text);
  SMS_MESSAGE_ID id = INVALID_MESSAGE_ID;
  // The byte count includes the terminator: "hi" gives (2 + 1) * 2 = 6 bytes.
  const HRESULT sent = SmsSendMessage(handle, nullptr, &to, nullptr, reinterpret_cast<const BYTE*>(text),
                                      static_cast<DWORD>((length + 1) * sizeof(char16_t)),
                                      reinterpret_cast<const BYTE*>(&provider), sizeof provider, SMSDE_OPTIMAL,
                                      SMS_OPTION_DELIVERY_NONE, &id);
  // The handle is closed whether or not the send succeeded.
  SmsClose(handle);
  return SUCCEEDED(sent);
}

HWND createChild(HWND dialog, HINSTANCE instance, LPCWSTR className, LPCWSTR text, DWORD style, int id, int top,
                 int width, int height) {
  // The x of 5 matches the 10 subtracted from the client width below, giving equal side margins.
  return CreateWindowExW(0, className, text, style, 5, top, width, height, dialog,
                         reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), instance, nullptr);
}

// The four rows of the dialog, centred in its client area; false when a
// control could not be made.
bool buildSmsControls(HWND dialog, const SmsRequest& request) {
  const Database& db = *request.database;
  RECT client{};
  GetClientRect(dialog, &client);
  const int width = client.right - client.left - 10;
  const int h = db.ui.highResolution != 0 ? 27 : 18;
  const int g = db.ui.highResolution != 0 ? 6 : 4;
  // Centres a block of 6 rows and 5 gaps; for example, at high resolution with a client height of
  // 300, the block is 6 * 27 + 5 * 6 = 192 and y0 is 54.
  const int y0 = (client.bottom - client.top - (6 * h + 5 * g)) / 2;
  WCHAR phone[labelRoom] = {};
  WCHAR message[labelRoom] = {};
  LoadStringW(db.ui.instance, str::phone, phone, labelRoom);
  LoadStringW(db.ui.instance, str::message, message, labelRoom);
  HWND controls[] = {
      createChild(dialog, db.ui.instance, u"STATIC", phone, style::label, -1, y0, width, h),
      createChild(dialog, db.ui.instance, u"EDIT", request.number, style::edit, res::smsNumberId, y0 + (h + g), width, h),
      createChild(dialog, db.ui.instance, u"STATIC", message, style::label, -1, y0 + 2 * (h + g), width, h),
      createChild(dialog, db.ui.instance, u"EDIT", request.message, style::edit, res::messageEditId, y0 + 3 * (h + g),
                  width, h),
  };
  // A single missing control fails the whole build, and WM_INITDIALOG then ends the dialog with
  // -1.
  for (HWND control : controls)
    if (control == nullptr) return false;
  // The number box takes digits by default, and both boxes are held to 255 characters.
  SendMessageW(controls[1], EM_SETINPUTMODE, 0, IM_NUMBERS);
  SendMessageW(controls[1], EM_LIMITTEXT, maxSmsLength, 0);
  SendMessageW(controls[3], EM_LIMITTEXT, maxSmsLength, 0);
  // Typing goes on from what the boxes were prefilled with.
  caretToEnd(controls[1]);
  caretToEnd(controls[3]);
  if (db.ui.controlFont != nullptr)
    for (HWND control : controls) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(db.ui.controlFont), FALSE);
  SetFocus(controls[1]);
  return true;
}

}  // namespace

INT_PTR smsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<SmsRequest*>(lParam);
      // The pointer is stored before it is checked; WM_COMMAND checks it again before use.
      SetWindowLongW(dialog, DWL_USER, lParam);
      if (request == nullptr || request->database == nullptr) {
        EndDialog(dialog, -1);
        return TRUE;
      }
      WCHAR title[titleRoom] = {};
      LoadStringW(request->database->ui.instance, str::sendSms, title, titleRoom);
      SetWindowTextW(dialog, title);
      // The template's list box has no use in this dialog.
      ShowWindow(GetDlgItem(dialog, res::listBoxId), SW_HIDE);
      if (!setUpDialogShell(dialog, request->database->ui.instance) || !buildSmsControls(dialog, *request)) {
        EndDialog(dialog, -1);
        return TRUE;
      }
      // FALSE keeps the focus that buildSmsControls gave the number box.
      return FALSE;  // the number box has the focus
    }
    case WM_COMMAND: {
      auto* request = reinterpret_cast<SmsRequest*>(GetWindowLongW(dialog, DWL_USER));
      if (LOWORD(wParam) == IDOK && request != nullptr) {
        // Each box is read back into its request buffer, at most 255 characters.
        GetDlgItemTextW(dialog, res::smsNumberId, request->number, smsTextRoom);
        GetDlgItemTextW(dialog, res::messageEditId, request->message, smsTextRoom);
        EndDialog(dialog, 1);
        return TRUE;
      }
      // Every other command, Cancel included, is left to commonDialogMessage.
      return commonDialogMessage(dialog, message, wParam, lParam);
    }
    default:
      return commonDialogMessage(dialog, message, wParam, lParam);
  }
}

ErrorCode sendSms(Database& db, const SmsItems& smsItems) {
  if (db.screen == Screen::Editing) return err::whileEditing;
  if (db.screen != Screen::FormView) return internalError();
  // The pending edit is saved before anything is read or the dialog is shown.
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;

  DataFile& file = db.store.file;
  char16_t rememberedNumber[room::valueText] = {};
  char16_t rememberedMessage[room::valueText] = {};
  code = readStoredText(file, file.header.smsNumberValue, rememberedNumber, room::valueText);
  if (code == err::ok) code = readStoredText(file, file.header.smsMessageValue, rememberedMessage, room::valueText);
  if (code != err::ok) return code;

  SmsRequest request;
  request.database = &db;
  code = offer(db, smsItems.phoneItem, rememberedNumber, request.number);
  if (code == err::ok) code = offer(db, smsItems.messageItem, rememberedMessage, request.message);
  if (code != err::ok) return code;

  // Only a confirmation sends: a dialog that could not even be set up
  // (-1) must not send a chargeable message unseen.
  const INT_PTR answer = DialogBoxParamW(db.ui.instance, MAKEINTRESOURCEW(res::listDialog), db.ui.mainWindow,
                                         smsDialog, reinterpret_cast<LPARAM>(&request));
  if (answer != 1) return err::canceled;

  // A read-only database is never written: the message goes, unremembered.
  const bool writable = db.store.layout.readOnly == 0;
  // Both texts are compared with the remembered ones, not the offered ones, so a number taken from
  // the record that differs from the remembered number becomes the remembered one.
  const bool numberChanged = std::u16string_view(request.number) != std::u16string_view(rememberedNumber);
  const bool messageChanged = std::u16string_view(request.message) != std::u16string_view(rememberedMessage);
  if (writable && (numberChanged || messageChanged)) {
    beginChange(db.store);
    // Only changed texts are passed; an unchanged one is passed as nullptr.
    code = endChange(db.store, replaceStoredTexts(db.store, numberChanged ? request.number : nullptr,
                                                  messageChanged ? request.message : nullptr));
    if (code != err::ok) return code;
  }
  // Sending comes last, so a storage failure above returns before anything is sent.
  return sendTextMessage(request.number, request.message) ? err::ok : err::smsFailed;
}
