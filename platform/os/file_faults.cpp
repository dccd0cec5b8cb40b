/*
 * Tests arm faults by file-operation kind, and the file layer calls fileOperationFails once per
 * operation, which advances that kind's counter. When the counter reaches an armed position, that
 * fault fires once and is removed, leaving its error for faultError. The first fault to fire also
 * snapshots every kind's counter. clearFileFaults resets all of this state.
 */
#include "platform/os/file_faults.h"

#include <array>
#include <cstddef>
#include <vector>

#include "platform/win_base.h"

namespace platform {

namespace {

constexpr std::size_t kindCount = 5;

struct Armed {
  int at = 0;           // the operation of the kind, counted from the last clear, that fails
  DWORD error = 0;      // the error it fails with; 0: the kind's own
};

struct Faults {
  std::array<int, kindCount> counts{};
  std::array<std::vector<Armed>, kindCount> armed;
  int fired = 0;
  DWORD error = 0;  // of the fault that fired last
  std::array<int, kindCount> countsAtFirst{-1, -1, -1, -1, -1};
};

Faults& faults() {
  static Faults instance;
  return instance;
}

// Folding with modulo keeps any FileOp value inside the five slots.
std::size_t indexOf(FileOp op) { return static_cast<std::size_t>(op) % kindCount; }

}  // namespace

void failFileOperation(FileOp op, int skip, DWORD error) {
  Faults& f = faults();
  const std::size_t i = indexOf(op);
  // A negative skip arms the very next operation; with count 3 and skip 2, the operation counted
  // as 5 fails.
  f.armed[i].push_back({f.counts[i] + (skip < 0 ? 0 : skip), error});
}

void clearFileFaults() { faults() = Faults{}; }

int fileOperationCount(FileOp op) { return faults().counts[indexOf(op)]; }

int fileFaultsFired() { return faults().fired; }

int fileOperationCountAtFirstFault(FileOp op) { return faults().countsAtFirst[indexOf(op)]; }

namespace os {

bool fileOperationFails(FileOp op) {
  Faults& f = faults();
  const std::size_t i = indexOf(op);
  const int at = f.counts[i]++;
  std::vector<Armed>& armed = f.armed[i];
  for (std::size_t k = 0; k < armed.size(); ++k) {
    if (armed[k].at != at) continue;
    f.error = armed[k].error;
    armed.erase(armed.begin() + static_cast<std::ptrdiff_t>(k));
    // The snapshot is taken after the increment, so it includes the failing operation.
    if (f.fired++ == 0) f.countsAtFirst = f.counts;
    return true;
  }
  return false;
}

DWORD faultError(DWORD kindError) { return faults().error != 0 ? faults().error : kindError; }

}  // namespace os
}  // namespace platform
