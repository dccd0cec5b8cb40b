// `tessra --web` as a user runs it: the address line and where its token
// comes from, the keys of a tab reaching the phone, the program ending and
// starting again while the server stays, and SIGTERM in the middle of an
// edit, which commits the record and ends with status 0.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;

const std::string token = "fedcba9876543210fedcba9876543210";

// Runs a command that is to end by itself (within 20 seconds).
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(("timeout -s KILL 20 " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int result = ::pclose(pipe);
  *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

// The program with its standard output on a pipe.
struct Program {
  pid_t pid = -1;
  int out = -1;
  explicit Program(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
  }
  ~Program() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // The first line printed, within 10 seconds.
  std::string firstLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) continue;
      char c[256];
      const ssize_t n = ::read(out, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }
  // The exit status, within 10 seconds (-1: still running, or killed).
  int wait() {
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
};

struct Tab {
  net::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws{io};
  explicit Tab(int port, const std::string& secret = token) {
    beast::get_lowest_layer(ws).connect(
        net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.handshake("127.0.0.1", "/ws?token=" + secret);
  }
  void key(const std::string& json) {
    ws.text(true);
    ws.write(net::buffer(R"({"type":"key",)" + json + "}"));
  }
  void send(const std::string& json) {
    ws.text(true);
    ws.write(net::buffer(json));
  }
  // Reads messages until one holds `text` (at most 10 seconds).
  bool waitForScreen(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int reads = 0; reads < 1000 && std::chrono::steady_clock::now() < deadline; ++reads) {
      // The stream's expiry bounds asynchronous reads only.
      beast::flat_buffer buffer;
      beast::get_lowest_layer(ws).expires_at(deadline);
      beast::error_code ec;
      ws.async_read(buffer, [&](beast::error_code got, std::size_t) { ec = got; });
      io.restart();
      io.run();
      if (ec) return false;
      if (beast::buffers_to_string(buffer.data()).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The port in the address line, when it carries the token.
int portOf(const std::string& line, const std::string& secret) {
  std::smatch match;
  if (!std::regex_match(line, match, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/\?token=)" + secret))) return -1;
  return std::stoi(match[1]);
}

// Opens the Contacts sample's first record, starts editing it and types
// `digits` into its Mobile field.
void typeIntoMobile(Tab& tab, const std::string& digits) {
  for (const char* key : {"Action", "Action", "SoftRight", "4", "Down"}) tab.key(std::string(R"("key":")") + key + "\"");
  for (char c : digits) tab.key(std::string(R"("char":")") + c + "\"");
}

class WebProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tessra-web-program-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "device");
    fs::copy_file(fs::path(TESSRA_BIN_DIR) / "Contacts.tsq", root_ / "home" / "Contacts.tsq");
  }
  void TearDown() override { fs::remove_all(root_); }
  // `tsq dump` of the Contacts copy, and whether `tsq check` finds it sound.
  std::string dumpContacts(bool* sound = nullptr) {
    const std::string file = (root_ / "home" / "Contacts.tsq").string();
    int status = 0;
    const std::string dump = run(std::string(TSQ) + " dump " + file, &status);
    if (sound != nullptr) {
      run(std::string(TSQ) + " check " + file, &status);
      *sound = status == 0;
    }
    return dump;
  }
  fs::path root_;
};

TEST_F(WebProgram, SigtermInTheMiddleOfAnEditCommitsAndEndsWithStatusZero) {
  Program program({TESSRA, "--web", "--home", (root_ / "home").string(), "--device", (root_ / "device").string(),
                   "--locale", "en_US", "--token", token});
  const std::string line = program.firstLine();
  const int port = portOf(line, token);
  ASSERT_GT(port, 0) << line;
  Tab tab(port);
  ASSERT_TRUE(tab.waitForScreen("Contacts"));
  typeIntoMobile(tab, "555");
  ASSERT_TRUE(tab.waitForScreen("Mobile    555 "));
  ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
  EXPECT_EQ(program.wait(), 0);
  const std::string dump = dumpContacts();
  EXPECT_NE(dump.find("Mobile=\"555\""), std::string::npos) << dump.substr(0, 2000);
}

// Back on the Catalogue ends the phone's program, not the server: the tab
// is told, starts it again on the same address and token, and only a
// signal ends the server.
TEST_F(WebProgram, TheProgramEndsAndStartsAgainUntilASignalEndsTheServer) {
  Program program({TESSRA, "--web", "--home", (root_ / "home").string(), "--device", (root_ / "device").string(),
                   "--locale", "en_US", "--token", token});
  const int port = portOf(program.firstLine(), token);
  ASSERT_GT(port, 0);
  Tab tab(port);
  ASSERT_TRUE(tab.waitForScreen("Contacts"));
  for (int round = 0; round < 2; ++round) {
    tab.key(R"("key":"Back")");
    ASSERT_TRUE(tab.waitForScreen(R"({"text":"Tessra has ended","type":"ended"})")) << round;
    tab.send(R"({"type":"start"})");
    ASSERT_TRUE(tab.waitForScreen(R"({"type":"started"})")) << round;
    ASSERT_TRUE(tab.waitForScreen("Contacts")) << round;
  }
  // Started again, it works as before: open the database, edit, and a
  // signal commits the edit.
  typeIntoMobile(tab, "9");
  ASSERT_TRUE(tab.waitForScreen("Mobile    9"));
  ASSERT_EQ(::kill(program.pid, SIGHUP), 0);
  EXPECT_EQ(program.wait(), 0);
  bool sound = false;
  const std::string dump = dumpContacts(&sound);
  EXPECT_NE(dump.find("Mobile=\"9\""), std::string::npos) << dump.substr(0, 2000);
  EXPECT_TRUE(sound);

  // Ended and waiting for a start, a signal ends it at once.
  Program idle({TESSRA, "--web", "--home", (root_ / "home").string(), "--device", (root_ / "device").string(),
                "--token", token});
  Tab again(portOf(idle.firstLine(), token));
  ASSERT_TRUE(again.waitForScreen("Contacts"));
  again.key(R"("key":"Back")");
  ASSERT_TRUE(again.waitForScreen("Tessra has ended"));
  ASSERT_EQ(::kill(idle.pid, SIGTERM), 0);
  EXPECT_EQ(idle.wait(), 0);
}

// Started again, the program still hears other instances of the phone: one
// started with a database takes over, and this one saves and ends.
TEST_F(WebProgram, AfterAStartAgainAnotherInstanceCanTakeOver) {
  const std::vector<std::string> common = {"--home", (root_ / "home").string(), "--device", (root_ / "device").string(),
                                           "--locale", "en_US"};
  std::vector<std::string> args = {TESSRA, "--web", "--token", token};
  args.insert(args.end(), common.begin(), common.end());
  Program program(args);
  Tab tab(portOf(program.firstLine(), token));
  ASSERT_TRUE(tab.waitForScreen("Contacts"));
  tab.key(R"("key":"Back")");
  ASSERT_TRUE(tab.waitForScreen("Tessra has ended"));
  tab.send(R"({"type":"start"})");
  ASSERT_TRUE(tab.waitForScreen("Contacts"));
  // A database from elsewhere, handed to a second instance.
  fs::create_directories(root_ / "elsewhere");
  fs::copy_file(root_ / "home" / "Contacts.tsq", root_ / "elsewhere" / "Other.tsq");
  std::vector<std::string> second = {TESSRA, "--web"};
  second.insert(second.end(), common.begin(), common.end());
  second.push_back((root_ / "elsewhere" / "Other.tsq").string());
  Program other(second);
  EXPECT_TRUE(tab.waitForScreen("Tessra has ended"));
  ::kill(other.pid, SIGTERM);
  EXPECT_EQ(other.wait(), 0);
}

// The token from a file only its owner can read, or from TESSRA_TOKEN; the
// address line is the same whichever way it came.
TEST_F(WebProgram, TheTokenComesFromAPrivateFileOrTheEnvironment) {
  const std::string fileToken = "F1le-token_0123456789";
  struct Case {
    const char* what;
    mode_t mode;
    std::string content;
    bool serves;
    std::string message;
  };
  const Case cases[] = {
      {"owner only", 0600, fileToken + "\n", true, ""},
      {"owner only, read-only", 0400, fileToken, true, ""},
      {"owner only, CRLF", 0600, fileToken + "\r\n", true, ""},
      {"group may read", 0640, fileToken, false, "can be read or changed by other users"},
      {"anyone may read", 0644, fileToken, false, "can be read or changed by other users"},
      {"others may write", 0602, fileToken, false, "can be read or changed by other users"},
      {"group may write", 0620, fileToken, false, "can be read or changed by other users"},
      {"too short", 0600, "short", false, "wants 16 to 256 characters"},
      {"two lines", 0600, fileToken + "\nmore\n", false, "wants 16 to 256 characters"},
      {"empty", 0600, "", false, "wants 16 to 256 characters"},
  };
  const fs::path file = root_ / "token";
  for (const auto& c : cases) {
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << c.content;
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.serves) {
      Program program({TESSRA, "--web", "--home", (root_ / "home").string(), "--device", (root_ / "device").string(),
                       "--token-file", file.string()});
      EXPECT_GT(portOf(program.firstLine(), fileToken), 0) << c.what;
      ::kill(program.pid, SIGINT);
      EXPECT_EQ(program.wait(), 0) << c.what;
      continue;
    }
    int status = 0;
    const std::string out = run(std::string(TESSRA) + " --web --home " + (root_ / "home").string() + " --token-file " +
                                    file.string(),
                                &status);
    EXPECT_EQ(status, 2) << c.what << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
  }
  // Not a file at all: a folder, a FIFO (read without waiting for a
  // writer), nothing.
  fs::create_directories(root_ / "folder");
  ::chmod((root_ / "folder").c_str(), 0700);
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  for (const fs::path& bad : {root_ / "folder", root_ / "fifo", root_ / "missing"}) {
    int status = 0;
    const std::string out =
        run(std::string(TESSRA) + " --web --home " + (root_ / "home").string() + " --token-file " + bad.string(), &status);
    EXPECT_EQ(status, 2) << bad << ": " << out;
  }

  // From the environment, which the programs Tessra starts do not inherit
  // (a call handler here, that writes down its environment), also when the
  // token comes from a file.
  const std::string variableToken = "from-the-environment-42";
  const fs::path handler = root_ / "handler.sh";
  const fs::path written = root_ / "handler-environment";
  std::ofstream(handler) << "#!/bin/sh\nenv > '" << written.string() << "'\n";
  fs::permissions(handler, fs::perms::owner_all);
  std::ofstream(file, std::ios::trunc) << fileToken;
  ::chmod(file.c_str(), 0600);
  for (const bool withFile : {false, true}) {
    fs::remove(written);
    std::vector<std::string> args = {TESSRA, "--web", "--home", (root_ / "home").string(), "--device",
                                     (root_ / "device").string()};
    if (withFile) args.insert(args.end(), {"--token-file", file.string()});
    Program program(args, {{"TESSRA_TOKEN", variableToken}, {"TESSRA_TEL_HANDLER", handler.string()}});
    const std::string secret = withFile ? fileToken : variableToken;
    const int port = portOf(program.firstLine(), secret);
    ASSERT_GT(port, 0) << withFile;
    Tab tab(port, secret);
    ASSERT_TRUE(tab.waitForScreen("Contacts"));
    for (const char* key : {"Action", "SoftLeft"}) tab.key(std::string(R"("key":")") + key + "\"");
    for (int i = 0; i < 100 && !fs::exists(written); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(program.pid, SIGINT);
    EXPECT_EQ(program.wait(), 0);
    std::ifstream in(written);
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(environment.find("TESSRA_TEL_HANDLER="), std::string::npos) << "the handler ran";
    EXPECT_EQ(environment.find(variableToken), std::string::npos) << withFile;
  }
  int status = 0;
  std::string out = run("env TESSRA_TOKEN=short " + std::string(TESSRA) + " --web --home " + (root_ / "home").string(), &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("TESSRA_TOKEN wants 16 to 256 characters"), std::string::npos) << out;
  out = run(std::string(TESSRA) + " --web --token " + token + " --token-file " + file.string(), &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("--token and --token-file cannot both be given"), std::string::npos) << out;
}

TEST_F(WebProgram, AFreshTokenEachRunAndTheWebOptionsChecked) {
  std::string tokens[2];
  for (auto& t : tokens) {
    Program program({TESSRA, "--web", "--home", (root_ / "home").string(), "--device", (root_ / "device").string()});
    const std::string line = program.firstLine();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(http://127\.0\.0\.1:[0-9]+/\?token=([0-9a-f]{32}))")))
        << line;
    t = match[1];
    ::kill(program.pid, SIGINT);
    EXPECT_EQ(program.wait(), 0);
  }
  EXPECT_NE(tokens[0], tokens[1]);

  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"--port 8080", 2, "--port needs --web"},
      {"--token " + token, 2, "--token needs --web"},
      {"--token-file /dev/null", 2, "--token-file needs --web"},
      {"--web --port 70000", 2, "--port wants a number from 0 to 65535"},
      {"--web --token short", 2, "--token wants 16 to 256 characters"},
      {"--web --listen 300.1.1.1", 1, "not an IP address: 300.1.1.1"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = run(std::string(TESSRA) + " " + c.arguments + " --home " + (root_ / "home").string(), &status);
    EXPECT_EQ(status, c.status) << c.arguments << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << ": " << out;
  }
}

}  // namespace
