/*
 * Serves the phone to a browser on this computer over HTTP and WebSocket, using Boost.Asio and
 * Beast. An accept loop (acceptNext) gives each socket to an HttpConnection, which checks Host,
 * Origin, method and any token, answers the page files from the config, and on /ws hands its
 * stream to a PhoneSocket. Every connection shares one Server::State: the slot list ordered by
 * serial, the owning tab, the queued keys and the last screen. A tab must name the token, in the
 * /ws query or in its first hello message, before it joins; only the owner's key messages reach
 * the queue, and only the owner is sent screens. The program's loop calls publish, keys, setEnded
 * and takeStartRequest to exchange screens, keys and restarts with the tabs.
 */
#include "frontends/web/server.h"

#include <sys/random.h>

#include <utility>  // before Boost.Asio, which uses std::exchange without it

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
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
// The largest WebSocket message read_message_max allows; a longer one fails the read, and the tab
// is then treated as gone.
constexpr std::size_t messageLimit = 4 * 1024;
// Keys past this many waiting in the queue are dropped by handle rather than queued.
constexpr std::size_t keyQueueLimit = 1000;
// A tab with this many messages waiting to go out is closed by send.
constexpr std::size_t sendQueueLimit = 64;

// The answer to an address whose token is wrong: what to do instead.
constexpr const char* refusedPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tessra: wrong address</title></head>\n"
    "<body><h1>This address does not open the phone</h1>\n"
    "<p>Its token is not the one this Tessra made. Open the whole address Tessra printed when it started "
    "(<code>http://127.0.0.1:PORT/?token=&hellip;</code>), or start Tessra again and open the new one.</p>\n"
    "</body></html>\n";

// Takes time that depends only on the length: every byte pair is XORed into diff, so an early
// mismatch does not end the loop. Example: "ab" against "ac" leaves diff = 'b' ^ 'c' = 1, so the
// result is false. Different lengths return false at once.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Folds only ASCII A to Z, so any other byte, including UTF-8 bytes, must match exactly; used for
// "localhost" and for the host part of an Origin.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Every value of name in "a=1&b=2" (no decoding: tokens need none).
std::vector<std::string_view> queryValues(std::string_view query, std::string_view name) {
  // Splits on '&', then at the first '='. A pair with no '=' still counts as the name, with an
  // empty value. Example: "a=1&token=x&token" gives {"x", ""}. The values are views into query, so
  // they last only as long as the request target does.
  std::vector<std::string_view> values;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) values.push_back(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return values;
}

// The names this computer is reached by: its loopback names, and the
// address served on. Serving on every address, any address literal names
// it (a DNS-rebinding page always comes by a host name).
struct HostRules {
  // The two loopback addresses, plus the served address when it parses.
  std::vector<net::ip::address> addresses;
  bool anyAddress = false;

  // Starts again from the two loopback addresses on each call; a listen string that is not an IP
  // address adds nothing more.
  void build(const std::string& listen) {
    addresses = {net::ip::make_address_v4("127.0.0.1"), net::ip::address_v6::loopback()};
    beast::error_code ec;
    const auto served = net::ip::make_address(listen, ec);
    if (ec) return;
    if (served.is_unspecified()) anyAddress = true;
    addresses.push_back(served);
  }

  // "localhost", "127.0.0.1", "[::1]" or the address served on, each with
  // or without ":PORT".
  bool allows(std::string_view host) const {
    // A bracketed name keeps its brackets, so an IPv6 literal is recognised later. Otherwise
    // everything before the first colon is the name, so a bare "::1" leaves an empty name and a
    // port of "::1", which fails the port check.
    std::string_view name = host;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
      const auto close = host.find(']');
      if (close == std::string_view::npos) return false;
      name = host.substr(0, close + 1);
      port = host.substr(close + 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon);
    }
    if (!port.empty()) {
      // The port is ':' followed by one to five digits, which cannot overflow unsigned before the
      // 65535 cap. Example: ":8080" passes; ":" and ":99999" are refused.
      if (port.size() < 2 || port.size() > 6 || port.front() != ':') return false;
      unsigned value = 0;
      for (char c : port.substr(1)) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 65535) return false;
    }
    if (equalNoCase(name, "localhost")) return true;
    beast::error_code ec;
    net::ip::address address;
    // "[::1]" is parsed as "::1"; any other name must be a dotted IPv4 literal, so every host name
    // but localhost fails to parse and is refused.
    if (name.size() > 2 && name.front() == '[')
      address = net::ip::make_address_v6(std::string(name.substr(1, name.size() - 2)), ec);
    else
      address = net::ip::make_address_v4(std::string(name), ec);
    if (ec) return false;
    return anyAddress || std::find(addresses.begin(), addresses.end(), address) != addresses.end();
  }
};

}  // namespace

// Every connection, for the slots: its age, whether it has made a valid
// request yet, and whether it is a tab that named the token.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void close() = 0;
  // serial gives the age (1 for the first added, rising after). pending stays true until a page is
  // served or the token is named; tab is set once the token is named; closed makes live() drop the
  // entry.
  std::uint64_t serial = 0;
  bool pending = true;
  bool tab = false;
  bool closed = false;
};

class PhoneSocket;

// Shared by shared_ptr between the Server, every connection and the pending accept handlers, so it
// outlives the Server while any handler still holds it.
struct Server::State {
  explicit State(net::io_context& context) : io(context), acceptor(context), acceptRetry(context) {}
  net::io_context& io;
  tcp::acceptor acceptor;
  net::steady_timer acceptRetry;
  ServerConfig config;
  HostRules hosts;
  // Filled by handle from the owner's key messages and drained by the program through
  // Server::keys; cleared on takeover and by setEnded.
  std::deque<platform::KeyEvent> keys;
  // The last published screen; empty until publish runs and again after setEnded. takeOver sends
  // it only when it is not empty.
  std::string screen;
  // A weak reference, so a gone tab does not linger; currentOwner also treats a closed one as no
  // owner.
  std::weak_ptr<PhoneSocket> owner;
  std::vector<std::weak_ptr<Connection>> connections;
  std::vector<std::weak_ptr<PhoneSocket>> tabs;
  std::uint64_t serials = 0;
  // Counts every failed accept; acceptTroubleTold makes the report come only once.
  int acceptFailures = 0;
  bool acceptTroubleTold = false;
  bool ended = false;
  std::string endNote;  // what the program said as it ended
  bool startRequested = false;
  bool stopped = false;

  // The tab that owns the phone, unless it is closing.
  std::shared_ptr<PhoneSocket> currentOwner() const;

  // Goes to config.report when one is set, otherwise as a line on standard error.
  void report(const std::string& text) const {
    if (config.report)
      config.report(text);
    else
      std::fprintf(stderr, "%s\n", text.c_str());
  }

  // Tidies and counts in one step: expired and closed entries are erased first, so the size is the
  // number of live connections.
  int live() {
    std::erase_if(connections, [](const std::weak_ptr<Connection>& weak) {
      const auto c = weak.lock();
      return c == nullptr || c->closed;
    });
    return static_cast<int>(connections.size());
  }

  // Closes the oldest live connection that `which` picks; false when none.
  template <typename Which>
  bool closeOldest(Which which) {
    // The smallest serial is the oldest, since add numbers connections from ++serials.
    std::shared_ptr<Connection> oldest;
    for (const auto& weak : connections) {
      auto c = weak.lock();
      if (c != nullptr && !c->closed && which(*c) && (oldest == nullptr || c->serial < oldest->serial)) oldest = c;
    }
    if (oldest == nullptr) return false;
    oldest->close();
    return true;
  }

  // Makes room for a newcomer; false when every slot holds a tab.
  bool makeRoom() {
    // The oldest pending connection is closed once pendingLimit are pending, so silent clients
    // cannot fill the slots; then, still at connectionLimit, the oldest connection that is not a
    // tab. Tabs are never closed here. Example: connectionLimit 4 with four tabs closes nothing,
    // live() stays 4, and the newcomer is refused.
    live();
    const auto pendingCount = std::count_if(connections.begin(), connections.end(), [](const auto& weak) {
      const auto c = weak.lock();
      return c != nullptr && c->pending;
    });
    // closeOldest marks the connection closed, so the live() on the next line no longer counts it.
    if (pendingCount >= config.pendingLimit) closeOldest([](const Connection& c) { return c.pending; });
    if (live() >= config.connectionLimit) closeOldest([](const Connection& c) { return !c.tab; });
    return live() < config.connectionLimit;
  }

  void add(const std::shared_ptr<Connection>& connection) {
    connection->serial = ++serials;
    connections.push_back(connection);
  }
};

// One tab's connection to the phone. It may use the phone once it named the
// token; until then it is pending, and is closed when its first message
// does not name it or does not come in time.
class PhoneSocket : public Connection, public std::enable_shared_from_this<PhoneSocket> {
 public:
  // Takes over the stream the HTTP connection read the upgrade request from; the hello timer runs
  // on the same io_context.
  PhoneSocket(std::shared_ptr<Server::State> state, beast::tcp_stream&& stream)
      : state_(std::move(state)), ws_(std::move(stream)), helloDeadline_(state_->io) {}

  void accept(http::request<http::empty_body> request, bool named) {
    // The timer from the HTTP stage would otherwise cut the socket; the WebSocket timeouts set
    // below take its place.
    beast::get_lowest_layer(ws_).expires_never();
    // A tab left open without a key for long stays connected: the server
    // pings it when idle, and only a tab that stops answering is dropped.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(messageLimit);
    // self keeps the socket alive through the handshake. named is true when the /ws query carried
    // the token; respond already refused a wrong one.
    ws_.async_accept(request, [self = shared_from_this(), named](beast::error_code ec) {
      if (ec) {
        self->closed = true;
        return;
      }
      if (named) {
        self->admitted();
      } else {
        // A socket that did not name the token must send a hello naming it before
        // firstRequestDeadline. The wait holds only a weak reference, so the timer alone never
        // keeps the socket alive; a cancelled wait (admitted or close) ends with an error and does
        // nothing.
        self->helloDeadline_.expires_after(self->state_->config.firstRequestDeadline);
        self->helloDeadline_.async_wait([weak = self->weak_from_this()](beast::error_code waited) {
          auto socket = weak.lock();
          if (!waited && socket != nullptr && !socket->tab) socket->close();
        });
      }
      // Reading starts either way; for a socket not yet a tab, the first message it reads is the
      // hello.
      self->read();
    });
  }

  // closed is set first so send and the slot counts ignore this socket at once; closing the raw
  // socket ends pending reads and writes with errors, whose handlers then drop their references.
  void close() override {
    closed = true;
    helloDeadline_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  // A message to the tab; a screen not yet on its way is replaced by a
  // newer one.
  void send(const std::string& message, bool isScreen = false) {
    if (closed) return;
    if (isScreen) {
      // While writing_ is set the front entry is being written and its buffer must not change, so
      // the search starts after it. Example: [screen being written, message, screen] replaces the
      // text of the third entry and the queue stays three long.
      const std::size_t first = writing_ ? 1 : 0;
      for (std::size_t i = first; i < out_.size(); ++i)
        if (out_[i].kind == Out::Screen) {
          out_[i].text = message;
          return;
        }
    }
    if (out_.size() >= sendQueueLimit) {
      close();  // a tab that reads nothing
      return;
    }
    out_.push_back(Out{message, isScreen ? Out::Screen : Out::Message});
    // Starts the write chain only when none is running; write's handler carries it on.
    if (!writing_) write();
  }

  // After the program ended and started again: where this tab stands.
  void tellStatus() {
    // Sent to each tab by setEnded(false): "started", then "owner" or "busy" depending on who the
    // owner is.
    send(R"({"type":"started"})");
    if (state_->owner.lock().get() == this) {
      send(R"({"type":"owner"})");
    } else {
      send(nlohmann::json{{"type", "busy"}, {"text", busyText}}.dump());
    }
  }

  void tellEnded() {
    nlohmann::json message{{"type", "ended"}, {"text", "Tessra has ended"}};
    if (!state_->endNote.empty()) message["note"] = state_->endNote;
    // The replace handler lets a note with invalid UTF-8 be dumped instead of throwing.
    send(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

 private:
  // Screen entries may be replaced in place by send; a Close entry makes write close the WebSocket
  // instead of writing text.
  struct Out {
    std::string text;
    enum Kind { Screen, Message, Close } kind;
  };

  // The tab named the token: it joins the tabs, and owns the phone when
  // nobody else does.
  void admitted() {
    // Reached from accept when the query named the token, or from handle on a good hello. While
    // ended, a tab with no live owner becomes owner quietly, since tellEnded is all it is told.
    pending = false;
    tab = true;
    helloDeadline_.cancel();
    state_->tabs.push_back(weak_from_this());
    const auto owner = state_->currentOwner();
    if (state_->ended) {
      if (owner == nullptr) state_->owner = weak_from_this();
      tellEnded();
    } else if (owner == nullptr) {
      takeOver();
    } else {
      send(nlohmann::json{{"type", "busy"}, {"text", busyText}}.dump());
    }
  }

  // Queues "refused" and then a Close entry, which goes past the queue limit; write sends the
  // message, then closes with policy_error.
  void refuse() {
    helloDeadline_.cancel();
    send(R"({"type":"refused"})");
    out_.push_back(Out{std::string(), Out::Close});
    if (!writing_) write();
  }

  // The previous owner is told "taken" but stays a tab, and may send takeover to win the phone
  // back.
  void takeOver() {
    auto previous = state_->currentOwner();
    if (previous.get() == this) return;
    if (previous != nullptr) previous->send(R"({"type":"taken"})");
    state_->owner = weak_from_this();
    state_->keys.clear();  // the keys the previous owner queued are not this tab's
    send(R"({"type":"owner"})");
    if (!state_->screen.empty()) send(state_->screen, true);
  }

  // The buffer is emptied after each message. Reading goes on only after a text message that
  // handle accepts; a binary message or a refusal ends the loop, and the handler's self reference
  // is then released.
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {  // closed, timed out or a message too large: the tab is gone
        self->closed = true;
        return;
      }
      const std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (!self->ws_.got_text() || !self->handle(message)) return;
      self->read();
    });
  }

  // False when the tab is refused and nothing more is read.
  bool handle(const std::string& message) {
    // Before the token is named, only an object with type "hello" and a string token equal to the
    // configured one admits the tab; any other first message is refused. An empty configured token
    // refuses every hello.
    if (!tab) {
      const auto json = nlohmann::json::parse(message, nullptr, false);
      const bool hello = json.is_object() && json.contains("type") && json["type"] == "hello";
      const auto token = hello ? json.find("token") : json.end();
      if (hello && token != json.end() && token->is_string() && !state_->config.token.empty() &&
          sameSecret(token->get_ref<const std::string&>(), state_->config.token)) {
        admitted();
        return true;
      }
      refuse();
      return false;
    }
    // Compared as exact bytes, so takeover and start must come in just this form; any other
    // spelling falls through to key parsing and is ignored.
    if (message == R"({"type":"takeover"})") {
      if (!state_->ended) takeOver();
      return true;
    }
    if (message == R"({"type":"start"})") {
      // Start counts only while ended: it raises the flag takeStartRequest reads and makes this
      // tab the owner, so tellStatus later tells it "owner".
      if (state_->ended) {
        state_->startRequested = true;
        state_->owner = weak_from_this();
      }
      return true;
    }
    // Keys from a tab that is not the owner are dropped, but the tab stays connected.
    if (state_->ended || state_->owner.lock().get() != this) return true;  // not this tab's phone
    platform::KeyEvent key;
    if (parseKeyMessage(message, &key) && state_->keys.size() < keyQueueLimit) state_->keys.push_back(key);
    return true;
  }

  void write() {
    writing_ = true;
    // writing_ stays set until the handler runs, so send queues behind this entry instead of
    // starting a second write.
    if (out_.front().kind == Out::Close) {
      ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {
        self->writing_ = false;
        self->close();
      });
      return;
    }
    ws_.text(true);
    // The handler pops the entry just written, the front one; after an error it stops the chain
    // and leaves the rest queued.
    ws_.async_write(net::buffer(out_.front().text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (!self->out_.empty()) self->out_.pop_front();
      if (ec) return;
      if (!self->out_.empty()) self->write();
    });
  }

  std::shared_ptr<Server::State> state_;
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer helloDeadline_;
  beast::flat_buffer buffer_;
  std::deque<Out> out_;
  bool writing_ = false;
};

std::shared_ptr<PhoneSocket> Server::State::currentOwner() const {
  auto current = owner.lock();
  return current != nullptr && !current->closed ? current : nullptr;
}

// One HTTP connection: requests one after the other until it closes, a
// request is refused, or it becomes a phone socket.
class HttpConnection : public Connection, public std::enable_shared_from_this<HttpConnection> {
 public:
  // The buffer is capped at twice headerLimit, so a flood of bytes ends the read with
  // buffer_overflow.
  HttpConnection(std::shared_ptr<Server::State> state, tcp::socket&& socket)
      : state_(std::move(state)), stream_(std::move(socket)), buffer_(headerLimit * 2) {}

  void start() { read(); }

  void close() override {
    closed = true;
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  // A fresh parser for every request, since a Beast parser reads one message. body_limit 0 makes
  // any request with a body fail. A connection gets firstRequestDeadline while pending and
  // idleDeadline once a page was served.
  void read() {
    parser_.emplace();
    parser_->header_limit(headerLimit);
    parser_->body_limit(0);
    stream_.expires_after(pending ? state_->config.firstRequestDeadline : state_->config.idleDeadline);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    // Ordinary ends, a timeout or a shutdown: closed without an answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted) {
      close();
      return;
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      refuse(http::status::request_header_fields_too_large);
      return;
    }
    // Errors in Beast's HTTP category, found by comparing with end_of_stream's category, are parse
    // failures and get 400; socket errors just close.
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

  // keepAlive is false, so send closes the connection after the answer.
  void refuse(http::status status) {
    send(status, "text/plain; charset=utf-8", std::string(http::obsolete_reason(status)) + "\n", false);
  }

  // The Host names this computer, and an Origin, if any, is the page's own.
  std::optional<http::status> checkSender(const http::request<http::empty_body>& request) {
    if (request.count(http::field::host) != 1) return http::status::bad_request;
    const auto host = request[http::field::host];
    const std::string_view hostText(host.data(), host.size());
    if (hostText.empty()) return http::status::bad_request;
    if (!state_->hosts.allows(hostText)) return http::status::forbidden;
    const auto origins = request.count(http::field::origin);
    if (origins == 0) return std::nullopt;
    const auto origin = request[http::field::origin];
    const std::string_view originText(origin.data(), origin.size());
    const std::string_view scheme = "http://";
    if (origins > 1 || !originText.starts_with(scheme) || !equalNoCase(originText.substr(scheme.size()), hostText))
      return http::status::forbidden;
    return std::nullopt;
  }

  void respond(http::request<http::empty_body> request) {
    if (const auto refusal = checkSender(request)) {
      refuse(*refusal);
      return;
    }
    const auto method = request.method();
    if (method != http::verb::get && method != http::verb::head) {
      refuse(http::status::method_not_allowed);
      return;
    }
    const std::string_view target(request.target().data(), request.target().size());
    // Only origin-form targets; nothing is percent-decoded, so paths must match byte for byte.
    if (target.empty() || target.front() != '/') {
      refuse(http::status::bad_request);
      return;
    }
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    // A token named anywhere must be this one: an empty or wrong one is
    // refused, never taken as no token.
    const std::string& token = state_->config.token;
    // Every token value must match. Example: "/?token=" gives one empty value, which is answered
    // with the refused page.
    const auto named = queryValues(query, "token");
    for (const auto value : named)
      if (token.empty() || !sameSecret(value, token)) {
        send(http::status::forbidden, "text/html; charset=utf-8", refusedPage, false);
        return;
      }
    // /ws without the upgrade headers gets 400.
    if (path == "/ws") {
      if (!websocket::is_upgrade(request)) {
        refuse(http::status::bad_request);
        return;
      }
      // The stream's timer is stopped before the move, and closed is set so this HttpConnection
      // gives up its slot; the PhoneSocket takes a new serial, counting as the newest connection.
      stream_.expires_never();
      closed = true;  // the socket takes the slot over
      auto socket = std::make_shared<PhoneSocket>(state_, std::move(stream_));
      state_->add(socket);
      // A non-empty named means the query carried the right token, so accept admits the tab at
      // once.
      socket->accept(std::move(request), !named.empty());
      return;
    }
    // Exact path match against the configured files. A hit makes the connection no longer pending,
    // so later reads get idleDeadline and makeRoom no longer picks it as pending; HEAD gets an
    // empty body with the real length.
    for (const PageFile& file : state_->config.files) {
      if (file.path != path) continue;
      pending = false;
      send(http::status::ok, file.contentType, method == http::verb::head ? std::string() : file.body,
           request.keep_alive(), file.body.size());
      return;
    }
    refuse(http::status::not_found);
  }

  void send(http::status status, const std::string& type, std::string body, bool keepAlive,
            std::optional<std::size_t> length = std::nullopt) {
    // HTTP/1.1 (version 11). Every answer forbids caching, content sniffing and framing, and the
    // policy limits scripts, styles and connections to the page's own origin.
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    response->set("X-Frame-Options", "DENY");
    response->set("Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
                  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    response->body() = std::move(body);
    response->prepare_payload();
    // A HEAD answer tells the length of the body it leaves out.
    if (length) response->content_length(*length);
    response->keep_alive(keepAlive);
    stream_.expires_after(state_->config.idleDeadline);
    // response is captured so it lives until the write ends. After an error or a closing answer,
    // sending is shut down and the socket closed; otherwise the next request is read.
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

// Each accept schedules the next one; stopped or operation_aborted, as the destructor causes, ends
// the loop.
void acceptNext(const std::shared_ptr<Server::State>& state) {
  state->acceptor.async_accept([state](beast::error_code ec, tcp::socket socket) {
    if (state->stopped || ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, most likely (told once). The oldest pending
      // connection gives one back, and the next accept comes at once; with
      // none to give, accepting waits a moment rather than spinning on the
      // user-interface thread.
      ++state->acceptFailures;
      if (!state->acceptTroubleTold)
        state->report("cannot accept connections (" + ec.message() + "); trying again every " +
                      std::to_string(state->config.acceptRetry.count()) + " ms");
      state->acceptTroubleTold = true;
      // Closing the oldest pending connection frees a descriptor, so accepting goes on at once.
      if (state->closeOldest([](const Connection& c) { return c.pending; })) {
        acceptNext(state);
        return;
      }
      state->acceptRetry.expires_after(state->config.acceptRetry);
      state->acceptRetry.async_wait([state](beast::error_code waited) {
        if (!waited && !state->stopped) acceptNext(state);
      });
      return;
    }
    // With no room the socket is closed at once, and accepting continues.
    if (state->makeRoom()) {
      auto connection = std::make_shared<HttpConnection>(state, std::move(socket));
      state->add(connection);
      connection->start();
    } else {
      beast::error_code ignored;
      socket.close(ignored);
    }
    acceptNext(state);
  });
}

}  // namespace

Server::Server(net::io_context& io) : state_(std::make_shared<State>(io)) {}

// stopped is set first so handlers already queued return; connections are closed, though State
// lives on while their handlers hold it.
Server::~Server() {
  state_->stopped = true;
  beast::error_code ignored;
  state_->acceptor.close(ignored);
  state_->acceptRetry.cancel();
  for (auto& weak : state_->connections)
    if (auto connection = weak.lock()) connection->close();
}

// The config is stored first, and the address must be an IP literal. reuse_address lets the port
// be bound again while old connections linger; port 0 leaves the choice to the system, and port()
// tells the one chosen.
bool Server::start(const ServerConfig& config, std::string* error) {
  state_->config = config;
  beast::error_code ec;
  const auto address = net::ip::make_address(config.address, ec);
  if (ec) {
    *error = "not an IP address: " + config.address;
    return false;
  }
  state_->hosts.build(config.address);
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
  // 0 when the acceptor is not open.
  return ec ? 0 : endpoint.port();
}

// The program pops keys from this queue directly.
std::deque<platform::KeyEvent>& Server::keys() { return state_->keys; }

// Ignored while ended or when unchanged. When nobody owns the phone, the screen is only kept, for
// takeOver to send to the next owner.
void Server::publish(std::string screen) {
  if (state_->ended || screen == state_->screen) return;
  state_->screen = std::move(screen);
  if (auto owner = state_->owner.lock()) owner->send(state_->screen, true);
}

// Does nothing when the state is unchanged. Otherwise keys, screen and any start request are
// cleared, dead tabs are pruned, and every open tab hears "ended" (with the note, if any) or its
// status.
void Server::setEnded(bool ended, const std::string& note) {
  if (state_->ended == ended) return;
  state_->ended = ended;
  state_->endNote = ended ? note : std::string();
  state_->keys.clear();
  state_->screen.clear();
  state_->startRequested = false;
  std::erase_if(state_->tabs, [](const std::weak_ptr<PhoneSocket>& weak) { return weak.expired(); });
  for (const auto& weak : state_->tabs) {
    if (auto tab = weak.lock(); tab != nullptr && !tab->closed) {
      if (ended)
        tab->tellEnded();
      else
        tab->tellStatus();
    }
  }
}

// Returns the flag and clears it, so each start request is seen once.
bool Server::takeStartRequest() { return std::exchange(state_->startRequested, false); }

int Server::connectionCount() const { return state_->live(); }

int Server::acceptFailures() const { return state_->acceptFailures; }

// Sixteen bytes from getrandom, retried up to 16 times to cover short reads; with fewer the result
// is empty, and an empty token makes the server refuse every token named. Each byte becomes two
// lowercase hex digits, high half first: 0x3c gives "3c", 32 characters in all.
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

// Accepts 16 to 256 letters, digits, '_' or '-'; randomToken's 32 hex digits always pass.
bool validToken(const std::string& token) {
  if (token.size() < 16 || token.size() > 256) return false;
  for (char c : token)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// Needs an object with type "key". When "key" is present it alone decides, through
// platform::keyNamed, and "char" is not looked at. A char must be one UTF-16 unit that is not a C0
// or C1 control, DEL, a lone surrogate, U+FFFE, U+FFFF or U+FFFD, or exactly one surrogate pair.
// Example: "é" gives 0xE9; "😀" gives 0xD83D 0xDE00; "ab" is refused.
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
