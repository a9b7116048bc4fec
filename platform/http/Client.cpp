#include "http/Client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "foundation/Bundle.hpp"
#include "foundation/Locale.hpp"

namespace http {

void quoteHeaderFields(Foundation::ConsoleLine& line, const Foundation::HTTPHeaderFields& fields,
                       std::string_view open, std::string_view close) {
  line.append(open);
  bool first = true;
  // A full line only counts what comes after, so every field is counted in what it leaves out.
  for (const auto& [name, value] : fields) {
    line.append(first ? "\"" : ", \"").quote(name).append("\": \"").quote(value).append("\"");
    first = false;
  }
  line.append(close);
}

void HTTPURLResponse::describe(Foundation::ConsoleLine& line) const {
  line.append("<HTTPURLResponse: ").quote(url).format("> {{ Status Code: {}, Headers ", statusCode);
  quoteHeaderFields(line, headerFields, "{ ", " }");
  line.append(" }");
}

std::string HTTPURLResponse::description() const {
  Foundation::ConsoleLine line;
  describe(line);
  return line.str();
}

std::string acceptLanguage(const std::vector<std::string>& languages) {
  std::string out;
  for (std::size_t i = 0; i < languages.size() && i < 6; ++i) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{};q={:.1f}", languages[i], 1.0 - 0.1 * static_cast<double>(i));
  }
  return out;
}

namespace {
std::string defaultUserAgent() {
  std::string name = "Unknown";
  std::string version = "Unknown";
  if (auto bundle = Foundation::Bundle::main()) {
    if (auto id = bundle->bundleIdentifier()) name = *id;
    if (auto v = bundle->infoString("CFBundleShortVersionString")) version = *v;
  }
  return fmt::format("{}/{} (Linux) libcurl/{}", name, version, curl_version_info(CURLVERSION_NOW)->version);
}
}  // namespace

Foundation::HTTPHeaderFields defaultHeaders() {
  Foundation::HTTPHeaderFields headers;
  headers.emplace("Accept-Encoding", "br;q=1.0, gzip;q=0.9, deflate;q=0.8");
  if (auto languages = acceptLanguage(Foundation::Locale::preferredLanguages()); !languages.empty())
    headers.emplace("Accept-Language", std::move(languages));
  headers.emplace("User-Agent", defaultUserAgent());
  return headers;
}

Foundation::HTTPHeaderFields mergedHeaders(const Foundation::URLRequest& request) {
  auto headers = defaultHeaders();
  for (const auto& [name, value] : request.allHTTPHeaderFields()) headers.insert_or_assign(name, value);
  return headers;
}

namespace {

// Why the client itself ended a transfer; the outcome says so instead of libcurl's text.
enum class Abort { none, receivedBody, decodedBody, headerLines, failed };

struct CurlTransfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string requestBody;
  std::string data;
  std::size_t receivedBodyLimit = 0;
  std::size_t decodedBodyLimit = 0;
  // The fields of the response being read; its status line starts them anew.
  Foundation::HTTPHeaderFields headerFields;
  // Where a folded line goes on.
  Foundation::HTTPHeaderFields::iterator lastField = headerFields.end();
  std::size_t headerLines = 0;
  std::size_t maximumHeaderLines = 0;
  // From a status line to the blank line that ends its head; outside a head every line is a trailer.
  bool inHead = false;
  // A status line starts the next response: before the first one and after an interim answer.
  bool headExpected = true;
  // The redirects libcurl had followed when the current head began; one more means a new response.
  long redirects = 0;
  Abort abort = Abort::none;
  // What a callback caught, for Abort::failed.
  std::exception_ptr caught;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Foundation::DispatchQueue* queue = nullptr;
  Client::Completion completion;
  std::shared_ptr<std::atomic<bool>> cancelled;

  ~CurlTransfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }
};

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kiB = 1024;
  if (bytes >= kiB * kiB && bytes % (kiB * kiB) == 0) return fmt::format("{} MiB", bytes / (kiB * kiB));
  if (bytes >= kiB && bytes % kiB == 0) return fmt::format("{} KiB", bytes / kiB);
  return fmt::format("{} bytes", bytes);
}

bool exceeds(curl_off_t received, std::size_t limit) {
  return received > 0 && static_cast<std::uint64_t>(received) > limit;
}

// libcurl is C: nothing may be thrown through it. Each callback turns a failure into an aborted
// transfer and keeps the reason for the outcome.
std::size_t onData(char* bytes, std::size_t size, std::size_t count, void* context) {
  auto* t = static_cast<CurlTransfer*>(context);
  const std::size_t length = size * count;
  // Checked here as well as in the progress callback, which libcurl calls less often.
  if (curl_off_t received = 0; curl_easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK &&
                               exceeds(received, t->receivedBodyLimit)) {
    t->abort = Abort::receivedBody;
    return CURL_WRITEFUNC_ERROR;
  }
  if (length > t->decodedBodyLimit - t->data.size()) {
    t->abort = Abort::decodedBody;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    // Grown by hand: reserve() would double past the limit. Past half the limit it goes straight to
    // the limit, so that the old copy and the new buffer never hold more than one and a half times it.
    if (t->data.capacity() - t->data.size() < length) {
      std::size_t capacity = std::max(t->data.size() + length, 2 * t->data.capacity());
      if (capacity > t->decodedBodyLimit / 2) capacity = t->decodedBodyLimit;
      std::string grown;
      grown.reserve(capacity);
      grown.append(t->data);
      t->data.swap(grown);
    }
    t->data.append(bytes, length);
  } catch (...) {
    t->abort = Abort::failed;
    t->caught = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// The body as it comes over the wire, before any Content-Encoding is undone.
int onProgress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<CurlTransfer*>(context);
  if (exceeds(received, t->receivedBodyLimit)) {
    t->abort = Abort::receivedBody;
    return 1;
  }
  return 0;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Each line of every response as libcurl reads it. Only the last response is kept, so the headers
// of a redirect or a 1xx interim answer are dropped when the next response's status line comes (a
// proxy's CONNECT answer never comes here); a header repeated in it is one field, its values joined
// with ", ". Gathered here in one pass: asking libcurl for them afterwards looks through all stored
// headers at every step.
//
// Trailers come after the body without the blank line that ends them, and one of them may look
// like a status line, so a status line starts a response only where libcurl reads another one:
// after an interim answer, or once it has followed a redirect.
std::size_t onHeader(char* bytes, std::size_t size, std::size_t count, void* context) {
  auto* t = static_cast<CurlTransfer*>(context);
  const std::size_t length = size * count;
  std::string_view line(bytes, length);
  if (line.empty() || line.front() == '\r' || line.front() == '\n') {
    if (t->inHead) {
      t->inHead = false;
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->headExpected = status >= 100 && status < 200;
    }
    return length;
  }
  if (line.starts_with("HTTP/")) {
    long redirects = 0;
    curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (t->headExpected || redirects != t->redirects) {
      t->headerFields.clear();
      t->lastField = t->headerFields.end();
      t->headerLines = 0;
      t->inHead = true;
      t->headExpected = false;
      t->redirects = redirects;
      return length;
    }
  }
  // Counted before anything is kept, so that repeats of one name are bounded too.
  if (++t->headerLines > t->maximumHeaderLines) {
    t->abort = Abort::headerLines;
    return 0;
  }
  if (!t->inHead) return length;
  // A value ends at a bare CR, as libcurl ends it, and at a NUL.
  line = line.substr(0, line.find_first_of(std::string_view("\r\n\0", 3)));
  if (line.empty()) return length;
  try {
    if (line.front() == ' ' || line.front() == '\t') {
      // An obsolete folded line: the previous value goes on after one space.
      if (auto rest = trimmed(line); t->lastField != t->headerFields.end() && !rest.empty()) {
        std::string& value = t->lastField->second;
        if (!value.empty()) value += ' ';
        value.append(rest);
      }
      return length;
    }
    const auto colon = line.find(':');
    // libcurl refuses such a line itself.
    if (colon == std::string_view::npos) return length;
    const auto value = trimmed(line.substr(colon + 1));
    auto [it, added] = t->headerFields.try_emplace(std::string(line.substr(0, colon)), value);
    if (!added) it->second.append(", ").append(value);
    t->lastField = it;
  } catch (...) {
    t->abort = Abort::failed;
    t->caught = std::current_exception();
    return 0;
  }
  return length;
}

std::string failureText(const CurlTransfer& t, CURLcode result) {
  switch (t.abort) {
    case Abort::receivedBody:
      return fmt::format("the response body exceeds the {} limit", sizeText(t.receivedBodyLimit));
    case Abort::decodedBody:
      return fmt::format("the decoded response body exceeds the {} limit", sizeText(t.decodedBodyLimit));
    case Abort::headerLines:
      return fmt::format("the response has more than {} header lines", t.maximumHeaderLines);
    case Abort::failed:
      try {
        std::rethrow_exception(t.caught);
      } catch (const std::exception& e) {
        return fmt::format("the response could not be stored: {}", e.what());
      } catch (...) {
        return "the response could not be stored";
      }
    case Abort::none:
      break;
  }
  // An announced length over the limit fails before any of the body is read.
  if (result == CURLE_FILESIZE_EXCEEDED) {
    return fmt::format("the response body exceeds the {} limit", sizeText(t.receivedBodyLimit));
  }
  return t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(result);
}

Outcome outcomeOf(CurlTransfer& t, CURLcode result) {
  Outcome outcome;
  if (result == CURLE_OK) {
    HTTPURLResponse response;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    response.statusCode = status;
    if (effective) response.url = effective;
    response.headerFields = std::move(t.headerFields);
    outcome.response = std::move(response);
    outcome.data = std::move(t.data);
  } else {
    outcome.error = std::make_exception_ptr(TransportError(static_cast<int>(result), failureText(t, result)));
  }
  return outcome;
}

// A CR or LF would end the header line early and let the rest pass for headers of its own; a NUL
// would cut it short; a name that is no token (a space or a colon in it) would be read as another
// name or value. Such a request is never sent.
std::optional<std::string> refusedLine(std::string_view method, const Foundation::HTTPHeaderFields& headers) {
  if (Foundation::breaksHeaderLine(method))
    return "the request method holds CR, LF or NUL; the request is not sent";
  for (const auto& [name, value] : headers) {
    if (Foundation::breaksHeaderLine(name))
      return "a request header name holds CR, LF or NUL; the request is not sent";
    if (!Foundation::isHeaderToken(name))
      return "a request header name is not an HTTP token; the request is not sent";
    if (Foundation::breaksHeaderLine(value)) {
      return fmt::format("the request header \"{}\" holds CR, LF or NUL; the request is not sent", name);
    }
  }
  return std::nullopt;
}

// Runs `completion` with `outcome` on `queue` unless the task is cancelled by then.
void deliver(Foundation::DispatchQueue& queue, Client::Completion completion,
             std::shared_ptr<std::atomic<bool>> cancelled, Outcome outcome) {
  queue.async([completion = std::move(completion), cancelled = std::move(cancelled),
               outcome = std::move(outcome)]() mutable {
    if (!cancelled->load()) completion(std::move(outcome));
  });
}

}  // namespace

struct Client::DataTask::Shared {
  Configuration configuration;
  CURLM* multi = nullptr;
  std::mutex mutex;
  // Handed over by send(); the worker takes the nodes over without allocating.
  std::map<std::uint64_t, std::unique_ptr<CurlTransfer>> incoming;
  std::vector<std::uint64_t> cancels;
  bool stopping = false;
  std::atomic<std::uint64_t> nextID{1};
  // Made up front: when even an outcome cannot be built, this one still can be sent.
  std::exception_ptr outOfMemory = std::make_exception_ptr(
      TransportError(CURLE_OUT_OF_MEMORY, "the client ran out of memory finishing the transfer"));
  std::thread worker;

  void wake() { curl_multi_wakeup(multi); }

  using Transfers = std::map<std::uint64_t, std::unique_ptr<CurlTransfer>>;

  void run() {
    Transfers active;
    // Taken over from `incoming` but not yet added; kept here so that a failed round still has them.
    Transfers added;
    bool failing = false;
    for (;;) {
      // The worker must outlive whatever goes wrong in one round, or every later transfer hangs.
      try {
        if (!round(active, added)) break;
        failing = false;
      } catch (...) {
        failInFlight(active, added, std::current_exception(), !failing);
        failing = true;
        // The same fault may come again at once: the next round waits for a wake-up or a second.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
    }
    for (auto& [id, t] : active) curl_multi_remove_handle(multi, t->easy);
  }

  // One pass over new, cancelled and finished transfers, then a wait for the sockets; false once
  // the client stops.
  bool round(Transfers& active, Transfers& added) {
    std::vector<std::uint64_t> cancelled;
    {
      std::lock_guard lock(mutex);
      if (stopping) return false;
      added.swap(incoming);
      cancelled.swap(cancels);
    }
    if (configuration.workerRoundHookForTesting) configuration.workerRoundHookForTesting();
    for (auto it = added.begin(); it != added.end();) {
      auto node = added.extract(it++);
      if (CURLMcode code = curl_multi_add_handle(multi, node.mapped()->easy); code != CURLM_OK) {
        finish(std::move(node.mapped()),
               code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
        continue;
      }
      active.insert(std::move(node));
    }
    for (auto id : cancelled) {
      auto it = active.find(id);
      if (it == active.end()) continue;
      curl_multi_remove_handle(multi, it->second->easy);
      drop(std::move(active.extract(it).mapped()));
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CurlTransfer* raw = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
      CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, message->easy_handle);
      if (auto it = active.find(raw->id); it != active.end()) {
        finish(std::move(active.extract(it).mapped()), result);
      }
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    return true;
  }

  // Ends every transfer the worker holds or has been handed with the fault `caught`; `report` writes
  // it to the console, once for a fault that repeats round after round.
  void failInFlight(Transfers& active, Transfers& added, std::exception_ptr caught, bool report) noexcept {
    std::exception_ptr error = outOfMemory;
    try {
      std::string what = "an unknown exception";
      int code = CURLE_FAILED_INIT;
      try {
        std::rethrow_exception(caught);
      } catch (const std::bad_alloc& e) {
        what = e.what();
        code = CURLE_OUT_OF_MEMORY;
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      std::string text = fmt::format("the HTTP client failed: {}", what);
      if (report) {
        Foundation::printLine(std::cerr, Foundation::ConsoleLine()
                                             .append("the HTTP client failed: ")
                                             .quote(what)
                                             .append("; the transfers in flight end with this error"));
      }
      error = std::make_exception_ptr(TransportError(code, std::move(text)));
    } catch (...) {
      // Out of memory: the error made up front goes out instead.
    }
    Transfers handed;
    {
      std::lock_guard lock(mutex);
      handed.swap(incoming);
    }
    for (auto& [id, t] : active) curl_multi_remove_handle(multi, t->easy);
    for (Transfers* transfers : {&active, &added, &handed}) {
      for (auto& [id, t] : *transfers) fail(std::move(t), error);
      transfers->clear();
    }
  }

  static void fail(std::unique_ptr<CurlTransfer> t, std::exception_ptr error) noexcept {
    try {
      Outcome outcome;
      outcome.error = std::move(error);
      deliver(*t->queue, std::move(t->completion), t->cancelled, std::move(outcome));
    } catch (...) {
      // Out of memory even for the message: the completion goes here with the transfer.
    }
  }

  // The completion and everything it captured are released on the caller's queue.
  static void drop(std::unique_ptr<CurlTransfer> t) {
    try {
      t->queue->async([completion = std::move(t->completion)] {});
    } catch (...) {
      // Out of memory: the completion goes here with the transfer.
    }
  }

  void finish(std::unique_ptr<CurlTransfer> t, CURLcode result) {
    Outcome outcome;
    try {
      outcome = outcomeOf(*t, result);
    } catch (...) {
      outcome = Outcome{};
      outcome.error = outOfMemory;
    }
    try {
      deliver(*t->queue, std::move(t->completion), t->cancelled, std::move(outcome));
    } catch (...) {
      // Out of memory even for the message: the completion goes here with the transfer.
    }
  }
};

void Client::DataTask::cancel() {
  if (cancelled_->exchange(true)) return;
  if (auto client = client_.lock()) {
    {
      std::lock_guard lock(client->mutex);
      client->cancels.push_back(id_);
    }
    client->wake();
  }
}

Client::Client(Configuration configuration) : shared_(std::make_shared<DataTask::Shared>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  shared_->configuration = configuration;
  shared_->multi = curl_multi_init();
  shared_->worker = std::thread([s = shared_.get()] { s->run(); });
}

Client::~Client() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake();
  shared_->worker.join();
  curl_multi_cleanup(shared_->multi);
}

std::shared_ptr<Client> Client::shared() {
  static auto client = std::make_shared<Client>();
  return client;
}

std::shared_ptr<Client::DataTask> Client::send(const Foundation::URLRequest& request,
                                               Foundation::DispatchQueue& queue, Completion completion) {
  auto task = std::make_shared<DataTask>();
  task->id_ = shared_->nextID++;
  task->client_ = shared_;

  auto headers = mergedHeaders(request);
  if (auto refusal = refusedLine(request.httpMethod, headers)) {
    Outcome outcome;
    outcome.error = std::make_exception_ptr(TransportError(CURLE_BAD_FUNCTION_ARGUMENT, std::move(*refusal)));
    deliver(queue, std::move(completion), task->cancelled_, std::move(outcome));
    return task;
  }

  const Configuration& configuration = shared_->configuration;
  auto t = std::make_unique<CurlTransfer>();
  t->id = task->id_;
  t->queue = &queue;
  t->completion = std::move(completion);
  t->cancelled = task->cancelled_;
  t->receivedBodyLimit = configuration.receivedBodyLimit;
  t->decodedBodyLimit = configuration.decodedBodyLimit;
  t->maximumHeaderLines = configuration.maximumHeaderLines;
  t->easy = curl_easy_init();
  CURL* e = t->easy;

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, configuration.maximumRedirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A transfer that ends (time limit, cancel, the client stopping) while its name lookup still runs
  // leaves libcurl's lookup thread to finish alone instead of waiting for it: getaddrinfo cannot be
  // interrupted and may take minutes, and the one worker would serve no other transfer meanwhile.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(configuration.connectTimeout.count()));
  // The idle timeout: fail when less than one byte a second arrives for the request's interval.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.timeoutInterval)));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration.transferTimeout.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  // A proxy's CONNECT answer stays out of onHeader, which could not tell its head from the
  // response's: libcurl's response code does not change for it. libcurl bounds its size itself.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  const std::string& method = request.httpMethod;
  // A custom method would be kept across redirects; a POST is left to libcurl, which turns it
  // into a GET after 301, 302 and 303 as the platform does. A body alone would make a GET a POST.
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "POST" && (method != "GET" || request.httpBody)) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // A Content-Length over the limit fails at once; the Content-Length of a HEAD answer is no body.
  if (method != "HEAD") {
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->receivedBodyLimit));
  }
  if (request.httpBody) {
    t->requestBody = *request.httpBody;
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size()));
  } else if (method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    // libcurl would announce a form for the empty body; nothing is there to have a type.
    if (!headers.contains("Content-Type")) t->headerList = curl_slist_append(t->headerList, "Content-Type:");
  }

  // libcurl writes this header itself and then decodes what it announced.
  if (auto it = headers.find("Accept-Encoding"); it != headers.end()) {
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, it->second.c_str());
    headers.erase(it);
  }
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's form for a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headerList = curl_slist_append(t->headerList, line.c_str());
  }
  t->headerList = curl_slist_append(t->headerList, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

  {
    std::lock_guard lock(shared_->mutex);
    shared_->incoming.emplace(t->id, std::move(t));
  }
  shared_->wake();
  return task;
}

}  // namespace http
