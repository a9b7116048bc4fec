#pragma once
// The HTTP client: libcurl's multi interface on one worker thread of its own. The worker never
// runs the caller's code: every response and failure is posted to the queue the caller names,
// and a cancelled transfer's completion is dropped there too.
//
// Defaults: the client's default headers fill in what a request lacks; TLS peer and host
// verification are always on; redirects are followed; no response cache is kept, so every cache
// policy is honoured by going to the network.
//
// A fault of the worker itself fails every transfer in flight with a TransportError ("the HTTP
// client failed: ..."), is written to standard error once for as long as it repeats, and leaves
// the client working for later transfers.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Console.hpp"
#include "foundation/DispatchQueue.hpp"
#include "foundation/Error.hpp"
#include "foundation/URLRequest.hpp"

namespace http {

struct HTTPURLResponse {
  // The address that answered, after redirects.
  std::string url;
  long statusCode = 0;
  // The headers of the last response only (not those of a redirect, a 1xx interim answer or a
  // proxy's CONNECT answer, nor trailers), names as sent, values trimmed of spaces and tabs. A
  // repeated header is one field, its values joined with ", "; a folded line continues its value
  // after one space.
  Foundation::HTTPHeaderFields headerFields;

  // The address, the status code and the response headers; never the body. Quoted into a console
  // line, as the request log writes it.
  void describe(Foundation::ConsoleLine& line) const;
  std::string description() const;
};

// Each field as "name": "value" between `open` and `close`, quoted into a console line; fields the
// line has no room for any more are only counted.
void quoteHeaderFields(Foundation::ConsoleLine& line, const Foundation::HTTPHeaderFields& fields,
                       std::string_view open, std::string_view close);

// The request never got an answer: it could not be sent, the connection failed or timed out,
// the peer could not be verified, the response passed one of the client's limits, or the client
// itself failed.
class TransportError : public Foundation::Error {
 public:
  TransportError(int code, std::string message) : Foundation::Error(std::move(message)), code_(code) {}
  // The libcurl result code.
  int code() const { return code_; }

 private:
  int code_;
};

struct Outcome {
  std::optional<HTTPURLResponse> response;
  std::string data;
  // A TransportError when there is no response.
  std::exception_ptr error;
};

// A ten-hit catalogue page is some 75 KB; this leaves ample room and still bounds what a server
// can make the process hold: decoding and converting a valid body costs several times its size
// (a 12 MB page took a run to 110 MB), so a larger limit would let a well-formed answer do what
// a bomb cannot. The bytes alone do not bound what a body becomes: two bytes ("" or {}) are a value
// and may decode to a record of hundreds of bytes, so the JSON decoder bounds one document too, to
// Foundation::JSONDecoder::maxValues values and keys (a ten-hit page holds some 4,200) and to
// JSONDecoder::maxListBytes of decoded lists. With both, two pages at this limit keep a whole run
// within 64 MiB.
inline constexpr std::size_t kBodyLimit = 4 * 1024 * 1024;

struct Configuration {
  // Name resolution, TCP and TLS handshake, for each connection a transfer makes.
  std::chrono::milliseconds connectTimeout{60'000};
  // The whole transfer, redirects included. The stall limit (the request's timeoutInterval) ends
  // a transfer only when no byte comes for that long, so a server sending one byte a second could
  // hold it for ever. The default fits a slow connection followed by a request's default stall
  // limit of 60 s.
  std::chrono::milliseconds transferTimeout{120'000};
  // The response body as received, before any Content-Encoding is undone: a larger Content-Length
  // fails before the body is read.
  std::size_t receivedBodyLimit = kBodyLimit;
  // The body as decoded, which is what the client holds: a small compressed body may expand to
  // gigabytes.
  std::size_t decodedBodyLimit = kBodyLimit;
  // Redirects followed before the transfer fails.
  long maximumRedirects = 16;
  // Header lines of one response (each repeat, folded line and trailer counts, the status line
  // does not) before the transfer fails. A catalogue answer has some 10 to 30; 1,000 is far past
  // any real server, and a flood of tiny lines ends at once instead of being held.
  std::size_t maximumHeaderLines = 1000;
  // Tests only: runs at the start of each round of the worker, so that a test can make one fail.
  std::function<void()> workerRoundHookForTesting;
};

// "Accept-Language" text for the given languages: at most six, qualities 1.0, 0.9, ...
std::string acceptLanguage(const std::vector<std::string>& languages);
// Accept-Encoding, Accept-Language (when there are preferred languages) and User-Agent.
Foundation::HTTPHeaderFields defaultHeaders();
// The request's own header fields over the defaults.
Foundation::HTTPHeaderFields mergedHeaders(const Foundation::URLRequest& request);

class Client {
 public:
  using Completion = std::function<void(Outcome)>;

  class DataTask {
   public:
    // Aborts the transfer; its completion is never called.
    void cancel();
    bool isCancelled() const { return cancelled_->load(); }

   private:
    friend class Client;
    struct Shared;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t id_ = 0;
    std::weak_ptr<Shared> client_;
  };

  explicit Client(Configuration configuration = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The process-wide client with the default configuration.
  static std::shared_ptr<Client> shared();

  // Starts the transfer; `completion` runs once on `queue` unless the task is cancelled first. A
  // request whose method or a header holds CR, LF or NUL, or with a header name that is no HTTP
  // token, fails that way without a connection.
  std::shared_ptr<DataTask> send(const Foundation::URLRequest& request, Foundation::DispatchQueue& queue,
                                 Completion completion);

 private:
  std::shared_ptr<DataTask::Shared> shared_;
};

}  // namespace http
