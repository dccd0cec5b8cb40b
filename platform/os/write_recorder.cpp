/*
 * A single process-wide recorder collects file changes: startRecordingWrites clears it and turns
 * it on, the os::note functions append a Write, Resize, Flush or Unlink entry only while it is on,
 * and stopRecordingWrites turns it off and hands back the list. An observer, if set, sees each
 * entry right after it is stored.
 */
#include "platform/os/write_recorder.h"

#include <functional>
#include <utility>
#include <vector>

#include "platform/emulator.h"

namespace platform {

namespace {

struct Recorder {
  bool on = false;
  std::vector<RecordedWrite> writes;
  std::function<void(const RecordedWrite&)> observer;
};

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

void keep(RecordedWrite write) {
  Recorder& r = recorder();
  r.writes.push_back(std::move(write));
  if (!r.observer) return;
  // What the observer does is its own, not the operation's.
  r.on = false;
  r.observer(r.writes.back());
  r.on = true;
}

}  // namespace

void setRecordedWriteObserver(std::function<void(const RecordedWrite&)> observer) {
  recorder().observer = std::move(observer);
}

void startRecordingWrites() {
  recorder().writes.clear();
  recorder().on = true;
}

std::vector<RecordedWrite> stopRecordingWrites() {
  recorder().on = false;
  // Leaves the recorder empty, so a later stop without a start returns nothing.
  return std::exchange(recorder().writes, {});
}

namespace os {

bool recordingWrites() { return recorder().on; }

void noteRecordedWrite(const std::string& path, std::uint64_t offset, const void* bytes, std::uint64_t length) {
  // A zero-length write changes nothing and leaves no entry.
  if (!recorder().on || length == 0) return;
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  keep({RecordedWrite::Kind::Write, path, offset, std::vector<std::uint8_t>(first, first + length)});
}

void noteRecordedResize(const std::string& path, std::uint64_t length) {
  if (!recorder().on) return;
  // The new length takes the place a write's offset has.
  keep({RecordedWrite::Kind::Resize, path, length, {}});
}

void noteRecordedFlush(const std::string& path) {
  if (!recorder().on) return;
  keep({RecordedWrite::Kind::Flush, path, 0, {}});
}

void noteRecordedUnlink(const std::string& path) {
  if (!recorder().on) return;
  keep({RecordedWrite::Kind::Unlink, path, 0, {}});
}

}  // namespace os
}  // namespace platform
