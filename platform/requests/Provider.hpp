#pragma once
// The provider sends targets: target -> endpoint -> URL request -> plugins -> HTTP client, and the
// result back through the plugins, delivered on the callback queue (the main queue by default).
// Every request goes to the network; equal requests in flight at once are each sent.
#include <concepts>
#include <functional>
#include <memory>
#include <vector>

#include "combine/Combine.hpp"
#include "foundation/DispatchQueue.hpp"
#include "http/Client.hpp"
#include "requests/Endpoint.hpp"
#include "requests/PluginType.hpp"

namespace requests {

enum class StubBehavior { never };

class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

namespace detail {

using Completion = std::function<void(const Result&)>;
using Plugins = std::vector<std::shared_ptr<const PluginType>>;

// The target-independent part of one request. The shared `target` is held until its result has
// been handed to the plugins. A request that cannot be built (the endpoint or request mapping
// throws, or a header field cannot go out as one line once the preparation hooks have run) is
// never sent: its failure goes through the receipt and result hooks like any other.
std::shared_ptr<Cancellable> send(
    const std::function<Endpoint()>& endpoint,
    const std::function<Foundation::URLRequest(const Endpoint&)>& requestClosure,
    std::shared_ptr<const TargetType> target, const Plugins& plugins,
    const std::shared_ptr<http::Client>& session, Foundation::DispatchQueue& queue, Completion completion);

}  // namespace detail

template <class Target>
requires std::derived_from<Target, TargetType> && std::copy_constructible<Target>
class Provider {
 public:
  using EndpointClosure = std::function<Endpoint(const Target&)>;
  // Throws the layer's Error when the endpoint cannot become a request.
  using RequestClosure = std::function<Foundation::URLRequest(const Endpoint&)>;
  using StubClosure = std::function<StubBehavior(const Target&)>;
  using Completion = std::function<void(const Result&)>;

  static Endpoint defaultEndpointMapping(const Target& target) {
    return requests::defaultEndpointMapping(target);
  }
  static Foundation::URLRequest defaultRequestMapping(const Endpoint& e) {
    return requests::defaultRequestMapping(e);
  }
  static StubBehavior neverStub(const Target&) { return StubBehavior::never; }

  explicit Provider(EndpointClosure endpointClosure = defaultEndpointMapping,
                    RequestClosure requestClosure = defaultRequestMapping,
                    StubClosure stubClosure = neverStub, Foundation::DispatchQueue* callbackQueue = nullptr,
                    std::shared_ptr<http::Client> session = http::Client::shared(),
                    std::vector<std::shared_ptr<const PluginType>> plugins = {})
      : state_(std::make_shared<const State>(State{std::move(endpointClosure), std::move(requestClosure),
                                                   std::move(stubClosure), callbackQueue, std::move(session),
                                                   std::move(plugins)})) {}

  const std::vector<std::shared_ptr<const PluginType>>& plugins() const { return state_->plugins; }
  const std::shared_ptr<http::Client>& session() const { return state_->session; }
  Foundation::DispatchQueue* callbackQueue() const { return state_->callbackQueue; }

  // Sends at once; `completion` runs on `callbackQueue`, else the provider's, else the main queue.
  std::shared_ptr<Cancellable> request(const Target& target, Foundation::DispatchQueue* callbackQueue,
                                       Completion completion) const {
    return start(state_, target, callbackQueue, std::move(completion));
  }

  // One request per subscription: one response then finished, or one failure. Cancelling the
  // subscription cancels the transfer.
  Combine::AnyPublisher<Response, Error> requestPublisher(
      const Target& target, Foundation::DispatchQueue* callbackQueue = nullptr) const {
    struct Link : Combine::Subscription {
      Combine::Subscriber<Response, Error> subscriber;
      std::shared_ptr<Cancellable> transfer;
      void cancel() override {
        subscriber = {};
        if (auto t = std::move(transfer)) t->cancel();
      }
      ~Link() override { cancel(); }
    };
    return Combine::AnyPublisher<Response, Error>(
        [state = state_, target, callbackQueue](Combine::Subscriber<Response, Error> subscriber) {
          auto link = std::make_shared<Link>();
          link->subscriber = std::move(subscriber);
          std::weak_ptr<Link> weak = link;
          link->transfer = start(state, target, callbackQueue, [weak](const Result& result) {
            auto l = weak.lock();
            if (!l) return;
            auto s = std::move(l->subscriber);
            l->subscriber = {};
            l->transfer.reset();
            if (result.isSuccess()) {
              if (s.receiveValue) s.receiveValue(result.response());
              if (s.receiveCompletion) s.receiveCompletion(Combine::Completion<Error>::finished());
            } else if (s.receiveCompletion) {
              s.receiveCompletion(Combine::Completion<Error>::failure(result.error()));
            }
          });
          return Combine::SubscriptionPtr(link);
        });
  }

 private:
  struct State {
    EndpointClosure endpointClosure;
    RequestClosure requestClosure;
    StubClosure stubClosure;
    Foundation::DispatchQueue* callbackQueue;
    std::shared_ptr<http::Client> session;
    std::vector<std::shared_ptr<const PluginType>> plugins;
  };

  static std::shared_ptr<Cancellable> start(const std::shared_ptr<const State>& state, const Target& target,
                                            Foundation::DispatchQueue* callbackQueue, Completion completion) {
    auto copy = std::make_shared<const Target>(target);
    Foundation::DispatchQueue& queue =
        callbackQueue ? *callbackQueue
                      : (state->callbackQueue ? *state->callbackQueue : Foundation::DispatchQueue::main());
    return detail::send([state, copy] { return state->endpointClosure(*copy); }, state->requestClosure, copy,
                        state->plugins, state->session, queue, std::move(completion));
  }

  std::shared_ptr<const State> state_;
};

}  // namespace requests
