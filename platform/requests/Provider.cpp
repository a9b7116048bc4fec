#include "requests/Provider.hpp"

#include <atomic>

namespace requests::detail {

namespace {

// The caller's handle on one request: it can be cancelled before the request goes out, while
// the HTTP client carries it, or before its result is delivered.
class CancellableRequest : public Cancellable {
 public:
  void cancel() override {
    cancelled_ = true;
    if (auto t = std::move(task_)) t->cancel();
  }
  bool isCancelled() const override { return cancelled_; }
  void attach(std::shared_ptr<http::Client::DataTask> task) { task_ = std::move(task); }

 private:
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<http::Client::DataTask> task_;
};

bool accepted(ValidationType validation, long status) {
  switch (validation) {
    case ValidationType::none:
      return true;
    case ValidationType::successCodes:
      return status >= 200 && status <= 299;
    case ValidationType::successAndRedirectCodes:
      return status >= 200 && status <= 399;
  }
  return true;
}

// The receipt hooks, then the result hooks in plugin order, then the caller.
void deliver(Result result, const TargetType& target, const Plugins& plugins, const Completion& completion) {
  for (const auto& plugin : plugins) plugin->didReceive(result, target);
  for (const auto& plugin : plugins) result = plugin->process(std::move(result), target);
  completion(result);
}

// Headers as the client would send them, the defaults included: a field that cannot go out as
// one line fails the request.
std::optional<Error> headersError(const Foundation::URLRequest& request) {
  for (const auto& [name, value] : http::mergedHeaders(request))
    if (auto error = headerFieldError(name, value)) return error;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<Cancellable> send(
    const std::function<Endpoint()>& endpoint,
    const std::function<Foundation::URLRequest(const Endpoint&)>& requestClosure,
    std::shared_ptr<const TargetType> target, const Plugins& plugins,
    const std::shared_ptr<http::Client>& session, Foundation::DispatchQueue& queue, Completion completion) {
  auto handle = std::make_shared<CancellableRequest>();
  // A request that cannot be built or sent fails on the callback queue like any other, through
  // the plugins' receipt and result hooks.
  auto fail = [&](Error error) {
    queue.async([handle, target, plugins, completion = std::move(completion), error = std::move(error)] {
      if (!handle->isCancelled()) deliver(error, *target, plugins, completion);
    });
    return handle;
  };

  std::optional<Foundation::URLRequest> built;
  try {
    built = requestClosure(endpoint());
  } catch (const Error& e) {
    return fail(e);
  } catch (...) {
    return fail(Error::underlying(std::current_exception()));
  }

  Foundation::URLRequest request = std::move(*built);
  try {
    for (const auto& plugin : plugins) request = plugin->prepareRequest(std::move(request), *target);
  } catch (const Error& e) {
    return fail(e);
  } catch (...) {
    return fail(Error::underlying(std::current_exception()));
  }
  // A preparation hook may have added a header.
  if (auto error = headersError(request)) return fail(std::move(*error));
  for (const auto& plugin : plugins) plugin->willSend(request, *target);

  auto task = session->send(
      request, queue,
      [handle, target, plugins, request, completion = std::move(completion)](http::Outcome outcome) {
        if (handle->isCancelled()) return;
        if (!outcome.response) {
          deliver(Error::underlying(outcome.error), *target, plugins, completion);
          return;
        }
        Response response{outcome.response->statusCode, std::move(outcome.data), request,
                          std::move(outcome.response)};
        if (accepted(target->validationType(), response.statusCode)) {
          deliver(std::move(response), *target, plugins, completion);
        } else {
          deliver(Error::statusCode(std::move(response)), *target, plugins, completion);
        }
      });
  handle->attach(std::move(task));
  return handle;
}

}  // namespace requests::detail
