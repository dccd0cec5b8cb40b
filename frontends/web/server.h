// The web front-end's server: the page's own files over HTTP and one phone
// over a WebSocket, for a browser on the same computer.
//
// Everything runs on the io_context the caller drives; the program drives
// it on its one user-interface thread, from the phone's input source, so no
// other thread ever comes near a window. The server only queues the keys the
// owning tab sends and sends the screens it is given.
//
// Who may use the phone. Every page on the user's browser can reach a server
// on 127.0.0.1, whatever its own port, and cookies are shared across ports;
// so the secret token is never a cookie, and the server answers only:
//   - requests whose Host is this computer's loopback name or the address
//     served on (a page reached by another host name, as DNS rebinding
//     does, gets 403; a missing or doubled Host, 400);
//   - requests without an Origin or with exactly the page's own (another
//     page's socket or fetch gets 403);
//   - on the socket, only a tab that names the token: in its first message
//     ({"type":"hello","token":T}) or in the upgrade's query (scripts).
// The page's files hold no secret (they are the installed share/tessra/web)
// and are served to any such request; a token that is named and wrong, or
// empty, gets 403 wherever it is named. The page takes the token from the
// printed address into the tab's sessionStorage (bound to this origin) and
// moves to the token-free address.
//
// Connection slots. A connection that has not yet made a valid request (an
// answered request, or a socket's hello) is pending: it has a few seconds
// to make one, at most pendingLimit are pending at once (a newcomer closes
// the oldest), and when all connectionLimit slots are taken a newcomer
// closes the oldest connection that is not a tab. So idle connections from
// other programs cannot lock the user's tabs out. A failing accept
// (descriptors used up) is reported once and retried after a pause.
//
// Malformed or oversized requests get their error and the connection closes;
// the server goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/phone.h"

namespace boost::asio {
class io_context;
}

namespace web {

struct PageFile {
  std::string path;         // as requested: "/", "/tessra.js"
  std::string contentType;  // "text/html; charset=utf-8"
  std::string body;
};

struct ServerConfig {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port
  std::string token;
  std::vector<PageFile> files;
  int connectionLimit = 64;
  int pendingLimit = 16;
  std::chrono::milliseconds firstRequestDeadline{5000};
  std::chrono::milliseconds idleDeadline{15000};  // between requests of a kept-alive connection
  std::chrono::milliseconds acceptRetry{250};     // after a failed accept
  // Tells the user about trouble the server carries on through (a failing
  // accept); empty: standard error.
  std::function<void(const std::string&)> report;
};

// What the server tells a tab that is not the phone's owner.
inline constexpr const char* busyText = "The phone is in use in another tab";

class Server {
 public:
  explicit Server(boost::asio::io_context& io);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts accepting; false with a message when it cannot.
  bool start(const ServerConfig& config, std::string* error);
  std::uint16_t port() const;

  // The keys the owning tab sent, oldest first, for the caller to take.
  std::deque<platform::KeyEvent>& keys();
  // Sends a screen (a JSON text) to the owning tab, and to a tab that takes
  // the phone over later; the same screen twice is sent once.
  void publish(std::string screen);

  // The phone's program has ended (true), with what it left to say, or
  // starts again (false): every tab is told; while it has ended, keys are
  // dropped and a tab may ask for a new start ({"type":"start"}), which the
  // caller takes here.
  void setEnded(bool ended, const std::string& note = {});
  bool takeStartRequest();

  // Open connections, and accepts that failed (tests).
  int connectionCount() const;
  int acceptFailures() const;

  struct State;  // shared with the connections, which outlive no server

 private:
  std::shared_ptr<State> state_;
};

// A fresh secret of 128 random bits as 32 hex digits; empty when the
// system has no randomness to give.
std::string randomToken();
// A token given to the program: 16 to 256 characters of [A-Za-z0-9_-].
bool validToken(const std::string& token);

// The key a message from the page names: {"type":"key","key":"Up"} or
// {"type":"key","char":"a"}; false for anything else.
bool parseKeyMessage(const std::string& message, platform::KeyEvent* key);

}  // namespace web
