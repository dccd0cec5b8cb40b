// The web front-end's server: the page's own files over HTTP and one phone
// over a WebSocket, for a browser on the same computer.
//
// Everything runs on the io_context the caller drives; the program drives
// it on its one user-interface thread, from the phone's input source, so no
// other thread ever comes near a window. The server only queues the keys the
// owning tab sends and sends the screens it is given.
//
// Every request needs the secret token, in the query (?token=T) or in the
// cookie the page's first answer sets; without it: 403. Only the page's
// files and the WebSocket exist; anything else: 404. Malformed or oversized
// requests get their error and the connection closes; the server goes on.
#pragma once

#include <cstdint>
#include <deque>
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

  // Open connections of each kind (tests).
  int connectionCount() const;

  struct State;  // shared with the connections, which outlive no server

 private:
  std::shared_ptr<State> state_;
};

// A fresh secret of 128 random bits as 32 hex digits; empty when the
// system has no randomness to give.
std::string randomToken();
// A token given on the command line: 16 to 256 characters of [A-Za-z0-9_-].
bool validToken(const std::string& token);

// The key a message from the page names: {"type":"key","key":"Up"} or
// {"type":"key","char":"a"}; false for anything else.
bool parseKeyMessage(const std::string& message, platform::KeyEvent* key);

}  // namespace web
