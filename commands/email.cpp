#include "commands/email.h"

#include <algorithm>
#include <cstdint>

#include "commands/mail_submission.h"
#include "resources/ids.h"
#include "views/database.h"
#include "storage/export_copy.h"
#include "storage/paths.h"
#include "storage/primitives.h"
#include "views/chrome.h"

namespace {

void copyCut(const char16_t* text, char16_t* out, std::size_t room) {
  std::size_t length = 0;
  while (length + 1 < room && text[length] != 0) ++length;
  std::copy(text, text + length, out);
  out[length] = 0;
}

// The default subject and recipient stored in the header of the file at
// path; both stay empty when the header cannot be read. They stand in the
// header in plain text, behind the password, and the whole file is what
// the e-mail carries: a protected file offers them too.
void readMailDefaults(const char16_t* path, char16_t* subject, char16_t* recipient) {
  subject[0] = 0;
  recipient[0] = 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::uint32_t version = 0;
  std::uint32_t word = 0;
  char16_t skipped[room::headerText] = {};
  const bool read = readU32(file, version) && version != 0 && version <= formatVersion && readU32(file, word) &&
                    readText8(file, skipped, room::headerText) && readU32(file, word) &&
                    readScrambledText8(file, skipped, room::password) &&
                    readText8(file, subject, room::mailSubject) && readText8(file, recipient, room::mailRecipient);
  CloseHandle(file);
  if (!read) {
    subject[0] = 0;
    recipient[0] = 0;
  }
}

}  // namespace

ErrorCode emailDatabase(Database& db) {
  const LRESULT row = SendMessageW(db.ui.listBox, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return err::canceled;
  WCHAR name[room::filePath] = {};
  if (SendMessageW(db.ui.listBox, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) >= room::filePath) return err::readData;
  SendMessageW(db.ui.listBox, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
  WCHAR path[room::filePath] = {};
  if (!databasePath(name, path)) return err::readData;

  // The selected file's own defaults; no database is open on the Catalogue.
  char16_t storedSubject[room::mailSubject] = {};
  char16_t storedRecipient[room::mailRecipient] = {};
  readMailDefaults(path, storedSubject, storedRecipient);
  EmailRequest request;
  request.database = &db;
  const char16_t* mailSubject = storedSubject[0] != 0 ? storedSubject : db.store.layout.mailSubject;
  const char16_t* mailRecipient = storedRecipient[0] != 0 ? storedRecipient : db.store.layout.mailRecipient;
  copyCut(mailSubject[0] != 0 ? mailSubject : name, request.subject, subjectRoom);
  copyCut(mailRecipient, request.recipients, recipientsRoom);
  // Only a confirmation sends: a dialog that failed (-1) is no answer.
  const INT_PTR answer = DialogBoxParamW(db.ui.instance, MAKEINTRESOURCEW(res::emailDialog), db.ui.mainWindow,
                                         emailDialog, reinterpret_cast<LPARAM>(&request));
  if (answer != 1) return err::canceled;

  int sent = 0;
  {
    // The whole file is copied and attached.
    const WaitCursor working;
    WCHAR attachPath[room::filePath] = {};
    ErrorCode code = makeExportCopy(path, attachPath);
    if (code != err::ok) return code;
    sent = sendMailWithAttachment(request.service, request.recipients, request.subject, request.body, attachPath,
                                  fileNameOf(path));
    if (_wcsicmp(attachPath, path) != 0) DeleteFileW(attachPath);
  }
  if (sent != 1) return err::emailFailed;
  showMessage(db.ui.mainWindow, str::inOutbox, MB_ICONINFORMATION);
  return err::ok;
}
