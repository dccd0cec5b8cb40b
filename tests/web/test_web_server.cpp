// The web front-end's server under hostile and ordinary requests, on
// 127.0.0.1 only: every request is answered or dropped within seconds, and
// the server goes on serving after each. Pages elsewhere in the same
// browser (another port, another host name) and idle connections of other
// programs must not reach or lock out the phone.
#include "frontends/web/server.h"
#include "frontends/web/web.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

const std::string token = "0123456789abcdef0123456789abcdef";
const std::string css = "body { color: #111; }\n";
const std::string busy = R"({"text":"The phone is in use in another tab","type":"busy"})";

// A socket connected to 127.0.0.1:port (or -1), reads bounded to 5 seconds.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse before the end
    sent += static_cast<std::size_t>(n);
  }
}

// What arrives until the server closes the connection (at most 5 seconds).
std::string readToEnd(int fd) {
  std::string reply;
  char buffer[4096];
  for (int reads = 0; reads < 1000; ++reads) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  return reply;
}

// True when the server closed the connection within `seconds`.
bool closedByServer(int fd, int seconds) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, seconds * 1000) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

bool stillOpen(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::string request(const std::string& line, const std::string& host, const std::string& extra = "") {
  return line + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + extra + "\r\n";
}

// A WebSocket upgrade of /ws (with a query), as a script sends it.
std::string upgrade(const std::string& query, const std::string& host, const std::string& extra = "") {
  return "GET /ws" + query + " HTTP/1.1\r\nHost: " + host +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n" +
         extra + "\r\n";
}

// The status code at the start of a reply (0: none).
int statusOf(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

// A WebSocket client on the test's thread, with a time bound on each read.
// It names the token in the query, in its first message, or not at all.
struct Tab {
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  Tab(std::uint16_t port, const std::string& target, const std::string& headers = "") {
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      std::string_view rest = headers;
      while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        const auto colon = line.find(": ");
        request.insert(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      }
    }));
    beast::get_lowest_layer(ws).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws.handshake("127.0.0.1:" + std::to_string(port), target);
  }
  static std::unique_ptr<Tab> hello(std::uint16_t port, const std::string& secret = token,
                                    const std::string& headers = "") {
    auto tab = std::make_unique<Tab>(port, "/ws", headers);
    tab->write(nlohmann::json{{"type", "hello"}, {"token", secret}}.dump());
    return tab;
  }
  // The next message, "error: ..." when the socket closed, or "timeout"
  // when nothing came within 5 seconds (the stream's expiry bounds
  // asynchronous reads only).
  std::string read() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    ws.async_read(buffer, [&](beast::error_code got, std::size_t) { ec = got; });
    io.restart();
    io.run();
    if (ec == beast::error::timeout) return "timeout";
    return ec ? "error: " + ec.message() : beast::buffers_to_string(buffer.data());
  }
  void write(const std::string& text) {
    ws.text(true);
    ws.write(net::buffer(text));
  }
  // A write the server may cut short.
  void tryWrite(const std::string& text) {
    ws.text(true);
    beast::error_code ignored;
    ws.write(net::buffer(text), ignored);
  }
  void key(const std::string& name) { write(R"({"type":"key","key":")" + name + "\"}"); }
};

// A server on its own io_context thread; the test talks to it over
// sockets, and reads its key queue on that thread.
class ServerTest : public ::testing::Test {
 protected:
  virtual void adjust(web::ServerConfig&) {}

  void SetUp() override {
    web::ServerConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    config.token = token;
    config.files = {{"/", "text/html; charset=utf-8", "<p>page</p>"},
                    {"/tessra.js", "text/javascript; charset=utf-8", "// script"},
                    {"/tessra.css", "text/css; charset=utf-8", css}};
    config.report = [this](const std::string& text) { reports_.push_back(text); };
    adjust(config);
    std::string error;
    ASSERT_TRUE(server_.start(config, &error)) << error;
    port_ = server_.port();
    host_ = "127.0.0.1:" + std::to_string(port_);
    work_.emplace(net::make_work_guard(io_));
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    work_.reset();
    net::post(io_, [this] { io_.stop(); });
    thread_.join();
  }

  // Sends raw bytes and returns what came back until the server closed the
  // connection or 5 seconds passed.
  std::string exchange(const std::string& bytes) {
    const int fd = connectTo(port_);
    if (fd < 0) return "connect failed";
    sendAll(fd, bytes);
    ::shutdown(fd, SHUT_WR);  // all said: the server sees the end
    std::string reply = readToEnd(fd);
    ::close(fd);
    return reply;
  }
  int status(const std::string& bytes) { return statusOf(exchange(bytes)); }
  std::string get(const std::string& target, const std::string& extra = "") {
    return request("GET " + target, host_, extra);
  }

  // Runs f on the server's thread and returns its result.
  template <typename F>
  auto onServer(F f) {
    std::promise<decltype(f())> result;
    net::post(io_, [&] { result.set_value(f()); });
    return result.get_future().get();
  }
  std::deque<platform::KeyEvent> takeKeys() { return onServer([this] { return std::exchange(server_.keys(), {}); }); }
  std::size_t queuedKeys() { return onServer([this] { return server_.keys().size(); }); }
  // The keys queued once `count` have arrived (at most 5 seconds), and
  // whatever else arrived by a moment later.
  std::deque<platform::KeyEvent> waitForKeys(std::size_t count) {
    std::deque<platform::KeyEvent> keys;
    for (int round = 0; round < 500 && keys.size() < count; ++round) {
      for (auto& k : takeKeys()) keys.push_back(k);
      if (keys.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& k : takeKeys()) keys.push_back(k);
    return keys;
  }
  // A screen published, a tab that owns the phone and one that finds it in
  // use.
  std::pair<std::unique_ptr<Tab>, std::unique_ptr<Tab>> ownerAndOther() {
    publish(R"({"type":"screen","n":1})");
    auto owner = Tab::hello(port_);
    EXPECT_EQ(owner->read(), R"({"type":"owner"})");
    EXPECT_EQ(owner->read(), R"({"type":"screen","n":1})");
    auto other = Tab::hello(port_);
    EXPECT_EQ(other->read(), busy);
    return {std::move(owner), std::move(other)};
  }
  // Exactly one key arrives, and it is this one.
  void expectOneKey(platform::Key expected, char16_t ch = 0) {
    const auto keys = waitForKeys(1);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, expected);
    EXPECT_EQ(keys[0].ch, ch);
  }
  void publish(const std::string& screen) {
    onServer([&] {
      server_.publish(screen);
      return true;
    });
  }

  net::io_context io_;
  web::Server server_{io_};
  std::uint16_t port_ = 0;
  std::string host_;
  std::vector<std::string> reports_;  // written on the server's thread
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::thread thread_;
};

TEST_F(ServerTest, PageFilesAndNothingElseAreServedAndMalformedRequestsRefused) {
  struct Case {
    std::string request;
    int expected;  // 0: the connection is dropped without an answer
  };
  const std::string t = "token=" + token;
  const Case cases[] = {
      // The page's files hold no secret: with or without the token.
      {get("/?" + t), 200},
      {get("/"), 200},
      {get("/tessra.js"), 200},
      {get("/tessra.js?x=1&" + t), 200},
      {request("HEAD /", host_), 200},
      // Unknown paths and every spelling of a way out of the page's files.
      {get("/nothing"), 404},
      {get("/../etc/passwd"), 404},
      {get("/%2e%2e/%2e%2e/etc/passwd"), 404},
      {get("/..%2ftessra.js"), 404},
      {get("/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd?" + t), 404},
      {get("/tessra.js/"), 404},
      {get("//tessra.js"), 404},
      {get("/index.html/../tessra.js"), 404},
      {get("/ws"), 400},  // the socket's path without an upgrade
      // Not a path at all, or another method.
      {get("..%2f..%2fetc%2fpasswd"), 400},
      {get("http://127.0.0.1/"), 400},
      {request("POST /", host_, "Content-Length: 0\r\n"), 405},
      {request("DELETE /", host_), 405},
      // Malformed HTTP.
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/9.9.9\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: " + host_ + "\r\nNo colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 5\r\n\r\nhello", 400},  // a body on a GET
      {"GET / HTTP/1.1\r\nHost: " + host_ + "\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n", 400},
      // A header far beyond the bound.
      {get("/", "X-Huge: " + std::string(100000, 'a') + "\r\n"), 431},
      {get("/", std::string(2000, 'X') + ": 1\r\n" + "Y: " + std::string(8000, 'b') + "\r\n"), 431},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status(c.request), c.expected) << c.request.substr(0, 120);
    // And the server is still there for the next one.
    ASSERT_EQ(status(get("/")), 200) << "after " << c.request.substr(0, 120);
  }
}

// A token named in the address or the upgrade must be this one: wrong or
// empty is refused, never taken as no token.
TEST_F(ServerTest, AWrongOrEmptyTokenInTheAddressIsRefused) {
  for (const std::string path : {"/", "/tessra.js", "/nothing"}) {
    for (const std::string& query : std::vector<std::string>{"token=", "token=wrong", "token=" + token.substr(0, 31) + "0",
                                    "token=" + token.substr(0, 16), "token=" + token + "0", "token",
                                    "token=" + token + "&token=wrong", "token=wrong&token=" + token})
      EXPECT_EQ(status(get(path + "?" + query)), 403) << path << "?" << query;
  }
  const std::string refused = exchange(get("/?token=wrong"));
  EXPECT_NE(refused.find("Content-Type: text/html"), std::string::npos);
  EXPECT_NE(refused.find("Open the whole address Tessra printed"), std::string::npos);
  for (const std::string& query : std::vector<std::string>{"token=", "token=wrong", "token=" + token.substr(1)})
    EXPECT_EQ(status(upgrade("?" + query, host_)), 403) << query;
  EXPECT_EQ(status(upgrade("?token=" + token, host_)), 101);
}

TEST_F(ServerTest, TheSocketWantsTheTokenInItsFirstMessage) {
  struct Case {
    std::string first;
    bool admitted;
  };
  const Case cases[] = {
      {nlohmann::json{{"type", "hello"}, {"token", token}}.dump(), true},
      {nlohmann::json{{"type", "hello"}, {"token", "wrong"}}.dump(), false},
      {nlohmann::json{{"type", "hello"}, {"token", ""}}.dump(), false},
      {nlohmann::json{{"type", "hello"}, {"token", token + "0"}}.dump(), false},
      {nlohmann::json{{"type", "hello"}, {"token", 5}}.dump(), false},
      {R"({"type":"hello"})", false},
      {nlohmann::json{{"type", "takeover"}, {"token", token}}.dump(), false},
      {R"({"type":"key","key":"Up"})", false},
      {R"({"type":"takeover"})", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    Tab tab(port_, "/ws");
    tab.write(c.first);
    if (c.admitted) {
      EXPECT_EQ(tab.read(), R"({"type":"owner"})") << c.first;
      continue;
    }
    EXPECT_EQ(tab.read(), R"({"type":"refused"})") << c.first;
    EXPECT_EQ(tab.read().rfind("error", 0), 0u) << c.first;  // and closed
    // Nothing it sends afterwards counts.
    tab.tryWrite(R"({"type":"key","key":"Up"})");
  }
  EXPECT_TRUE(takeKeys().empty());
}

// Pages of other sites reach 127.0.0.1 too, and DNS rebinding gives them
// a host name of their own for it.
TEST_F(ServerTest, OnlyThisComputersNamesAreServed) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;  // "-": no Host line
    int expected;
  };
  const Case cases[] = {
      {"127.0.0.1", 200},
      {"127.0.0.1:" + port, 200},
      {"localhost", 200},
      {"localhost:" + port, 200},
      {"LocalHost:8080", 200},  // a forwarded port
      {"[::1]", 200},
      {"[::1]:" + port, 200},
      {"evil.example", 403},
      {"evil.example:" + port, 403},
      {"localhost.evil.example:" + port, 403},
      {"localhost.", 403},
      {"127.0.0.2:" + port, 403},
      {"127.1:" + port, 403},
      {"0.0.0.0:" + port, 403},
      {"192.168.1.5:" + port, 403},
      {"[::ffff:127.0.0.1]:" + port, 403},
      {"[::1", 403},
      {"::1", 403},
      {"127.0.0.1:99999", 403},
      {"127.0.0.1:", 403},
      {"127.0.0.1:80x", 403},
      {"user@127.0.0.1", 403},
      {"", 400},
      {"-", 400},
  };
  for (const auto& c : cases) {
    const std::string bytes = c.host == "-" ? "GET / HTTP/1.1\r\nConnection: close\r\n\r\n" : request("GET /", c.host);
    EXPECT_EQ(status(bytes), c.expected) << "Host: " << c.host;
  }
  EXPECT_EQ(status("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n"), 400);
  EXPECT_EQ(status("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"), 400);
  EXPECT_EQ(status("GET / HTTP/1.0\r\n\r\n"), 400);
  // The socket likewise, with the right token.
  EXPECT_EQ(status(upgrade("?token=" + token, "evil.example:" + port)), 403);
}

class ServerOnAnotherAddress : public ServerTest {
 protected:
  void adjust(web::ServerConfig& config) override { config.address = "127.0.0.2"; }
};

TEST_F(ServerOnAnotherAddress, TheAddressServedOnIsOneOfTheNames) {
  const std::string port = std::to_string(port_);
  auto statusAt = [&](const std::string& host) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      sendAll(fd, request("GET /", host));
      reply = readToEnd(fd);
    }
    ::close(fd);
    return statusOf(reply);
  };
  EXPECT_EQ(statusAt("127.0.0.2:" + port), 200);
  EXPECT_EQ(statusAt("localhost:" + port), 200);
  EXPECT_EQ(statusAt("127.0.0.3:" + port), 403);
  EXPECT_EQ(statusAt("evil.example:" + port), 403);
}

TEST_F(ServerTest, AnOriginMustBeThePagesOwn) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"http://" + host_, true},
      {"http://127.0.0.1:8000", false},  // a page served from another port
      {"http://localhost:" + port, false},
      {"http://127.0.0.1", false},
      {"https://" + host_, false},
      {"http://" + host_ + "/", false},
      {"http://evil.example:" + port, false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string origin = "Origin: " + c.origin + "\r\n";
    EXPECT_EQ(status(upgrade("", host_, origin)), c.allowed ? 101 : 403) << c.origin;
    EXPECT_EQ(status(upgrade("?token=" + token, host_, origin)), c.allowed ? 101 : 403) << c.origin;
    EXPECT_EQ(status(get("/", origin)), c.allowed ? 200 : 403) << c.origin;
  }
  EXPECT_EQ(status(get("/", "Origin: http://" + host_ + "\r\nOrigin: http://" + host_ + "\r\n")), 403);
  EXPECT_EQ(status(upgrade("", host_)), 101);  // scripts send none
}

// Cookies are shared by every port of 127.0.0.1: one set for this server
// reaches the server of any other page, and any other page can set one.
TEST_F(ServerTest, CookiesNeitherOpenThePhoneNorLockItsTabOut) {
  const std::string cookie = "tessra-" + std::to_string(port_);
  // No answer sets a cookie.
  for (const std::string& target : std::vector<std::string>{"/?token=" + token, "/", "/tessra.js"})
    EXPECT_EQ(exchange(get(target)).find("Set-Cookie"), std::string::npos) << target;

  // The real token in a cookie, from another port's page: refused at the
  // upgrade; from a script without an Origin: a socket that never gets in.
  EXPECT_THROW(Tab(port_, "/ws", "Cookie: " + cookie + "=" + token + "\r\nOrigin: http://127.0.0.1:8000"),
               boost::system::system_error);
  {
    Tab sneaky(port_, "/ws", "Cookie: " + cookie + "=" + token);
    sneaky.write(R"({"type":"takeover"})");
    EXPECT_EQ(sneaky.read(), R"({"type":"refused"})");
  }

  // Planted cookies of every likely name do not stand in the way.
  const std::string planted = "Cookie: " + cookie + "=planted; tessra=x; token=" + std::string(40, 'a') + "; " +
                              cookie + "=";
  EXPECT_EQ(status(get("/", planted + "\r\n")), 200);
  auto tab = Tab::hello(port_, token, planted);
  EXPECT_EQ(tab->read(), R"({"type":"owner"})");
  tab->key("Down");
  expectOneKey(platform::Key::Down);
}

TEST_F(ServerTest, OneTabOwnsThePhoneUntilAnotherTakesItOver) {
  auto [first, second] = ownerAndOther();

  // Keys of the tab that does not own the phone are not taken.
  first->key("Up");
  second->key("Down");
  first->write(R"({"type":"key","char":"a"})");
  auto keys = waitForKeys(2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, platform::Key::Up);
  EXPECT_EQ(keys[1].key, platform::Key::Char);
  EXPECT_EQ(keys[1].ch, u'a');

  second->write(R"({"type":"takeover"})");
  EXPECT_EQ(second->read(), R"({"type":"owner"})");
  EXPECT_EQ(second->read(), R"({"type":"screen","n":1})");
  EXPECT_EQ(first->read(), R"({"type":"taken"})");
  first->key("Up");
  second->key("SoftLeft");
  publish(R"({"type":"screen","n":3})");
  EXPECT_EQ(second->read(), R"({"type":"screen","n":3})");
  expectOneKey(platform::Key::SoftLeft);
}

// The keys a tab queued while the program was busy are its own: another tab
// that takes over does not press them.
TEST_F(ServerTest, ATakeoverDropsTheKeysThePreviousTabQueued) {
  auto first = Tab::hello(port_);
  EXPECT_EQ(first->read(), R"({"type":"owner"})");
  for (const char* key : {"Down", "Down", "7"}) first->key(key);
  for (int round = 0; round < 500 && queuedKeys() < 3; ++round) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(queuedKeys(), 3u);
  auto second = Tab::hello(port_);
  EXPECT_EQ(second->read(), busy);
  second->write(R"({"type":"takeover"})");
  EXPECT_EQ(second->read(), R"({"type":"owner"})");
  second->key("SoftLeft");
  expectOneKey(platform::Key::SoftLeft);
}

// A HEAD answer that carried the body would be read as the start of the
// next answer on the same connection.
TEST_F(ServerTest, HeadAnswersCarryNoBodyOnAKeptAliveConnection) {
  const int fd = connectTo(port_);
  ASSERT_GE(fd, 0);
  sendAll(fd, "HEAD / HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n" + request("GET /tessra.css", host_));
  const std::string reply = readToEnd(fd);
  ::close(fd);
  // Exactly two answers: a header without a body, then the style sheet.
  const auto firstEnd = reply.find("\r\n\r\n");
  ASSERT_NE(firstEnd, std::string::npos) << reply;
  const std::string head = reply.substr(0, firstEnd);
  EXPECT_EQ(statusOf(head), 200);
  EXPECT_NE(head.find("Content-Length: 11"), std::string::npos) << head;  // "<p>page</p>"
  const std::string rest = reply.substr(firstEnd + 4);
  EXPECT_EQ(statusOf(rest), 200) << rest.substr(0, 200);
  const auto secondEnd = rest.find("\r\n\r\n");
  ASSERT_NE(secondEnd, std::string::npos);
  EXPECT_NE(rest.substr(0, secondEnd).find("Content-Length: " + std::to_string(css.size())), std::string::npos);
  EXPECT_EQ(rest.substr(secondEnd + 4), css);
}

TEST_F(ServerTest, MalformedMessagesAreDroppedAndOversizedOnesEndOnlyTheirTab) {
  auto tab = Tab::hello(port_);
  EXPECT_EQ(tab->read(), R"({"type":"owner"})");
  for (const char* message : {"", "not json", "[1,2]", R"({"type":"key"})", R"({"type":"key","key":"Reboot"})",
                              R"({"type":"key","key":7})", R"({"type":"key","char":"ab"})",
                              R"({"type":"key","char":"\u0007"})", R"({"type":"key","char":"\ud800"})",
                              R"({"type":"key","char":null})", R"({"type":"takeover","x":)", R"({"type":"hello"})"})
    tab->write(message);
  tab->key("#");
  expectOneKey(platform::Key::Char, u'#');

  tab->tryWrite(std::string(100000, 'x'));
  EXPECT_EQ(tab->read().rfind("error", 0), 0u);
  auto next = Tab::hello(port_);
  EXPECT_EQ(next->read(), R"({"type":"owner"})");  // the oversized tab is gone, the phone free again
}

TEST_F(ServerTest, WhenTheProgramEndsTabsAreToldAndOneMayStartItAgain) {
  auto [owner, other] = ownerAndOther();

  // What the program said as it ended goes with the news.
  onServer([this] {
    server_.setEnded(true, "Another Tessra took over");
    return true;
  });
  const std::string ended = R"({"note":"Another Tessra took over","text":"Tessra has ended","type":"ended"})";
  EXPECT_EQ(owner->read(), ended);
  EXPECT_EQ(other->read(), ended);
  auto late = Tab::hello(port_);
  EXPECT_EQ(late->read(), ended);
  // Keys while nothing runs are dropped; a takeover means nothing.
  owner->key("Up");
  late->write(R"({"type":"takeover"})");
  EXPECT_FALSE(onServer([this] { return server_.takeStartRequest(); }));
  // The tab that starts the program again owns it.
  other->write(R"({"type":"start"})");
  bool started = false;
  for (int round = 0; round < 500 && !started; ++round) {
    started = onServer([this] { return server_.takeStartRequest(); });
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(takeKeys().empty());
  onServer([this] {
    server_.setEnded(false);
    return true;
  });
  publish(R"({"type":"screen","n":2})");
  EXPECT_EQ(other->read(), R"({"type":"started"})");
  EXPECT_EQ(other->read(), R"({"type":"owner"})");
  EXPECT_EQ(other->read(), R"({"type":"screen","n":2})");
  EXPECT_EQ(owner->read(), R"({"type":"started"})");
  EXPECT_EQ(owner->read(), busy);
  other->key("Action");
  expectOneKey(platform::Key::Action);
}

// Slots small enough to fill in a test: 4 pending, 8 in all.
class ServerSlots : public ServerTest {
 protected:
  void adjust(web::ServerConfig& config) override {
    config.pendingLimit = 4;
    config.connectionLimit = 8;
    config.firstRequestDeadline = std::chrono::seconds(60);
  }
};

TEST_F(ServerSlots, IdleConnectionsMakeRoomForNewcomersAndNeverForTabs) {
  // Pending connections beyond the cap: each newcomer closes the oldest.
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(connectTo(port_));
  EXPECT_TRUE(closedByServer(idle[0], 5));
  EXPECT_TRUE(closedByServer(idle[1], 5));
  for (int i = 2; i < 6; ++i) EXPECT_TRUE(stillOpen(idle[i])) << i;
  EXPECT_EQ(status(get("/")), 200);  // a newcomer is served
  for (int fd : idle) ::close(fd);

  // Two tabs and six connections that made a request and stay open.
  auto first = Tab::hello(port_);
  EXPECT_EQ(first->read(), R"({"type":"owner"})");
  auto second = Tab::hello(port_);
  EXPECT_EQ(second->read(), busy);
  for (int round = 0; round < 500 && onServer([this] { return server_.connectionCount(); }) > 2; ++round)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(onServer([this] { return server_.connectionCount(); }), 2);
  std::vector<int> kept;
  for (int i = 0; i < 6; ++i) {
    kept.push_back(connectTo(port_));
    sendAll(kept.back(), "GET /tessra.js HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    char buffer[4096];
    EXPECT_GT(::recv(kept.back(), buffer, sizeof buffer, 0), 0);
  }
  // Full: a newcomer takes the oldest non-tab slot, and is served.
  EXPECT_EQ(status(get("/")), 200);
  EXPECT_TRUE(closedByServer(kept[0], 5));
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(stillOpen(kept[i])) << i;
  for (int fd : kept) ::close(fd);
  // The tabs are still there.
  first->key("Up");
  expectOneKey(platform::Key::Up);
  second->write(R"({"type":"takeover"})");
  EXPECT_EQ(second->read(), R"({"type":"owner"})");
}

class ServerDeadlines : public ServerTest {
 protected:
  void adjust(web::ServerConfig& config) override { config.firstRequestDeadline = std::chrono::milliseconds(300); }
};

TEST_F(ServerDeadlines, AConnectionThatSaysNothingIsClosedAfterItsDeadline) {
  const int silent = connectTo(port_);
  EXPECT_TRUE(closedByServer(silent, 10));
  ::close(silent);
  // A socket that never names the token likewise; one that does stays.
  Tab mute(port_, "/ws");
  auto tab = Tab::hello(port_);
  EXPECT_EQ(tab->read(), R"({"type":"owner"})");
  EXPECT_EQ(mute.read().rfind("error", 0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  tab->key("Up");
  expectOneKey(platform::Key::Up);
}

class ServerOutOfDescriptors : public ServerTest {
 protected:
  void adjust(web::ServerConfig& config) override { config.acceptRetry = std::chrono::milliseconds(200); }
};

// The sanitizers need descriptors of their own at any moment (a pipe to
// see whether memory can be read); with none left they report faults that
// are not there. So these tests run in the plain build only.
#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Every descriptor of the process in use, but for a socket made first for a
// client, until release() or the end of its life.
struct DescriptorsUsedUp {
  rlimit saved{};
  int client = -1;
  bool tight = false;
  DescriptorsUsedUp() {
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return;
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int probe = ::open("/dev/null", O_RDONLY);
    if (client < 0 || probe < 0) return;
    ::close(probe);  // every descriptor below `probe` is in use
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(probe);
    tight = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  ~DescriptorsUsedUp() {
    release();
    if (client >= 0) ::close(client);
  }
  void release() {
    if (tight) ::setrlimit(RLIMIT_NOFILE, &saved);
    tight = false;
  }
  // Connects the client (no descriptor needed), reads bounded to 5 seconds.
  bool connect(std::uint16_t port) const {
    timeval timeout{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
};

// With every descriptor in use, accept fails until one is free: the server
// says so once and tries again now and then, instead of spinning.
TEST_F(ServerOutOfDescriptors, AFailingAcceptIsReportedOnceAndRetriedAfterAPause) {
  if (sanitized) GTEST_SKIP() << "the sanitizers need descriptors";
  DescriptorsUsedUp used;
  ASSERT_TRUE(used.tight);
  const bool connected = used.connect(port_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const int failures = onServer([this] { return server_.acceptFailures(); });
  used.release();
  ASSERT_TRUE(connected);
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 10);  // a spinning loop fails tens of thousands of times a second
  // Once descriptors are free again, the waiting connection is served.
  sendAll(used.client, get("/"));
  EXPECT_EQ(statusOf(readToEnd(used.client)), 200);
  const auto reports = onServer([this] { return reports_; });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("cannot accept connections"), std::string::npos) << reports[0];
}

// Descriptors used up by idle connections: the oldest of them gives its
// descriptor to a newcomer at once.
TEST_F(ServerOutOfDescriptors, TheOldestPendingConnectionMakesRoomForANewcomer) {
  if (sanitized) GTEST_SKIP() << "the sanitizers need descriptors";
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(connectTo(port_));
  for (int round = 0; round < 500 && onServer([this] { return server_.connectionCount(); }) < 3; ++round)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  DescriptorsUsedUp used;
  ASSERT_TRUE(used.tight);
  const bool connected = used.connect(port_);
  if (connected) sendAll(used.client, get("/"));
  const int answer = connected ? statusOf(readToEnd(used.client)) : -1;
  const bool oldestClosed = closedByServer(idle[0], 5);
  used.release();
  EXPECT_EQ(answer, 200);
  EXPECT_TRUE(oldestClosed);
  EXPECT_TRUE(stillOpen(idle[2]));
  for (int fd : idle) ::close(fd);
}

TEST(WebKeys, MessagesNameTheDriversKeys) {
  struct Case {
    const char* message;
    platform::Key key;
    char16_t ch;
    char16_t low;
  };
  const Case cases[] = {
      {R"({"type":"key","key":"SoftLeft"})", platform::Key::SoftLeft, 0, 0},
      {R"({"type":"key","key":"SoftRight"})", platform::Key::SoftRight, 0, 0},
      {R"({"type":"key","key":"Back"})", platform::Key::Back, 0, 0},
      {R"({"type":"key","key":"Action"})", platform::Key::Action, 0, 0},
      {R"({"type":"key","key":"Escape"})", platform::Key::Escape, 0, 0},
      {R"({"type":"key","key":"0"})", platform::Key::Char, u'0', 0},
      {R"({"type":"key","key":"*"})", platform::Key::Char, u'*', 0},
      {R"({"type":"key","char":"é"})", platform::Key::Char, u'é', 0},
      {R"({"type":"key","char":"😀"})", platform::Key::Char, 0xD83D, 0xDE00},
  };
  for (const auto& c : cases) {
    platform::KeyEvent key;
    ASSERT_TRUE(web::parseKeyMessage(c.message, &key)) << c.message;
    EXPECT_EQ(key.key, c.key) << c.message;
    EXPECT_EQ(key.ch, c.ch) << c.message;
    EXPECT_EQ(key.low, c.low) << c.message;
  }
  platform::KeyEvent key;
  for (const char* bad : {R"({"type":"key","key":"10"})", R"({"type":"key","char":""})", R"({"type":"keys","key":"Up"})",
                          R"({"type":"key","key":"None"})", R"({"type":"key","char":"\u0000"})"})
    EXPECT_FALSE(web::parseKeyMessage(bad, &key)) << bad;
}

TEST(WebTokens, FreshTokensAre128RandomBitsAndGivenOnesAreChecked) {
  const std::string a = web::randomToken(), b = web::randomToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(web::validToken(a));
  EXPECT_FALSE(web::validToken("short"));
  EXPECT_FALSE(web::validToken(std::string(257, 'a')));
  EXPECT_FALSE(web::validToken("0123456789abcdef;Path=/x"));
}

}  // namespace

namespace {

TEST(WebPicture, TheJsonCarriesColoursAsStoredTheMarkedTextAndTheSoftKeys) {
  platform::Picture picture;
  picture.width = 240;
  picture.height = 320;
  picture.rects = {{7, 27, 93, 14, RGB(0xD9, 0xEA, 0xD3)}};
  picture.texts = {{12, 22, 24, 22, u"Näme", RGB(0x12, 0x34, 0x56), 13, true}};
  picture.boxes = {{0, 44, 6, 22, u'\u250C', 0}};
  picture.inverted = {{0, 0, 240, 22, 0}};
  picture.icons = {{12, 66, 18, 22, '?'}};
  picture.screen.columns = 2;
  picture.screen.rows = 3;
  picture.screen.cells = {platform::Cell{u'T'}, platform::Cell{u'i'}, platform::Cell{u'a'}, platform::Cell{u'\u00E9'},
                          platform::Cell{u'O'}, platform::Cell{u'k'}};
  picture.screen.cells[3].inverse = true;
  picture.screen.softLeft = u"Ok";
  picture.screen.softRight = u"Menü";
  picture.screen.textEntry = true;
  const auto json = nlohmann::json::parse(web::pictureJson(picture));
  EXPECT_EQ(json["type"], "screen");
  EXPECT_EQ(json["width"], 240);
  EXPECT_EQ(json["height"], 320);
  EXPECT_EQ(json["rects"], nlohmann::json::parse(R"([[7,27,93,14,"#d9ead3"]])"));
  EXPECT_EQ(json["texts"], nlohmann::json::parse(R"([[12,22,24,22,"Näme","#123456",13,true]])"));
  EXPECT_EQ(json["boxes"], nlohmann::json::parse(R"([[0,44,6,22,9484,"#000000"]])"));
  EXPECT_EQ(json["inverted"], nlohmann::json::parse(R"([[0,0,240,22]])"));
  EXPECT_EQ(json["icons"], nlohmann::json::parse(R"([[12,66,18,22,"?"]])"));
  EXPECT_EQ(json["text"], picture.screen.markedText());
  EXPECT_EQ(json["text"], " Ti\n>aé\n Ok\n");
  EXPECT_EQ(json["softLeft"], "Ok");
  EXPECT_EQ(json["softRight"], "Menü");
  EXPECT_EQ(json["textEntry"], true);
}

// The wait cursor's place goes to the page only while it shows.
TEST(WebPicture, TheWaitCursorsPlaceIsSentWhileItShows) {
  platform::Picture picture;
  EXPECT_FALSE(nlohmann::json::parse(web::pictureJson(picture)).contains("wait"));
  picture.wait = {78, 132, 90, 66, 0};
  EXPECT_EQ(nlohmann::json::parse(web::pictureJson(picture))["wait"], nlohmann::json::parse("[78,132,90,66]"));
}

}  // namespace
