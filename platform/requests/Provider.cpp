#include "requests/Provider.hpp"

#include <atomic>

namespace requests::detail {

namespace {

class Transfer : public Cancellable {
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

}  // namespace

std::shared_ptr<Cancellable> send(
    const std::function<Endpoint()>& endpoint,
    const std::function<Foundation::URLRequest(const Endpoint&)>& requestClosure,
    std::shared_ptr<const TargetType> target, const Plugins& plugins,
    const std::shared_ptr<http::Client>& session, Foundation::DispatchQueue& queue, Completion completion) {
  auto transfer = std::make_shared<Transfer>();

  std::optional<Foundation::URLRequest> built;
  std::optional<Error> failure;
  try {
    built = requestClosure(endpoint());
  } catch (const Error& e) {
    failure = e;
  } catch (...) {
    failure = Error::underlying(std::current_exception());
  }
  if (failure) {
    // A request that cannot be built fails on the callback queue like any other.
    queue.async([transfer, completion = std::move(completion), error = std::move(*failure)] {
      if (!transfer->isCancelled()) completion(error);
    });
    return transfer;
  }

  Foundation::URLRequest request = std::move(*built);
  for (const auto& plugin : plugins) request = plugin->prepareRequest(std::move(request), *target);
  for (const auto& plugin : plugins) plugin->willSend(request, *target);

  auto task = session->send(
      request, queue,
      [transfer, target, plugins, request, completion = std::move(completion)](http::Outcome outcome) {
        if (transfer->isCancelled()) return;
        std::optional<Result> result;
        if (outcome.response) {
          Response response{outcome.response->statusCode, std::move(outcome.data), request,
                            std::move(outcome.response)};
          if (accepted(target->validationType(), response.statusCode)) {
            result.emplace(std::move(response));
          } else {
            result.emplace(Error::statusCode(std::move(response)));
          }
        } else {
          result.emplace(Error::underlying(outcome.error));
        }
        for (const auto& plugin : plugins) plugin->didReceive(*result, *target);
        for (const auto& plugin : plugins) result.emplace(plugin->process(std::move(*result), *target));
        completion(*result);
      });
  transfer->attach(std::move(task));
  return transfer;
}

}  // namespace requests::detail
