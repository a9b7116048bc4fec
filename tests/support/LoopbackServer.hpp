#pragma once
// A cpp-httplib server on 127.0.0.1 and a free port, run on its own thread for one test. It
// records every request it receives.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string target;  // path and raw query as sent
  std::string body;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

class LoopbackServer {
 public:
  LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>()) {}
  // An HTTPS server, for example: std::make_unique<httplib::SSLServer>(cert, key).
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server)
      : owned_(std::move(server)), server_(*owned_) {
    // One request per connection: a kept-alive connection would hold up stop() for seconds.
    server_.set_keep_alive_max_count(1);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      current() = seen_.size();
      seen_.push_back({req.method, req.path, req.target, req.body, req.headers});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The body is read only after routing starts.
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      if (current() < seen_.size()) seen_[current()].body = req.body;
    });
  }
  ~LoopbackServer() { stop(); }

  httplib::Server& server() { return server_; }

  // GET `pattern` answers with a body that trickles out for seconds; `aborted` turns true when the
  // client goes away before the end, which is how a test sees a cancelled transfer.
  void serveSlowStream(const std::string& pattern, std::atomic<bool>& aborted) {
    server_.Get(pattern, [&aborted](const httplib::Request&, httplib::Response& res) {
      // Not a type the server compresses: it would buffer the whole stream first.
      res.set_chunked_content_provider("application/octet-stream",
                                       [&aborted](size_t, httplib::DataSink& sink) {
                                         for (int i = 0; i < 400; ++i) {
                                           if (!sink.write(" ", 1)) {
                                             aborted = true;
                                             return false;
                                           }
                                           std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         }
                                         sink.done();
                                         return true;
                                       });
    });
  }

  // Binds and starts serving; call after the handlers are set.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost, and the join would never return.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  std::string base(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::unique_ptr<httplib::Server> owned_;
  httplib::Server& server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  static std::size_t& current() {
    thread_local std::size_t index = 0;
    return index;
  }
  std::vector<SeenRequest> seen_;
};

// A socket bound to a free port on loopback, listening when `backlog` is not negative.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

inline LoopbackSocket loopbackSocket(int backlog, int type = SOCK_STREAM) {
  LoopbackSocket out;
  out.fd = ::socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(out.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (backlog >= 0) ::listen(out.fd, backlog);
  socklen_t length = sizeof address;
  ::getsockname(out.fd, reinterpret_cast<sockaddr*>(&address), &length);
  out.port = ntohs(address.sin_port);
  return out;
}

// Reads from `fd` until the end of a request's head (or the peer stops), and returns what came.
inline std::string readRequestHead(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto got = ::recv(fd, buf, sizeof buf, 0);
    if (got <= 0) break;
    request.append(buf, static_cast<std::size_t>(got));
  }
  return request;
}

// Answers successive connections with `replies` in turn, each as it stands, whatever bytes it
// holds; later connections wait unanswered. Kept alive, it answers the requests of one connection
// with them instead, keeping it open between them.
class RawReplyServer {
 public:
  explicit RawReplyServer(std::string reply) : RawReplyServer(std::vector<std::string>{std::move(reply)}) {}
  explicit RawReplyServer(std::vector<std::string> replies, bool keptAlive = false)
      : replies_(std::move(replies)) {
    auto bound = loopbackSocket(4);
    fd_ = bound.fd;
    port_ = bound.port;
    thread_ = std::thread([this, keptAlive] {
      int c = -1;
      for (const auto& reply : replies_) {
        if (c < 0) {
          c = ::accept(fd_, nullptr, nullptr);
          if (c < 0) return;
          // A request that never comes on a kept connection ends the wait, not the test.
          timeval wait{5, 0};
          if (keptAlive) ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        }
        if (readRequestHead(c).empty() && keptAlive) break;
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (!keptAlive) {
          ::close(c);
          c = -1;
        }
      }
      if (c >= 0) ::close(c);
    });
  }
  ~RawReplyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::vector<std::string> replies_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A port on loopback that refuses connections: bound once, then released.
inline int refusedPort() {
  auto bound = loopbackSocket(-1);
  ::close(bound.fd);
  return bound.port;
}

}  // namespace testing_support
