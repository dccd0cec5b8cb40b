// The web front-end's server under hostile and ordinary requests, on
// 127.0.0.1 only: every request is answered or dropped within seconds, and
// the server goes on serving after each.
#include "frontends/web/server.h"
#include "frontends/web/web.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

const std::string token = "0123456789abcdef0123456789abcdef";

// A server on its own io_context thread; the test talks to it over
// sockets, and reads its key queue on that thread.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    web::ServerConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    config.token = token;
    config.files = {{"/", "text/html; charset=utf-8", "<p>page</p>"},
                    {"/tessra.js", "text/javascript; charset=utf-8", "// script"}};
    std::string error;
    ASSERT_TRUE(server_.start(config, &error)) << error;
    port_ = server_.port();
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
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "socket failed";
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may refuse before the end
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);  // all said: the server sees the end
      char buffer[4096];
      for (int reads = 0; reads < 1000; ++reads) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    return reply;
  }

  // The status code of the reply to one request (0: none).
  int status(const std::string& bytes) {
    const std::string reply = exchange(bytes);
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
  }

  static std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
  }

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

  std::deque<platform::KeyEvent> takeKeys() {
    std::promise<std::deque<platform::KeyEvent>> keys;
    net::post(io_, [&] { keys.set_value(std::exchange(server_.keys(), {})); });
    return keys.get_future().get();
  }
  void publish(const std::string& screen) {
    std::promise<void> done;
    net::post(io_, [&] {
      server_.publish(screen);
      done.set_value();
    });
    done.get_future().get();
  }

  net::io_context io_;
  web::Server server_{io_};
  std::uint16_t port_ = 0;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::thread thread_;
};

TEST_F(ServerTest, RequestsAreAnsweredByTokenAndPathAndNothingElseIsServed) {
  struct Case {
    std::string request;
    int expected;  // 0: the connection is dropped without an answer
  };
  const std::string t = "token=" + token;
  const Case cases[] = {
      {get("/?" + t), 200},
      {get("/tessra.js?" + t), 200},
      {get("/tessra.js?x=1&" + t), 200},
      {get("/tessra.js", "Cookie: other=1; tessra-" + std::to_string(port_) + "=" + token + "\r\n"), 200},
      {"HEAD /?" + t + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
      // No token, a wrong one, one for another port's cookie, one too short.
      {get("/"), 403},
      {get("/tessra.js"), 403},
      {get("/?token=" + token.substr(0, 31) + "0"), 403},
      {get("/?token=" + token.substr(0, 16)), 403},
      {get("/?token="), 403},
      {get("/", "Cookie: tessra-1=" + token + "\r\n"), 403},
      {get("/nothing"), 403},  // without the token nothing is told, not even what exists
      // Unknown paths and every spelling of a way out of the page's files.
      {get("/nothing?" + t), 404},
      {get("/../etc/passwd?" + t), 404},
      {get("/%2e%2e/%2e%2e/etc/passwd?" + t), 404},
      {get("/..%2ftessra.js?" + t), 404},
      {get("/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd?" + t), 404},
      {get("/tessra.js/?" + t), 404},
      {get("//tessra.js?" + t), 404},
      {get("/index.html/../tessra.js?" + t), 404},
      {get("/ws?" + t), 400},  // the socket's path without an upgrade
      // Not a path at all, or another method.
      {get("..%2f..%2fetc%2fpasswd?" + t), 400},
      {get("http://127.0.0.1/?" + t), 400},
      {"POST /?" + t + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405},
      {"DELETE /?" + t + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
      // Malformed HTTP.
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/9.9.9\r\n\r\n", 400},
      {"GET /?" + t + " HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"GET /?" + t + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 400},  // a body on a GET
      {"GET /?" + t + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n", 400},
      // A header far beyond the bound.
      {get("/?" + t, "X-Huge: " + std::string(100000, 'a') + "\r\n"), 431},
      {get("/?" + t, std::string(2000, 'X') + ": 1\r\n" + "Y: " + std::string(8000, 'b') + "\r\n"), 431},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status(c.request), c.expected) << c.request.substr(0, 120);
    // And the server is still there for the next one.
    ASSERT_EQ(status(get("/?" + t)), 200) << "after " << c.request.substr(0, 120);
  }
}

TEST_F(ServerTest, BytesThatAreNoHttpAreDroppedAndTheServerGoesOn) {
  // A TLS hello on the plain port, binary noise, nothing at all.
  const char hello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
  const char suites[] = "\x00\x00\x02\x13\x01";
  const std::string tlsHello =
      std::string(hello, sizeof hello - 1) + std::string(32, '\x42') + std::string(suites, sizeof suites - 1);
  const std::string inputs[] = {tlsHello, std::string("\x00\x01\x02\xff\xfe\r\n\r\n", 8), std::string(),
                                std::string(20000, '\n')};
  for (const auto& input : inputs) {
    const std::string reply = exchange(input);
    EXPECT_TRUE(reply.empty() || reply.rfind("HTTP/1.1 400", 0) == 0) << reply.substr(0, 60);
    ASSERT_EQ(status(get("/?token=" + token)), 200);
  }
}

TEST_F(ServerTest, PageAnswersCarryTheCookieAndForbidFraming) {
  const std::string reply = exchange(get("/?token=" + token));
  EXPECT_NE(reply.find("Set-Cookie: tessra-" + std::to_string(port_) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict"),
            std::string::npos);
  EXPECT_NE(reply.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_NE(reply.find("<p>page</p>"), std::string::npos);
}

// A WebSocket client on the test's thread, with a time bound on each read.
struct Tab {
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  explicit Tab(std::uint16_t port, const std::string& query = "?token=" + token) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    beast::get_lowest_layer(ws).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws.handshake("127.0.0.1", "/ws" + query);
  }
  std::string read() {
    beast::flat_buffer buffer;
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    beast::error_code ec;
    ws.read(buffer, ec);
    return ec ? "error: " + ec.message() : beast::buffers_to_string(buffer.data());
  }
  void write(const std::string& text) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    ws.text(true);
    ws.write(net::buffer(text));
  }
  // A write the server may cut short.
  void tryWrite(const std::string& text) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    ws.text(true);
    beast::error_code ignored;
    ws.write(net::buffer(text), ignored);
  }
};

TEST_F(ServerTest, OneTabOwnsThePhoneUntilAnotherTakesItOver) {
  publish(R"({"type":"screen","n":1})");
  Tab first(port_);
  EXPECT_EQ(first.read(), R"({"type":"owner"})");
  EXPECT_EQ(first.read(), R"({"type":"screen","n":1})");
  Tab second(port_);
  EXPECT_EQ(second.read(), R"({"text":"The phone is in use in another tab","type":"busy"})");

  // Keys of the tab that does not own the phone are not taken.
  first.write(R"({"type":"key","key":"Up"})");
  second.write(R"({"type":"key","key":"Down"})");
  first.write(R"({"type":"key","char":"a"})");
  auto keys = waitForKeys(2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, platform::Key::Up);
  EXPECT_EQ(keys[1].key, platform::Key::Char);
  EXPECT_EQ(keys[1].ch, u'a');

  second.write(R"({"type":"takeover"})");
  EXPECT_EQ(second.read(), R"({"type":"owner"})");
  EXPECT_EQ(second.read(), R"({"type":"screen","n":1})");
  EXPECT_EQ(first.read(), R"({"type":"taken"})");
  first.write(R"({"type":"key","key":"Up"})");
  second.write(R"({"type":"key","key":"SoftLeft"})");
  publish(R"({"type":"screen","n":3})");
  EXPECT_EQ(second.read(), R"({"type":"screen","n":3})");
  keys = waitForKeys(1);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, platform::Key::SoftLeft);
}

TEST_F(ServerTest, MalformedMessagesAreDroppedAndOversizedOnesEndOnlyTheirTab) {
  Tab tab(port_);
  EXPECT_EQ(tab.read(), R"({"type":"owner"})");
  for (const char* message : {"", "not json", "[1,2]", R"({"type":"key"})", R"({"type":"key","key":"Reboot"})",
                              R"({"type":"key","key":7})", R"({"type":"key","char":"ab"})",
                              R"({"type":"key","char":"\u0007"})", R"({"type":"key","char":"\ud800"})",
                              R"({"type":"key","char":null})", R"({"type":"takeover","x":)"})
    tab.write(message);
  tab.write(R"({"type":"key","key":"#"})");
  auto keys = waitForKeys(1);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ch, u'#');

  tab.tryWrite(std::string(100000, 'x'));
  EXPECT_EQ(tab.read().rfind("error", 0), 0u);
  Tab next(port_);
  EXPECT_EQ(next.read(), R"({"type":"owner"})");  // the oversized tab is gone, the phone free again
}

TEST_F(ServerTest, TheSocketNeedsTheToken) {
  EXPECT_THROW(Tab(port_, ""), boost::system::system_error);
  EXPECT_THROW(Tab(port_, "?token=wrong"), boost::system::system_error);
  EXPECT_EQ(status(get("/?token=" + token)), 200);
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

TEST(WebPicture, TheJsonCarriesColoursAsStoredAndTheDriversText) {
  platform::Picture picture;
  picture.width = 240;
  picture.height = 320;
  picture.rects = {{7, 27, 93, 14, RGB(0xD9, 0xEA, 0xD3)}};
  picture.texts = {{12, 22, 24, 22, u"Näme", RGB(0x12, 0x34, 0x56), 13, true}};
  picture.boxes = {{0, 44, 6, 22, u'\u250C', 0}};
  picture.inverted = {{0, 0, 240, 22, 0}};
  picture.icons = {{12, 66, 18, 22, '?'}};
  picture.screen.columns = 2;
  picture.screen.rows = 1;
  picture.screen.cells = {platform::Cell{u'a'}, platform::Cell{u'\u00E9'}};
  const auto json = nlohmann::json::parse(web::pictureJson(picture));
  EXPECT_EQ(json["type"], "screen");
  EXPECT_EQ(json["width"], 240);
  EXPECT_EQ(json["height"], 320);
  EXPECT_EQ(json["rects"], nlohmann::json::parse(R"([[7,27,93,14,"#d9ead3"]])"));
  EXPECT_EQ(json["texts"], nlohmann::json::parse(R"([[12,22,24,22,"Näme","#123456",13,true]])"));
  EXPECT_EQ(json["boxes"], nlohmann::json::parse(R"([[0,44,6,22,9484,"#000000"]])"));
  EXPECT_EQ(json["inverted"], nlohmann::json::parse(R"([[0,0,240,22]])"));
  EXPECT_EQ(json["icons"], nlohmann::json::parse(R"([[12,66,18,22,"?"]])"));
  EXPECT_EQ(json["text"], picture.screen.text());
  EXPECT_EQ(json["text"], "aé\n");
}

// The wait cursor's place goes to the page only while it shows.
TEST(WebPicture, TheWaitCursorsPlaceIsSentWhileItShows) {
  platform::Picture picture;
  EXPECT_FALSE(nlohmann::json::parse(web::pictureJson(picture)).contains("wait"));
  picture.wait = {78, 132, 90, 66, 0};
  EXPECT_EQ(nlohmann::json::parse(web::pictureJson(picture))["wait"], nlohmann::json::parse("[78,132,90,66]"));
}

}  // namespace
