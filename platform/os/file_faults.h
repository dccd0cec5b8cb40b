// Faults that tests arm in the file layer (see platform/emulator.h).
#pragma once

#include "platform/emulator.h"
#include "platform/win_types.h"

namespace platform::os {

// Counts one operation of the kind and tells whether an armed fault makes
// it fail.
bool fileOperationFails(FileOp op);
// The error the fault that just fired gives: the one it was armed with, or
// kindError, the kind's own.
DWORD faultError(DWORD kindError);

}  // namespace platform::os
