// `tessra --web` as a user runs it: the address line, the keys of a tab
// reaching the phone, and SIGTERM in the middle of an edit, which commits
// the record and ends with status 0.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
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
  explicit Program(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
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
  explicit Tab(int port) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    beast::get_lowest_layer(ws).connect(
        net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.handshake("127.0.0.1", "/ws?token=" + token);
  }
  void key(const std::string& json) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    ws.text(true);
    ws.write(net::buffer(R"({"type":"key",)" + json + "}"));
  }
  // Reads messages until a screen holds `text` (at most 10 seconds).
  bool waitForScreen(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int reads = 0; reads < 1000 && std::chrono::steady_clock::now() < deadline; ++reads) {
      beast::flat_buffer buffer;
      beast::get_lowest_layer(ws).expires_at(deadline);
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return false;
      if (beast::buffers_to_string(buffer.data()).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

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
  fs::path root_;
};

TEST_F(WebProgram, SigtermInTheMiddleOfAnEditCommitsAndEndsWithStatusZero) {
  Program program({TESSRA, "--web", "--home", (root_ / "home").string(), "--device", (root_ / "device").string(),
                   "--locale", "en_US", "--token", token});
  const std::string line = program.firstLine();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/\?token=)" + token)))
      << line;
  Tab tab(std::stoi(match[1]));
  ASSERT_TRUE(tab.waitForScreen("Contacts"));
  for (const char* key : {"Action", "Action", "SoftRight", "4", "Down"}) tab.key(std::string(R"("key":")") + key + "\"");
  for (const char* ch : {"5", "5", "5"}) tab.key(std::string(R"("char":")") + ch + "\"");
  ASSERT_TRUE(tab.waitForScreen("Mobile    555 "));
  ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
  EXPECT_EQ(program.wait(), 0);
  int status = 0;
  const std::string dump = run(std::string(TSQ) + " dump " + (root_ / "home" / "Contacts.tsq").string(), &status);
  EXPECT_NE(dump.find("Mobile=\"555\""), std::string::npos) << dump.substr(0, 2000);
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
