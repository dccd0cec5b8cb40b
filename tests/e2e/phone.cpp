/*
 * Implements the end-to-end harness: a Phone owns a fresh temporary root with home, device and
 * scratch folders, removed again with all contents when it is destroyed. Every tool or driver run
 * goes through a shell via popen, under a 120-second timeout, with stderr merged into the captured
 * text. drive writes the key script to a file, builds the driver's command line in driveCommand,
 * runs it and has traceOf split the printed trace into 14-row Screen values. The full-disk and
 * crash variants run the same command under prlimit's file-size limit, and the byte helpers read
 * and patch little-endian 32-bit words of a database file.
 */
#include "tests/e2e/phone.h"

#include <sys/wait.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/tsq_fixture.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Single-quotes text for the shell; an embedded quote closes the quoting, adds an escaped quote
// and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

struct Output {
  int exitStatus = -1;
  std::string text;
};

// Runs a shell command with a generous time limit, so that a program that
// hangs fails its test instead of stalling the suite.
// `before` runs in the same shell first (it may set what the command
// inherits).
Output run(const std::string& command, const std::string& before = {}) {
  Output out;
  // stderr is merged into the text so failure messages show the program's errors as well.
  FILE* pipe = popen((before + "timeout 120 " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.text.append(buffer.data(), n);
  const int status = pclose(pipe);
  // -1 when pclose's status is not a normal exit, such as when the shell itself was killed by a
  // signal.
  out.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A printed row without its trailing blanks and the form's or list's
// scroll bar in the last column.
std::string trimmedRow(std::string row) {
  // Repeats until a pass changes nothing, because blanks and bar glyphs can alternate at the end:
  // "ab │ " loses its blank, then the bar, then the blank before the bar.
  for (bool changed = true; changed;) {
    changed = false;
    while (!row.empty() && row.back() == ' ') {
      row.pop_back();
      changed = true;
    }
    for (std::string_view bar : {"\u2502", "\u2588"}) {
      if (endsWith(row, bar)) {
        row.erase(row.size() - bar.size());
        changed = true;
      }
    }
  }
  return row;
}

Screen parseScreen(const std::vector<std::string>& lines) {
  Screen screen;
  for (const std::string& line : lines) {
    screen.text += line + "\n";
    // The first column holds the driver's mark: '>' flags the selection, and substr(1) drops that
    // column before trimming.
    screen.marked.push_back(!line.empty() && line[0] == '>');
    screen.rows.push_back(trimmedRow(line.empty() ? line : line.substr(1)));
  }
  return screen;
}

// Rows of the driver's default 240 x 320 screen.
constexpr std::size_t screenRows = 14;

// The trace: "-- start --" or "-- key N: NAME --" before the screen shown
// when the program waits for a key. A program that ends before the script
// does prints its last screen without a header.
std::vector<Screen> parseTrace(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Header lines are dropped, so only screen rows remain and can be cut into fixed groups.
    if (!(line.rfind("-- ", 0) == 0 && endsWith(line, " --"))) lines.push_back(line);
  }
  std::vector<Screen> screens;
  // Only whole groups become screens: 30 lines give screens at 0 and 14, and the last 2 lines are
  // ignored.
  for (std::size_t first = 0; first + screenRows <= lines.size(); first += screenRows)
    screens.push_back(parseScreen({lines.begin() + static_cast<std::ptrdiff_t>(first),
                                   lines.begin() + static_cast<std::ptrdiff_t>(first + screenRows)}));
  return screens;
}

}  // namespace

std::string Screen::selected() const {
  // Starting at 1 and stopping before the last row keeps the title and soft-key rows from ever
  // being taken as the selection.
  for (std::size_t i = 1; i + 1 < rows.size(); ++i)
    if (marked[i]) return rows[i];
  return {};
}

std::string Screen::rowStarting(std::string_view prefix) const {
  for (const std::string& row : rows)
    if (row.rfind(prefix, 0) == 0) return row;
  return {};
}

bool Screen::shows(std::string_view part) const { return text.find(part) != std::string::npos; }

std::vector<std::string> Screen::body() const {
  // end begins at the soft-key row's index, so that row is excluded; with no rows end is 0 and the
  // result is empty.
  std::size_t end = rows.size() > 0 ? rows.size() - 1 : 0;
  while (end > 1 && rows[end - 1].empty()) --end;
  std::vector<std::string> out;
  for (std::size_t i = 1; i < end; ++i) out.push_back(rows[i]);
  return out;
}

// Each folder sits under a unique temporary root, so tests never share files.
Phone::Phone() : root_(tsqtest::uniqueTempPath("-e2e")) {
  home_ = root_ + "/home";
  device_ = root_ + "/device";
  scratch_ = root_ + "/scratch";
  for (const std::string& folder : {home_, device_, scratch_}) fs::create_directories(folder);
}

Phone::~Phone() {
  // remove_all is given an error_code so that a failing cleanup cannot throw from the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string Phone::path(const std::string& name) const { return home_ + "/" + name + ".tsq"; }

bool Phone::create(const std::string& name, const std::string& definition, const std::string& folder) {
  const std::string json = scratch_ + "/" + name + ".json";
  writeText(json, definition);
  const std::string target = (folder.empty() ? home_ : folder) + "/" + name + ".tsq";
  const Output out = run(std::string(TSQ) + " create " + quoted(target) + " " + quoted(json) + " --force");
  EXPECT_EQ(out.exitStatus, 0) << "tsq create " << name << ": " << out.text;
  return out.exitStatus == 0;
}

namespace {

Trace traceOf(const Output& out) {
  Trace result;
  result.exitStatus = out.exitStatus;
  result.screens = parseTrace(out.text);
  result.text = out.text;
  // A two-row blank screen is added so that last(), title() and softKeys() still have rows to read
  // after the failure is recorded.
  if (result.screens.empty()) {
    ADD_FAILURE() << "the driver printed no screen: " << out.text;
    result.screens.push_back(parseScreen({"", ""}));
  }
  return result;
}

}  // namespace

std::string Phone::driveCommand(const std::string& keys, const std::string& commandLine,
                                const std::string& options) const {
  const std::string keyFile = scratch_ + "/keys.txt";
  // Keys travel in a file rather than on the command line, so they need no shell quoting; each run
  // overwrites the same file.
  writeText(keyFile, keys);
  // options are inserted unquoted so that a string such as "--locale de_DE" splits into separate
  // arguments.
  std::string command = std::string(TESSRA_DRIVE) + " --trace --marks --home " + quoted(home_) + " --device " +
                        quoted(device_) + " " + options + " --keys-file " + quoted(keyFile);
  if (!commandLine.empty()) command += " -- " + quoted(commandLine);
  return command;
}

Trace Phone::drive(const std::string& keys, const std::string& commandLine, const std::string& options) const {
  return traceOf(run(driveCommand(keys, commandLine, options)));
}

// A write past the size limit raises SIGXFSZ; ignored (as the shell's trap
// leaves it for the program), the write fails with EFBIG instead.
Trace Phone::driveOnAFullDisk(const std::string& keys, std::uint64_t bytes) const {
  // The trap runs in the same shell first; an ignored signal stays ignored across exec, so the
  // driver sees failing writes instead of being killed.
  return traceOf(run("prlimit --fsize=" + std::to_string(bytes) + " " + driveCommand(keys, {}, {}), "trap '' XFSZ; "));
}

bool Phone::crashAtFileSize(const std::string& keys, std::uint64_t bytes) const {
  // No core file is left of the crash.
  const Output out = run("prlimit --fsize=" + std::to_string(bytes) + " " + driveCommand(keys, {}, {}), "ulimit -c 0; ");
  // The shell reports a child killed by a signal as 128 plus its number, so this is true only when
  // SIGXFSZ ended the run.
  return out.exitStatus == 128 + SIGXFSZ;
}

std::string Phone::check(const std::string& path) const {
  const Output out = run(std::string(TSQ) + " check " + quoted(path));
  return out.exitStatus == 0 ? "sound" : out.text;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) { return tsqtest::readFileBytes(path); }

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  tsqtest::writeFileBytes(path, bytes);
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  // Out-of-range offsets read as 0, and setU32 skips them; bytes 01 02 03 04 read as 0x04030201.
  if (offset + 4 > bytes.size()) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void setU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > bytes.size()) return;
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string dumpOf(const std::string& path) {
  std::string out;
  FILE* pipe = ::popen((std::string(TSQ) + " dump '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace e2e
