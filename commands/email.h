// The Catalogue's "Email": the dialog that asks for the service, the
// recipients, a subject and a text, and the database file (or its export
// copy) queued as an attachment in the chosen message store's Outbox.
#pragma once

#include <string>
#include <string_view>

#include "platform/windows.h"
#include "storage/format.h"

struct Database;

constexpr int serviceRoom = 128;
constexpr int recipientsRoom = 128;
constexpr int subjectRoom = 64;
constexpr int bodyRoom = 1024;

// What the Email dialog shows and, confirmed, hands back.
struct EmailRequest {
  Database* database = nullptr;
  char16_t service[serviceRoom] = {};
  // Addresses separated by ';'; the dialog starts from what it holds.
  char16_t recipients[recipientsRoom] = {};
  char16_t subject[subjectRoom] = {};
  char16_t body[bodyRoom] = {};
};

// E-mails the database selected in the Catalogue; the dialog offers the
// subject and recipient stored in its header (the database's name as the
// subject when it stores none). err::canceled without a selection or
// when the dialog was not confirmed, the export copy's code when it could
// not be made, err::emailFailed when the message could not be queued; on success the
// user is told "The database is now in your Outbox". The temporary export
// copy never outlives the command.
ErrorCode emailDatabase(Database& db);

// The addresses a To: text holds, as every mail program reads it: parts
// separated by ';', ',' or white space, empty parts left out; joined with
// ';' into addresses (the form the message takes them in). False when a
// part is no e-mail address (one '@' between a name and a domain of dotted
// names), with that part in notAnAddress.
bool recipientList(std::u16string_view typed, std::u16string& addresses, std::u16string& notAnAddress);

// The dialog procedure of the Email dialog (template 151); its creation
// parameter is the EmailRequest. Ends with 1 when confirmed (the request
// filled in, its recipients as recipientList joins them) and 0 when
// cancelled or when it could not be set up. A To: part that is no address
// is named in a message and the dialog stays, the focus in To:.
INT_PTR emailDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
