#include "frontends/web/web.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>  // before Boost.Asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "frontends/terminal/terminal.h"
#include "frontends/web/server.h"
#include "platform/emulator.h"
#include "platform/instances/instances.h"
#include "platform/text.h"

namespace web {

namespace net = boost::asio;

namespace {

const HINSTANCE programInstance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});

// As in the terminal: after a signal asked the program to leave, this many
// more requests for a key are answered "leave"; then the process ends.
constexpr int maxLeaveAnswers = 16;
constexpr std::uintmax_t pageFileLimit = 1024 * 1024;

std::string colour(COLORREF c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF),
                static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
  return text;
}

// The folder of the page's files: share/tessra/web beside the program's
// bin folder (installed, and in the build tree), else the sources'.
std::optional<std::filesystem::path> pageFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::filesystem::path> candidates;
  if (!ec) candidates.push_back(exe.parent_path().parent_path() / "share" / "tessra" / "web");
#ifdef TESSRA_WEB_PAGE_SOURCE
  candidates.emplace_back(TESSRA_WEB_PAGE_SOURCE);
#endif
  for (const auto& folder : candidates)
    if (std::filesystem::is_regular_file(folder / "index.html", ec)) return folder;
  return std::nullopt;
}

bool loadPage(std::vector<PageFile>* files, std::string* error) {
  const auto folder = pageFolder();
  if (!folder) {
    *error = "cannot find the page's files (share/tessra/web)";
    return false;
  }
  struct Wanted {
    const char* path;
    const char* file;
    const char* type;
  };
  static constexpr Wanted wanted[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"/tessra.css", "tessra.css", "text/css; charset=utf-8"},
      {"/tessra.js", "tessra.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& w : wanted) {
    const auto path = *folder / w.file;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || size > pageFileLimit || !in) {
      *error = "cannot read " + path.string();
      return false;
    }
    std::ostringstream body;
    body << in.rdbuf();
    files->push_back(PageFile{w.path, w.type, body.str()});
  }
  return true;
}

std::string programUrl(const std::string& listen, std::uint16_t port, const std::string& token) {
  boost::system::error_code ec;
  const auto address = net::ip::make_address(listen, ec);
  std::string host = listen;
  if (!ec && address.is_unspecified()) host = address.is_v6() ? "::1" : "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port) + "/?token=" + token;
}

// The secret from a file only its owner can read (and change): a regular
// file of this user, with no rights for anyone else, holding the token and
// perhaps a line end.
std::optional<std::string> tokenFromFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + " is not a file";
  } else if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = path + " can be read or changed by other users: the token file must be its owner's alone (chmod 600)";
  } else {
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) *error = "cannot read " + path + ": " + std::strerror(errno);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!error->empty()) return std::nullopt;
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  if (!validToken(text)) {
    *error = "the token in " + path + " wants 16 to 256 characters of A-Z a-z 0-9 _ -";
    return std::nullopt;
  }
  return text;
}

// The secret: --token, --token-file, TESSRA_TOKEN, or a fresh one. The
// variable is taken out of the environment so that the programs Tessra
// starts (an SMS command, a call handler) do not inherit it.
std::optional<std::string> chooseToken(const terminal::Options& options, std::string* error) {
  std::optional<std::string> fromEnvironment;
  if (const char* value = std::getenv("TESSRA_TOKEN"); value != nullptr && value[0] != 0) fromEnvironment = value;
  ::unsetenv("TESSRA_TOKEN");
  if (options.tokenFile) return tokenFromFile(*options.tokenFile, error);
  std::optional<std::string> token = options.token;
  const char* variable = nullptr;
  if (!token && fromEnvironment) {
    token = fromEnvironment;
    variable = "TESSRA_TOKEN";
  }
  if (!token) {
    token = randomToken();
    if (token->empty()) *error = "no randomness for the token";
    return error->empty() ? token : std::nullopt;
  }
  if (!validToken(*token)) {
    *error = std::string(variable != nullptr ? variable : "--token") + " wants 16 to 256 characters of A-Z a-z 0-9 _ -";
    return std::nullopt;
  }
  return token;
}

bool isLoopback(const std::string& listen) {
  boost::system::error_code ec;
  const auto address = net::ip::make_address(listen, ec);
  return !ec && address.is_loopback();
}

// The phone's input on the user-interface thread: shows the screen to the
// owning tab, then runs the server until a key, another instance's request
// or a signal arrives. The network's handlers only queue keys.
class WebInput {
 public:
  WebInput(net::io_context& io, Server& server) : io_(io), server_(server), signals_(io, SIGINT, SIGTERM, SIGHUP) {
    signals_.async_wait([this](const boost::system::error_code& ec, int signal) {
      if (!ec && closeSignal_ == 0) closeSignal_ = signal;
    });
  }

  bool leaving() const { return closeSignal_ != 0; }

  // The program ended: the instance's socket is gone, and a program started
  // again makes a new one, perhaps under the same descriptor number.
  void forgetRequests() {
    requests_.reset();
    watchedFd_ = -1;
    waiting_ = false;
    requestReady_ = false;
  }

  // While the program has ended: serves until a tab asks for a new start
  // (true) or a signal ends the server (false).
  bool waitForStart() {
    while (closeSignal_ == 0 && !server_.takeStartRequest())
      if (io_.run_one() == 0) io_.restart();
    return closeSignal_ == 0;
  }

  // The wait cursor appeared: the page gets the screen now, as the program
  // keeps the thread for long work.
  void showBusy() {
    server_.publish(pictureJson(platform::renderPicture()));
    if (io_.stopped()) io_.restart();
    for (int round = 0; round < 64 && io_.poll() > 0; ++round) {
    }
  }

  // Asked between slices of the program's idle work: the page gets the
  // screen the last key led to first, and the network is served without
  // waiting; true when a key or a signal is there.
  bool keyWaiting() {
    if (!shown_) {
      server_.publish(pictureJson(platform::renderPicture()));
      shown_ = true;
    }
    if (io_.stopped()) io_.restart();
    for (int round = 0; round < 64 && io_.poll() > 0; ++round) {
    }
    return !server_.keys().empty() || closeSignal_ != 0 || requestReady_;
  }

  std::optional<platform::KeyEvent> next() {
    shown_ = false;
    for (;;) {
      if (closeSignal_ != 0) return leave();
      auto& keys = server_.keys();
      if (!keys.empty()) {
        const platform::KeyEvent key = keys.front();
        keys.pop_front();
        return key;
      }
      server_.publish(pictureJson(platform::renderPicture()));
      watchRequests();
      requestReady_ = false;
      while (server_.keys().empty() && closeSignal_ == 0 && !requestReady_) {
        if (io_.run_one() == 0) io_.restart();
      }
      if (requestReady_) return platform::KeyEvent{platform::Key::None, 0};
    }
  }

 private:
  std::optional<platform::KeyEvent> leave() {
    if (++leaveAnswers_ > maxLeaveAnswers) {
      platform::instances::withdraw();
      std::_Exit(128 + closeSignal_);
    }
    return std::nullopt;
  }

  // Another running instance's requests wake the wait: a copy of the
  // descriptor is watched, made afresh when the instance's one changes.
  void watchRequests() {
    const int fd = platform::instances::requestFd();
    if (fd != watchedFd_) {
      requests_.reset();
      watchedFd_ = fd;
      waiting_ = false;
      if (fd >= 0) {
        const int copy = ::dup(fd);
        if (copy >= 0) requests_.emplace(io_, copy);
      }
    }
    if (requests_ && !waiting_) {
      waiting_ = true;
      requests_->async_wait(net::posix::stream_descriptor::wait_read, [this](const boost::system::error_code& ec) {
        waiting_ = false;
        if (!ec) requestReady_ = true;
      });
    }
  }

  net::io_context& io_;
  Server& server_;
  net::signal_set signals_;
  std::optional<net::posix::stream_descriptor> requests_;
  int watchedFd_ = -1;
  bool waiting_ = false;
  bool shown_ = false;  // the screen published since the last key was taken
  bool requestReady_ = false;
  int closeSignal_ = 0;
  int leaveAnswers_ = 0;
};

}  // namespace

std::string pictureJson(const platform::Picture& picture) {
  using nlohmann::json;
  json rects = json::array();
  for (const auto& r : picture.rects) rects.push_back({r.x, r.y, r.width, r.height, colour(r.colour)});
  json texts = json::array();
  for (const auto& t : picture.texts)
    texts.push_back({t.x, t.y, t.width, t.height, platform::toUtf8(t.text), colour(t.colour), t.fontHeight, t.bold});
  json boxes = json::array();
  for (const auto& b : picture.boxes)
    boxes.push_back({b.x, b.y, b.width, b.height, static_cast<int>(b.ch), colour(b.colour)});
  json inverted = json::array();
  for (const auto& r : picture.inverted) inverted.push_back({r.x, r.y, r.width, r.height});
  json icons = json::array();
  for (const auto& i : picture.icons) icons.push_back({i.x, i.y, i.width, i.height, std::string(1, i.kind)});
  json marks = json::array();
  for (const auto& m : picture.marks)
    marks.push_back({m.x, m.y, m.width, m.height, std::string(1, m.kind), colour(m.background), m.shape.x, m.shape.y,
                     m.shape.width, m.shape.height});
  json screen{{"type", "screen"},
              {"width", picture.width},
              {"height", picture.height},
              {"text", picture.screen.markedText()},
              {"softLeft", platform::toUtf8(picture.screen.softLeft)},
              {"softRight", platform::toUtf8(picture.screen.softRight)},
              {"textEntry", picture.screen.textEntry},
              {"rects", rects},
              {"texts", texts},
              {"boxes", boxes},
              {"inverted", inverted},
              {"icons", icons},
              {"marks", marks}};
  const auto& w = picture.wait;
  if (w.width > 0) screen["wait"] = {w.x, w.y, w.width, w.height};
  return screen.dump(-1, ' ', false, json::error_handler_t::replace);
}

int runWeb(const terminal::Options& options, const std::string& program, MainRoutine main) {
  std::string error;
  const std::optional<std::string> token = chooseToken(options, &error);
  if (!token) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 2;
  }
  ServerConfig config;
  config.address = options.listen;
  config.port = static_cast<std::uint16_t>(options.port);
  config.token = *token;
  config.report = [program](const std::string& text) { std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str()); };
  if (!loadPage(&config.files, &error)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 1;
  }

  if (!options.home.empty()) platform::setProgramFolder(options.home);
  if (!options.device.empty()) platform::setDeviceRoot(options.device);
  platform::setLocale(options.locale);
  platform::configureScreen(options.screen);

  // A browser that went away makes writes fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  net::io_context io;
  Server server(io);
  if (!server.start(config, &error)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 1;
  }
  // The signals are caught before the address is out: whoever reads it may
  // signal at once.
  WebInput input(io, server);
  if (!isLoopback(options.listen))
    std::fprintf(stderr,
                 "%s: warning: serving on %s, not this computer's loopback address: whoever can reach it and has "
                 "the address below can use the phone\n",
                 program.c_str(), options.listen.c_str());
  std::printf("%s\n", programUrl(options.listen, server.port(), *token).c_str());
  std::fflush(stdout);

  // The program ending by itself leaves the server serving: the tabs are
  // told, and one of them may start the program again on the same address
  // and token. Only a signal ends the server.
  for (;;) {
    int result = 1;
    platform::setInputSource([&input] { return input.next(); });
    platform::setKeyWaiting([&input] { return input.keyWaiting(); });
    platform::setBusyHandler([&input] { input.showBusy(); });
    try {
      result = main(programInstance, options.commandLine.c_str());
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
    } catch (...) {
      std::fprintf(stderr, "%s: stopped by an unexpected error\n", program.c_str());
    }
    platform::setBusyHandler(nullptr);
    platform::setInputSource(nullptr);
    platform::setKeyWaiting(nullptr);
    printExitNote(program);
    input.forgetRequests();
    if (input.leaving()) return result;
    server.setEnded(true, platform::toUtf8(platform::exitNote()));
    if (!input.waitForStart()) return 0;
    platform::resetWindows();
    server.setEnded(false);
  }
}

int runTerminalOrWeb(int argc, char** argv, MainRoutine main) {
  std::string error;
  const auto options = terminal::parseOptions(argc, argv, error);
  if (!options || options->help || !options->web) return runTerminal(argc, argv, main);
  std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "tessra";
  if (const auto slash = program.find_last_of('/'); slash != std::string::npos) program.erase(0, slash + 1);
  return runWeb(*options, program, main);
}

}  // namespace web
