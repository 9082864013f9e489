// The backend's credentials (OAuth clients, accounts, exchange codes) come from a file that only
// its owner can read, so they never show in a process list or a shell history.
#pragma once

#include "BackendState.h"

#include <string>

namespace DevBackend
{
// Reads Path into State. The file holds one credential a line, "KIND VALUE", where KIND is
//   client         ID:SECRET
//   account        ID:DISPLAYNAME:EMAIL:PASSWORD
//   exchange-code  CODE:ACCOUNTID
// Blank lines and lines starting with '#' are skipped. A file that is not a regular file, that
// belongs to another user or that its group or others may read or write is refused before any of
// it is read. On failure OutError says why and State is left as it was.
bool LoadCredentialsFile(const std::string& Path, FBackendState& State, std::string& OutError);
} // namespace DevBackend
