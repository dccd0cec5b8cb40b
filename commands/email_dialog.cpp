// The Email dialog: the messaging services of the phone on one line
// stepped by its spinner, then To, Subject and Message.
#include "commands/email.h"

#include <algorithm>
#include <initializer_list>

#include "resources/ids.h"
#include "views/database.h"
#include "views/chrome.h"

namespace {

constexpr char16_t servicesKey[] = u"Software\\Microsoft\\Inbox\\SyncServiceProviders";
constexpr char16_t defaultService[] = u"ActiveSync";
// More services than a phone has; a key with more is read this far.
constexpr DWORD maxServices = 256;

// The subkeys of the services key in the order the registry gives them,
// and "ActiveSync" after them unless one of them is named so.
void listServices(HWND list, EmailRequest& request) {
  bool haveDefault = false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, servicesKey, 0, 0, &key) == ERROR_SUCCESS) {
    for (DWORD index = 0; index < maxServices; ++index) {
      DWORD size = serviceRoom;
      if (RegEnumKeyExW(key, index, request.service, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(request.service));
      if (_wcsicmp(request.service, defaultService) == 0) haveDefault = true;
    }
    RegCloseKey(key);
  }
  request.service[0] = 0;
  if (!haveDefault) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(defaultService));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
}

bool isSeparator(char16_t c) {
  return c == u';' || c == u',' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0 ||
         c == 0x3000;
}

// Characters a mail program would not take unquoted in an address.
bool isSpecial(char16_t c) {
  return c < 0x20 || c == 0x7F || c == u'(' || c == u')' || c == u'<' || c == u'>' || c == u'[' || c == u']' ||
         c == u':' || c == u'\\' || c == u'"';
}

// Dotted names, none empty: "x.org", "example", never "x..org" or ".x".
bool isDottedName(std::u16string_view name) {
  if (name.empty() || name.front() == u'.' || name.back() == u'.') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (isSpecial(name[i]) || name[i] == u'@' || (name[i] == u'.' && i + 1 < name.size() && name[i + 1] == u'.'))
      return false;
  return true;
}

bool isMailAddress(std::u16string_view part) {
  const std::size_t at = part.find(u'@');
  if (at == std::u16string_view::npos || part.find(u'@', at + 1) != std::u16string_view::npos) return false;
  return isDottedName(part.substr(0, at)) && isDottedName(part.substr(at + 1));
}

// Shows which part is no address and keeps the dialog, with the focus on
// the To: box and its caret at the end, where the user corrects it.
void refuseRecipient(HWND dialog, std::u16string_view part) {
  showMessageWith(dialog, str::notAnAddress, part, MB_ICONERROR);
  HWND box = GetDlgItem(dialog, res::emailRecipientsId);
  SetFocus(box);
  caretToEnd(box);
}

}  // namespace

bool recipientList(std::u16string_view typed, std::u16string& addresses, std::u16string& notAnAddress) {
  addresses.clear();
  std::size_t start = 0;
  while (start < typed.size()) {
    if (isSeparator(typed[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < typed.size() && !isSeparator(typed[end])) ++end;
    const std::u16string_view part = typed.substr(start, end - start);
    if (!isMailAddress(part)) {
      notAnAddress = part;
      return false;
    }
    if (!addresses.empty()) addresses += u';';
    addresses += part;
    start = end;
  }
  return true;
}

INT_PTR emailDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<EmailRequest*>(lParam);
      SetWindowLongW(dialog, DWL_USER, lParam);
      CommCtrlInitDialog(dialog, GetParent(dialog));
      if (request == nullptr || request->database == nullptr) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      listServices(GetDlgItem(dialog, res::emailServiceId), *request);
      SetDlgItemTextW(dialog, res::emailRecipientsId, request->recipients);
      SetDlgItemTextW(dialog, res::emailSubjectId, request->subject);
      // The recipients travel in a field of their own size: more is never
      // taken in, so that nothing is cut off unseen.
      SendDlgItemMessageW(dialog, res::emailRecipientsId, EM_LIMITTEXT, recipientsRoom - 1, 0);
      SendDlgItemMessageW(dialog, res::emailSubjectId, EM_LIMITTEXT, subjectRoom - 1, 0);
      SendDlgItemMessageW(dialog, res::messageEditId, EM_LIMITTEXT, bodyRoom - 1, 0);
      for (int box : {res::emailRecipientsId, res::emailSubjectId, res::messageEditId})
        caretToEnd(GetDlgItem(dialog, box));
      if (!setUpDialogShell(dialog, request->database->ui.instance)) EndDialog(dialog, 0);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* request = reinterpret_cast<EmailRequest*>(GetWindowLongW(dialog, DWL_USER));
      if (LOWORD(wParam) == IDOK && request != nullptr) {
        WCHAR typed[recipientsRoom] = {};
        GetDlgItemTextW(dialog, res::emailRecipientsId, typed, recipientsRoom);
        std::u16string addresses;
        std::u16string refused;
        if (!recipientList(typed, addresses, refused)) {
          refuseRecipient(dialog, refused);
          return TRUE;
        }
        // The one-row list's window text is its selected service.
        GetWindowTextW(GetDlgItem(dialog, res::emailServiceId), request->service, serviceRoom);
        // Never longer than what was typed, so it fits where that came from.
        std::copy(addresses.begin(), addresses.end(), request->recipients);
        request->recipients[addresses.size()] = 0;
        GetDlgItemTextW(dialog, res::emailSubjectId, request->subject, subjectRoom);
        GetDlgItemTextW(dialog, res::messageEditId, request->body, bodyRoom);
        EndDialog(dialog, 1);
        return TRUE;
      }
      return commonDialogMessage(dialog, message, wParam, lParam);
    }
    default:
      return commonDialogMessage(dialog, message, wParam, lParam);
  }
}
