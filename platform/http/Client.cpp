#include "http/Client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/Bundle.hpp"
#include "foundation/Locale.hpp"

namespace http {

std::string HTTPURLResponse::description() const {
  std::string headers;
  for (const auto& [name, value] : headerFields) {
    if (!headers.empty()) headers += ", ";
    headers += fmt::format("\"{}\": \"{}\"", name, value);
  }
  return fmt::format("<HTTPURLResponse: {}> {{ Status Code: {}, Headers {{ {} }} }}", url, statusCode,
                     headers);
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

struct CurlTransfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string requestBody;
  std::string data;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Foundation::DispatchQueue* queue = nullptr;
  Client::Completion completion;
  std::shared_ptr<std::atomic<bool>> cancelled;

  ~CurlTransfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }
};

std::size_t onData(char* bytes, std::size_t size, std::size_t count, void* context) {
  static_cast<CurlTransfer*>(context)->data.append(bytes, size * count);
  return size * count;
}

// The headers of the last response, so those of a redirect are not kept; a header repeated in it
// is one field, its values joined with ", ".
Foundation::HTTPHeaderFields responseHeaders(CURL* easy) {
  Foundation::HTTPHeaderFields fields;
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(easy, CURLH_HEADER, -1, h)) != nullptr;) {
    auto [it, added] = fields.try_emplace(h->name, h->value);
    if (!added) it->second.append(", ").append(h->value);
  }
  return fields;
}

}  // namespace

struct Client::DataTask::Shared {
  Configuration configuration;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<CurlTransfer>> incoming;
  std::vector<std::uint64_t> cancels;
  bool stopping = false;
  std::atomic<std::uint64_t> nextID{1};
  std::thread worker;

  void wake() { curl_multi_wakeup(multi); }

  void run() {
    std::map<std::uint64_t, std::unique_ptr<CurlTransfer>> active;
    for (;;) {
      std::deque<std::unique_ptr<CurlTransfer>> added;
      std::vector<std::uint64_t> cancelled;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        added.swap(incoming);
        cancelled.swap(cancels);
      }
      for (auto& t : added) {
        curl_multi_add_handle(multi, t->easy);
        active.emplace(t->id, std::move(t));
      }
      for (auto id : cancelled) {
        auto it = active.find(id);
        if (it == active.end()) continue;
        curl_multi_remove_handle(multi, it->second->easy);
        drop(std::move(it->second));
        active.erase(it);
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
        auto it = active.find(raw->id);
        auto transfer = std::move(it->second);
        active.erase(it);
        finish(std::move(transfer), result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [id, t] : active) curl_multi_remove_handle(multi, t->easy);
  }

  // The completion and everything it captured are released on the caller's queue.
  static void drop(std::unique_ptr<CurlTransfer> t) {
    auto* queue = t->queue;
    queue->async([completion = std::move(t->completion)] {});
  }

  static void finish(std::unique_ptr<CurlTransfer> t, CURLcode result) {
    Outcome outcome;
    if (result == CURLE_OK) {
      HTTPURLResponse response;
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      char* effective = nullptr;
      curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
      response.statusCode = status;
      if (effective) response.url = effective;
      response.headerFields = responseHeaders(t->easy);
      outcome.response = std::move(response);
      outcome.data = std::move(t->data);
    } else {
      std::string message = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(result);
      outcome.error = std::make_exception_ptr(TransportError(static_cast<int>(result), std::move(message)));
    }
    auto* queue = t->queue;
    queue->async([completion = std::move(t->completion), cancelled = t->cancelled,
                  outcome = std::move(outcome)]() mutable {
      if (!cancelled->load()) completion(std::move(outcome));
    });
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

  auto t = std::make_unique<CurlTransfer>();
  t->id = task->id_;
  t->queue = &queue;
  t->completion = std::move(completion);
  t->cancelled = task->cancelled_;
  t->easy = curl_easy_init();
  CURL* e = t->easy;

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, shared_->configuration.maximumRedirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(shared_->configuration.connectTimeout.count()));
  // The idle timeout: fail when less than one byte a second arrives for the request's interval.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.timeoutInterval)));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  const std::string& method = request.httpMethod;
  // A custom method would be kept across redirects; a POST is left to libcurl, which turns it
  // into a GET after 301, 302 and 303 as the platform does. A body alone would make a GET a POST.
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "POST" && (method != "GET" || request.httpBody)) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (request.httpBody) {
    t->requestBody = *request.httpBody;
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size()));
  } else if (method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
  }

  auto headers = mergedHeaders(request);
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
    shared_->incoming.push_back(std::move(t));
  }
  shared_->wake();
  return task;
}

}  // namespace http
