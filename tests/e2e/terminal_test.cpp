// The program in a terminal, as a user runs it: `tessra` on a pseudo-terminal,
// keys typed into it, signals sent to it, and the files it leaves.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// One record, sorted by its only field.
constexpr const char* notesDefinition = R"({
  "items": [
    {"kind": "Label", "caption": "Name", "row": 0, "left": 0, "width": 36},
    {"kind": "Field", "caption": "Name", "row": 0, "left": 42}
  ],
  "sortItem": "Name",
  "records": [{"Name": "Alice"}]
})";

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string runCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int result = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

// A folder of its own for the program, the phone and the scratch files.
class Folders {
 public:
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "tessra-terminal-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (::mkdtemp(name.data()) != nullptr) root_ = name.data();
    fs::create_directories(home());
    fs::create_directories(device());
  }
  ~Folders() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  std::string home() const { return root_ + "/home"; }
  std::string device() const { return root_ + "/device"; }
  std::string root() const { return root_; }

  bool create(const std::string& path, const std::string& definition) const {
    const std::string json = root_ + "/definition.json";
    std::ofstream(json) << definition;
    int status = -1;
    const std::string out = runCommand(std::string(TSQ) + " create " + quoted(path) + " " + quoted(json), &status);
    if (status != 0) ADD_FAILURE() << out;
    return status == 0;
  }

 private:
  std::string root_;
};

// `tessra` on a pseudo-terminal of 80x30.
class TerminalRun {
 public:
  TerminalRun(const Folders& folders, const std::vector<std::string>& arguments) {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::unsetenv("TESSRA_HOME");
      std::vector<std::string> args = {TESSRA, "--home", folders.home(), "--device", folders.device(),
                                       "--locale", "en_US"};
      args.insert(args.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(TESSRA, argv.data());
      ::_exit(127);
    }
    settle();
  }
  ~TerminalRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Types one key's bytes (an escape sequence at once), then waits until the
  // program has drawn its answer.
  void type(const std::string& bytes) {
    [[maybe_unused]] const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    settle();
  }

  void signal(int number) { ::kill(pid_, number); }

  // Waits (up to 10 s) for the program to end; its exit status, or -1.
  int waitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      drain(50);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  // Everything the program wrote to the terminal so far.
  const std::string& output() const { return output_; }

  // Reads what the program draws until it has drawn text (true), or for
  // 10 s: a loaded machine can pause a program longer than settle waits.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) drain(50);
    return output_.find(text) != std::string::npos;
  }

 private:
  // Reads what the program draws until it has been quiet for a while.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!drain(150)) return;
    }
  }
  // True when something was read within timeoutMs.
  bool drain(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0) return false;
    char buffer[8192];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string output_;
};

std::string dump(const std::string& path) { return runCommand(std::string(TSQ) + " dump " + quoted(path)); }

// F1 and F2 as an xterm sends them.
constexpr const char* f1 = "\x1bOP";
constexpr const char* f2 = "\x1bOQ";

// A signal that ends the session while a record is being edited closes the
// program as the quit key does: the edit is saved and the program ends
// normally.
TEST(Terminal, SignalsCloseTheProgramAndKeepTheEdit) {
  for (int number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(number);
    Folders folders;
    const std::string database = folders.home() + "/Notes.tsq";
    ASSERT_TRUE(folders.create(database, notesDefinition));
    TerminalRun run(folders, {});
    // Open Notes, open Alice's form, Edit, and type over her name.
    run.type(f1);
    run.type("\r");
    run.type(f2);
    run.type("4");
    for (const char* key : {"Z", "o", "e"}) run.type(key);
    run.signal(number);
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    EXPECT_NE(dump(database).find("Zoe"), std::string::npos) << dump(database);
  }
}

// Esc on the Editing screen drops the edit, as the Cancel soft key does,
// and the keys line says what Esc is.
TEST(Terminal, EscCancelsAnEditAndTheKeysLineSaysSo) {
  Folders folders;
  const std::string database = folders.home() + "/Notes.tsq";
  ASSERT_TRUE(folders.create(database, notesDefinition));
  const std::string before = dump(database);
  TerminalRun run(folders, {});
  EXPECT_NE(run.output().find("Esc Cancel (else Back)"), std::string::npos) << run.output();
  run.type(f1);
  run.type("\r");
  run.type(f2);
  run.type("4");
  for (const char* key : {"Z", "o", "e"}) run.type(key);
  run.type("\x1b");
  run.type("\x11");  // Ctrl-Q: leave, saving a pending edit were there one
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
  EXPECT_EQ(dump(database), before);
}

// A start that ends without showing anything says why on the terminal.
TEST(Terminal, AnImportDeclinedTwiceSaysWhyOnTheTerminal) {
  Folders folders;
  ASSERT_TRUE(folders.create(folders.home() + "/Notes.tsq", notesDefinition));
  const std::string elsewhere = folders.root() + "/Notes.tsq";
  ASSERT_TRUE(folders.create(elsewhere, notesDefinition));
  TerminalRun run(folders, {elsewhere});
  run.type("\x1b");  // No to "overwrite?"
  run.type("\x1b");  // No to "use the one you already have?"
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
  EXPECT_NE(run.output().find("tessra: Nothing was opened: you chose neither to overwrite the database nor to use the "
                              "one you have"),
            std::string::npos)
      << run.output();
}

// A database whose record chain breaks cannot be opened: beside the
// program's "Error reading data" the terminal says what can save its
// records. A sound one opens without it.
TEST(Terminal, ADatabaseThatCannotBeReadPointsToTsqRecover) {
  const std::string hint = "`tsq recover` can save its records";
  // Alice, Bob and Cleo, each a 12-byte header and its Name: the data area
  // is the DataHeader (28 bytes) and 34, 30 and 32 bytes of records.
  constexpr const char* threeNames = R"({"items": [{"kind": "Field", "caption": "Name"}], "sortItem": "Name",
    "records": [{"Name": "Alice"}, {"Name": "Bob"}, {"Name": "Cleo"}]})";
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "broken" : "sound");
    Folders folders;
    const std::string database = folders.root() + "/Names.tsq";
    ASSERT_TRUE(folders.create(database, threeNames));
    if (broken) {
      // Bob's nextRecord leads outside the file.
      const auto bobsNext = static_cast<std::streamoff>(fs::file_size(database) - 124 + 28 + 34 + 4);
      std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(bobsNext);
      file.write("\x00\xff\xff\x7f", 4);
    }
    TerminalRun run(folders, {database});
    // Opened, the list shows the first name; refused, the message.
    ASSERT_TRUE(run.waitFor(broken ? "Error reading data" : "Alice")) << run.output();
    if (broken) {
      EXPECT_TRUE(run.waitFor(hint)) << run.output();
    } else {
      EXPECT_EQ(run.output().find(hint), std::string::npos) << run.output();
    }
  }
}

}  // namespace
