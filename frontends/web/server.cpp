#include "frontends/web/server.h"

#include <sys/random.h>

#include <utility>  // before Boost.Asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/text.h"

namespace web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Bounds on what a browser on this computer needs, so that a hostile client
// cannot make the server hold much.
constexpr std::size_t headerLimit = 8 * 1024;
constexpr std::size_t messageLimit = 4 * 1024;
constexpr std::size_t keyQueueLimit = 1000;
constexpr std::size_t sendQueueLimit = 64;
constexpr int connectionLimit = 64;
constexpr auto requestTimeout = std::chrono::seconds(15);

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The value of name in "a=1&b=2" (no decoding: tokens need none).
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> cookieValue(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    const auto semi = cookies.find(';');
    std::string_view pair = cookies.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    cookies.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

}  // namespace

class Connection {
 public:
  virtual ~Connection() = default;
  virtual void close() = 0;
};

class PhoneSocket;

struct Server::State {
  explicit State(net::io_context& context) : io(context), acceptor(context) {}
  net::io_context& io;
  tcp::acceptor acceptor;
  ServerConfig config;
  std::deque<platform::KeyEvent> keys;
  std::string screen;
  std::weak_ptr<PhoneSocket> owner;
  std::vector<std::weak_ptr<Connection>> connections;
  bool stopped = false;

  std::string cookieName() const { return "tessra-" + std::to_string(acceptor.is_open() ? acceptor.local_endpoint().port() : 0); }
  int live() {
    std::erase_if(connections, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    return static_cast<int>(connections.size());
  }
};

// One tab's connection to the phone.
class PhoneSocket : public Connection, public std::enable_shared_from_this<PhoneSocket> {
 public:
  PhoneSocket(std::shared_ptr<Server::State> state, beast::tcp_stream&& stream)
      : state_(std::move(state)), ws_(std::move(stream)) {}

  void accept(http::request<http::empty_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    // A tab left open without a key for long stays connected: the server
    // pings it when idle, and only a tab that stops answering is dropped.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(messageLimit);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->opened();
    });
  }

  void close() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void send(const std::string& message, bool isScreen) {
    if (isScreen) {
      // A screen not yet on its way is replaced by the newer one.
      const std::size_t first = writing_ ? 1 : 0;
      for (std::size_t i = first; i < out_.size(); ++i)
        if (out_[i].second) {
          out_[i].first = message;
          return;
        }
    }
    if (out_.size() >= sendQueueLimit) {
      close();  // a tab that reads nothing
      return;
    }
    out_.emplace_back(message, isScreen);
    if (!writing_) write();
  }

 private:
  void opened() {
    auto owner = state_->owner.lock();
    if (owner == nullptr) {
      takeOver();
    } else {
      send(nlohmann::json{{"type", "busy"}, {"text", busyText}}.dump(), false);
    }
    read();
  }

  void takeOver() {
    auto previous = state_->owner.lock();
    if (previous.get() == this) return;
    if (previous != nullptr) previous->send(R"({"type":"taken"})", false);
    state_->owner = weak_from_this();
    state_->keys.clear();  // keys from two tabs are never mixed
    send(R"({"type":"owner"})", false);
    if (!state_->screen.empty()) send(state_->screen, true);
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;  // closed, timed out or a message too large: the tab is gone
      const std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->ws_.got_text()) self->handle(message);
      self->read();
    });
  }

  void handle(const std::string& message) {
    if (message == R"({"type":"takeover"})") {
      takeOver();
      return;
    }
    if (state_->owner.lock().get() != this) return;  // not this tab's phone
    platform::KeyEvent key;
    if (parseKeyMessage(message, &key) && state_->keys.size() < keyQueueLimit) state_->keys.push_back(key);
  }

  void write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(out_.front().first), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (!self->out_.empty()) self->out_.pop_front();
      if (ec) return;
      if (!self->out_.empty()) self->write();
    });
  }

  std::shared_ptr<Server::State> state_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<std::string, bool>> out_;
  bool writing_ = false;
};

// One HTTP connection: requests one after the other until it closes, a
// request is refused, or it becomes a phone socket.
class HttpConnection : public Connection, public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(std::shared_ptr<Server::State> state, tcp::socket&& socket)
      : state_(std::move(state)), stream_(std::move(socket)), buffer_(headerLimit * 2) {}

  void start() { read(); }

  void close() override {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(headerLimit);
    parser_->body_limit(0);
    stream_.expires_after(requestTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted) {
      close();
      return;
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      refuse(http::status::request_header_fields_too_large);
      return;
    }
    if (ec) {
      // Anything unparsable (a TLS hello, a bad request line, a body on a GET).
      if (ec.category() == http::make_error_code(http::error::end_of_stream).category())
        refuse(http::status::bad_request);
      else
        close();
      return;
    }
    respond(parser_->release());
  }

  void refuse(http::status status) { send(status, "text/plain; charset=utf-8", std::string(http::obsolete_reason(status)) + "\n", false, false); }

  void respond(http::request<http::empty_body> request) {
    const auto method = request.method();
    if (method != http::verb::get && method != http::verb::head) {
      refuse(http::status::method_not_allowed);
      return;
    }
    const std::string_view target(request.target().data(), request.target().size());
    if (target.empty() || target.front() != '/') {
      refuse(http::status::bad_request);
      return;
    }
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    const std::string& token = state_->config.token;
    const auto fromQuery = queryValue(query, "token");
    const auto cookieHeader = request[http::field::cookie];
    const auto fromCookie =
        cookieValue(std::string_view(cookieHeader.data(), cookieHeader.size()), state_->cookieName());
    const bool queryOk = fromQuery && sameSecret(*fromQuery, token);
    const bool cookieOk = fromCookie && sameSecret(*fromCookie, token);
    if (token.empty() || (!queryOk && !cookieOk)) {
      refuse(http::status::forbidden);
      return;
    }
    if (path == "/ws") {
      if (!websocket::is_upgrade(request)) {
        refuse(http::status::bad_request);
        return;
      }
      stream_.expires_never();
      auto socket = std::make_shared<PhoneSocket>(state_, std::move(stream_));
      state_->connections.push_back(socket);
      socket->accept(std::move(request));
      return;
    }
    for (const PageFile& file : state_->config.files) {
      if (file.path != path) continue;
      send(http::status::ok, file.contentType, method == http::verb::head ? std::string() : file.body,
           request.keep_alive(), queryOk, file.body.size());
      return;
    }
    refuse(http::status::not_found);
  }

  void send(http::status status, const std::string& type, std::string body, bool keepAlive, bool setCookie,
            std::optional<std::size_t> length = std::nullopt) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    response->set("X-Frame-Options", "DENY");
    response->set("Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
                  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    if (setCookie)
      response->set(http::field::set_cookie,
                    state_->cookieName() + "=" + state_->config.token + "; Path=/; HttpOnly; SameSite=Strict");
    response->body() = std::move(body);
    response->prepare_payload();
    if (length) response->content_length(*length);
    response->keep_alive(keepAlive);
    stream_.expires_after(requestTimeout);
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
      if (ec || !response->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        self->close();
        return;
      }
      self->read();
    });
  }

  std::shared_ptr<Server::State> state_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

namespace {

void acceptNext(const std::shared_ptr<Server::State>& state) {
  state->acceptor.async_accept([state](beast::error_code ec, tcp::socket socket) {
    if (state->stopped) return;
    if (!ec) {
      if (state->live() >= connectionLimit) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto connection = std::make_shared<HttpConnection>(state, std::move(socket));
        state->connections.push_back(connection);
        connection->start();
      }
    }
    acceptNext(state);
  });
}

}  // namespace

Server::Server(net::io_context& io) : state_(std::make_shared<State>(io)) {}

Server::~Server() {
  state_->stopped = true;
  beast::error_code ignored;
  state_->acceptor.close(ignored);
  for (auto& weak : state_->connections)
    if (auto connection = weak.lock()) connection->close();
}

bool Server::start(const ServerConfig& config, std::string* error) {
  state_->config = config;
  beast::error_code ec;
  const auto address = net::ip::make_address(config.address, ec);
  if (ec) {
    *error = "not an IP address: " + config.address;
    return false;
  }
  const tcp::endpoint endpoint(address, config.port);
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + config.address + " port " + std::to_string(config.port) + ": " + ec.message();
    return false;
  }
  acceptNext(state_);
  return true;
}

std::uint16_t Server::port() const {
  beast::error_code ec;
  const auto endpoint = state_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

std::deque<platform::KeyEvent>& Server::keys() { return state_->keys; }

void Server::publish(std::string screen) {
  if (screen == state_->screen) return;
  state_->screen = std::move(screen);
  if (auto owner = state_->owner.lock()) owner->send(state_->screen, true);
}

int Server::connectionCount() const { return state_->live(); }

std::string randomToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  for (int attempt = 0; attempt < 16 && got < sizeof bytes; ++attempt) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 0xF];
  }
  return token;
}

bool validToken(const std::string& token) {
  if (token.size() < 16 || token.size() > 256) return false;
  for (char c : token)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

bool parseKeyMessage(const std::string& message, platform::KeyEvent* key) {
  const auto json = nlohmann::json::parse(message, nullptr, false);
  if (!json.is_object()) return false;
  const auto type = json.find("type");
  if (type == json.end() || !type->is_string() || type->get<std::string>() != "key") return false;
  if (const auto name = json.find("key"); name != json.end()) {
    if (!name->is_string()) return false;
    const std::string text = name->get<std::string>();
    const std::optional<platform::KeyEvent> named = platform::keyNamed(text);
    if (named) *key = *named;
    return named.has_value();
  }
  if (const auto ch = json.find("char"); ch != json.end()) {
    if (!ch->is_string()) return false;
    const std::u16string units = platform::fromUtf8(ch->get<std::string>());
    if (units.size() == 1) {
      const char16_t c = units[0];
      if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF ||
          c == 0xFFFD)
        return false;
      *key = platform::KeyEvent{platform::Key::Char, c};
      return true;
    }
    if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
      *key = platform::KeyEvent{platform::Key::Char, units[0], units[1]};
      return true;
    }
  }
  return false;
}

}  // namespace web
