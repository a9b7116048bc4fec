#pragma once
// A small, single-threaded reactive layer: cold publishers, the operators the system uses,
// subjects and cancellables. Everything runs on one queue (the main queue); nothing here locks.
//
// Ownership runs from the subscriber end: an AnyCancellable owns the sink, each stage owns the
// subscription of the stage above it, and callbacks reach a stage only through a weak reference.
// Dropping or cancelling the AnyCancellable therefore tears the chain down and stops the work.
#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace Combine {

// The failure of a publisher that cannot fail.
struct Never {};

// "Any error".
using AnyError = std::exception_ptr;

template <class Failure>
class Completion {
 public:
  static Completion finished() { return Completion(); }
  static Completion failure(Failure error) {
    Completion c;
    c.error_.emplace(std::move(error));
    return c;
  }
  bool isFinished() const { return !error_.has_value(); }
  const Failure& error() const { return *error_; }

 private:
  std::optional<Failure> error_;
};

class Subscription {
 public:
  virtual ~Subscription() = default;
  // Stops the work; nothing more is delivered afterwards. Safe to call more than once.
  virtual void cancel() = 0;
};
using SubscriptionPtr = std::shared_ptr<Subscription>;

template <class Output, class Failure>
struct Subscriber {
  std::function<void(const Output&)> receiveValue;
  std::function<void(const Completion<Failure>&)> receiveCompletion;
};

// Cancels its subscription when cancelled or destroyed. Compared and ordered by identity.
class AnyCancellable {
 public:
  AnyCancellable() = default;
  explicit AnyCancellable(SubscriptionPtr subscription) : subscription_(std::move(subscription)) {}
  explicit AnyCancellable(std::function<void()> cancel);
  AnyCancellable(AnyCancellable&& other) noexcept = default;
  AnyCancellable& operator=(AnyCancellable&& other) noexcept {
    if (this != &other) {
      cancel();
      subscription_ = std::move(other.subscription_);
    }
    return *this;
  }
  AnyCancellable(const AnyCancellable&) = delete;
  AnyCancellable& operator=(const AnyCancellable&) = delete;
  ~AnyCancellable() { cancel(); }

  void cancel() {
    if (auto s = std::move(subscription_)) s->cancel();
  }

  void store(std::set<AnyCancellable>& set) { set.insert(std::move(*this)); }
  void store(std::vector<AnyCancellable>& list) { list.push_back(std::move(*this)); }

  friend bool operator==(const AnyCancellable& a, const AnyCancellable& b) {
    return a.subscription_ == b.subscription_;
  }
  friend std::strong_ordering operator<=>(const AnyCancellable& a, const AnyCancellable& b) {
    return std::compare_three_way{}(a.subscription_.get(), b.subscription_.get());
  }

 private:
  SubscriptionPtr subscription_;
};

namespace detail {

template <class Failure>
AnyError toAnyError(const Failure& failure) {
  if constexpr (std::is_same_v<Failure, AnyError>) {
    return failure;
  } else {
    return std::make_exception_ptr(failure);
  }
}

// One stage between an upstream and a downstream. Each (re)subscription upstream opens a new
// generation; events and late attachments of an older generation are ignored.
template <class Output, class Failure>
class Relay : public Subscription, public std::enable_shared_from_this<Relay<Output, Failure>> {
 public:
  explicit Relay(Subscriber<Output, Failure> downstream)
      : downstream_(std::make_shared<const Subscriber<Output, Failure>>(std::move(downstream))) {}

  std::uint64_t nextGeneration() {
    if (auto u = std::move(upstream_)) u->cancel();
    return ++generation_;
  }
  void attach(std::uint64_t generation, SubscriptionPtr upstream) {
    if (terminated_ || generation != generation_) {
      if (upstream) upstream->cancel();
      return;
    }
    upstream_ = std::move(upstream);
  }
  bool current(std::uint64_t generation) const { return !terminated_ && generation == generation_; }
  bool terminated() const { return terminated_; }

  void send(const Output& value) {
    auto d = downstream_;
    if (!terminated_ && d && d->receiveValue) d->receiveValue(value);
  }
  void finish(const Completion<Failure>& completion) {
    if (terminated_) return;
    terminated_ = true;
    auto d = std::move(downstream_);
    if (auto u = std::move(upstream_)) u->cancel();
    if (d && d->receiveCompletion) d->receiveCompletion(completion);
  }
  void cancel() override {
    if (terminated_) return;
    terminated_ = true;
    downstream_.reset();
    if (auto u = std::move(upstream_)) u->cancel();
  }

 private:
  std::shared_ptr<const Subscriber<Output, Failure>> downstream_;
  SubscriptionPtr upstream_;
  std::uint64_t generation_ = 0;
  bool terminated_ = false;
};

// Opens a new generation of `state` and subscribes it to `upstream`; the handlers run only while
// `state` lives and that generation is current.
template <class State, class Upstream, class OnValue, class OnCompletion>
void connect(const std::shared_ptr<State>& state, const Upstream& upstream, OnValue onValue,
             OnCompletion onCompletion) {
  using In = typename Upstream::OutputType;
  using InFailure = typename Upstream::FailureType;
  auto generation = state->nextGeneration();
  std::weak_ptr<State> weak = state;
  Subscriber<In, InFailure> forward{
      [weak, generation, onValue](const In& value) {
        if (auto s = weak.lock(); s && s->current(generation)) onValue(*s, value);
      },
      [weak, generation, onCompletion](const Completion<InFailure>& completion) {
        if (auto s = weak.lock(); s && s->current(generation)) onCompletion(*s, completion);
      }};
  state->attach(generation, upstream.subscribe(std::move(forward)));
}

// Handlers that pass an event on unchanged.
inline constexpr auto sendOn = [](auto& state, const auto& value) { state.send(value); };
inline constexpr auto finishOn = [](auto& state, const auto& completion) { state.finish(completion); };

}  // namespace detail

template <class Output, class Failure>
class AnyPublisher {
 public:
  using OutputType = Output;
  using FailureType = Failure;
  using SubscribeFunction = std::function<SubscriptionPtr(Subscriber<Output, Failure>)>;

  // `subscribe` starts the work for one subscriber; it may deliver before it returns.
  explicit AnyPublisher(SubscribeFunction subscribe)
      : subscribe_(std::make_shared<const SubscribeFunction>(std::move(subscribe))) {}

  SubscriptionPtr subscribe(Subscriber<Output, Failure> subscriber) const {
    return (*subscribe_)(std::move(subscriber));
  }

  AnyPublisher eraseToAnyPublisher() const { return *this; }

  template <class F>
  auto map(F transform) const {
    using Mapped = std::decay_t<std::invoke_result_t<F&, const Output&>>;
    using State = detail::Relay<Mapped, Failure>;
    auto upstream = *this;
    return AnyPublisher<Mapped, Failure>([upstream, transform](Subscriber<Mapped, Failure> downstream) {
      auto state = std::make_shared<State>(std::move(downstream));
      detail::connect(
          state, upstream, [transform](State& s, const Output& v) { s.send(transform(v)); },
          detail::finishOn);
      return SubscriptionPtr(state);
    });
  }

  // A thrown error ends the stream with that error; the failure type becomes any error.
  template <class F>
  auto tryMap(F transform) const {
    using Mapped = std::decay_t<std::invoke_result_t<F&, const Output&>>;
    using State = detail::Relay<Mapped, AnyError>;
    auto upstream = *this;
    return AnyPublisher<Mapped, AnyError>([upstream, transform](Subscriber<Mapped, AnyError> downstream) {
      auto state = std::make_shared<State>(std::move(downstream));
      detail::connect(
          state, upstream,
          [transform](State& s, const Output& v) {
            std::optional<Mapped> mapped;
            try {
              mapped.emplace(transform(v));
            } catch (...) {
              s.finish(Completion<AnyError>::failure(std::current_exception()));
              return;
            }
            s.send(*mapped);
          },
          [](State& s, const Completion<Failure>& c) {
            if (c.isFinished()) {
              s.finish(Completion<AnyError>::finished());
            } else {
              s.finish(Completion<AnyError>::failure(detail::toAnyError(c.error())));
            }
          });
      return SubscriptionPtr(state);
    });
  }

  // On failure, continues with the publisher `handler` returns for the error.
  template <class F>
  auto catch_(F handler) const {
    using Replacement = std::decay_t<std::invoke_result_t<F&, const Failure&>>;
    using NewFailure = typename Replacement::FailureType;
    static_assert(std::is_same_v<typename Replacement::OutputType, Output>);
    using State = detail::Relay<Output, NewFailure>;
    auto upstream = *this;
    return AnyPublisher<Output, NewFailure>([upstream, handler](Subscriber<Output, NewFailure> downstream) {
      auto state = std::make_shared<State>(std::move(downstream));
      detail::connect(state, upstream, detail::sendOn, [handler](State& s, const Completion<Failure>& c) {
        if (c.isFinished()) {
          s.finish(Completion<NewFailure>::finished());
          return;
        }
        AnyPublisher<Output, NewFailure> replacement = handler(c.error()).eraseToAnyPublisher();
        detail::connect(s.shared_from_this(), replacement, detail::sendOn, detail::finishOn);
      });
      return SubscriptionPtr(state);
    });
  }

  // Subscribes once more after each failure, up to `times` more times; then the failure passes on.
  AnyPublisher retry(std::int64_t times) const {
    using State = detail::Relay<Output, Failure>;
    struct Retrying : State {
      Retrying(Subscriber<Output, Failure> downstream, AnyPublisher source, std::int64_t times)
          : State(std::move(downstream)), upstream(std::move(source)), remaining(times) {}
      AnyPublisher upstream;
      std::int64_t remaining;
      void start() {
        detail::connect(std::static_pointer_cast<Retrying>(this->shared_from_this()), upstream,
                        detail::sendOn, [](Retrying& s, const Completion<Failure>& c) {
                          if (!c.isFinished() && s.remaining > 0) {
                            --s.remaining;
                            s.start();
                          } else {
                            s.finish(c);
                          }
                        });
      }
    };
    auto upstream = *this;
    return AnyPublisher([upstream, times](Subscriber<Output, Failure> downstream) {
      auto state = std::make_shared<Retrying>(std::move(downstream), upstream, times);
      state->start();
      return SubscriptionPtr(state);
    });
  }

  // The first value, then finished; the upstream is cancelled as soon as it arrives.
  AnyPublisher first() const {
    using State = detail::Relay<Output, Failure>;
    auto upstream = *this;
    return AnyPublisher([upstream](Subscriber<Output, Failure> downstream) {
      auto state = std::make_shared<State>(std::move(downstream));
      detail::connect(
          state, upstream,
          [](State& s, const Output& v) {
            auto keep = s.shared_from_this();
            s.send(v);
            s.finish(Completion<Failure>::finished());
          },
          detail::finishOn);
      return SubscriptionPtr(state);
    });
  }

  AnyCancellable sink(std::function<void(const Completion<Failure>&)> receiveCompletion,
                      std::function<void(const Output&)> receiveValue) const {
    using State = detail::Relay<Output, Failure>;
    // The sink's closures are released once the stream ends or is cancelled.
    auto state = std::make_shared<State>(
        Subscriber<Output, Failure>{std::move(receiveValue), std::move(receiveCompletion)});
    detail::connect(state, *this, detail::sendOn, detail::finishOn);
    return AnyCancellable(SubscriptionPtr(state));
  }

  AnyCancellable sink(
      std::function<void(const Output&)> receiveValue) const requires std::is_same_v<Failure, Never> {
    return sink([](const Completion<Never>&) {}, std::move(receiveValue));
  }

 private:
  std::shared_ptr<const SubscribeFunction> subscribe_;
};

namespace detail {
struct Done : Subscription {
  void cancel() override {}
};
inline SubscriptionPtr done() {
  return std::make_shared<Done>();
}
}  // namespace detail

// One value, then finished.
template <class Output>
class Just : public AnyPublisher<Output, Never> {
 public:
  explicit Just(Output value)
      : AnyPublisher<Output, Never>([value = std::move(value)](Subscriber<Output, Never> s) {
          if (s.receiveValue) s.receiveValue(value);
          if (s.receiveCompletion) s.receiveCompletion(Completion<Never>::finished());
          return detail::done();
        }) {}
};

// No value; finishes at once, or never when `completeImmediately` is false.
template <class Output, class Failure>
class Empty : public AnyPublisher<Output, Failure> {
 public:
  explicit Empty(bool completeImmediately = true)
      : AnyPublisher<Output, Failure>([completeImmediately](Subscriber<Output, Failure> s) {
          if (completeImmediately && s.receiveCompletion)
            s.receiveCompletion(Completion<Failure>::finished());
          return detail::done();
        }) {}
};

// Fails at once with `error`.
template <class Output, class Failure>
class Fail : public AnyPublisher<Output, Failure> {
 public:
  explicit Fail(Failure error)
      : AnyPublisher<Output, Failure>([error = std::move(error)](Subscriber<Output, Failure> s) {
          if (s.receiveCompletion) s.receiveCompletion(Completion<Failure>::failure(error));
          return detail::done();
        }) {}
};

// Sends what it is given to every current subscriber. Copies share one subject.
template <class Output, class Failure>
class PassthroughSubject : public AnyPublisher<Output, Failure> {
  struct Link : Subscription {
    Subscriber<Output, Failure> subscriber;
    bool active = true;
    void cancel() override {
      active = false;
      subscriber = {};
    }
  };
  struct Core {
    std::vector<std::weak_ptr<Link>> links;
    std::optional<Completion<Failure>> completion;
  };

 public:
  PassthroughSubject() : PassthroughSubject(std::make_shared<Core>()) {}

  void send(const Output& value) {
    for (const auto& link : live()) {
      if (link->active && link->subscriber.receiveValue) {
        auto receive = link->subscriber.receiveValue;
        receive(value);
      }
    }
  }
  void send(const Completion<Failure>& completion) {
    if (core_->completion) return;
    core_->completion = completion;
    auto links = live();
    core_->links.clear();
    for (const auto& link : links) {
      if (!link->active) continue;
      auto receive = std::move(link->subscriber.receiveCompletion);
      link->cancel();
      if (receive) receive(completion);
    }
  }

 private:
  explicit PassthroughSubject(std::shared_ptr<Core> core)
      : AnyPublisher<Output, Failure>([core](Subscriber<Output, Failure> s) {
          if (core->completion) {
            if (s.receiveCompletion) s.receiveCompletion(*core->completion);
            return detail::done();
          }
          auto link = std::make_shared<Link>();
          link->subscriber = std::move(s);
          core->links.push_back(link);
          return SubscriptionPtr(link);
        }),
        core_(std::move(core)) {}

  std::vector<std::shared_ptr<Link>> live() {
    std::vector<std::shared_ptr<Link>> out;
    std::erase_if(core_->links, [&](const std::weak_ptr<Link>& w) {
      auto l = w.lock();
      if (!l || !l->active) return true;
      out.push_back(std::move(l));
      return false;
    });
    return out;
  }

  std::shared_ptr<Core> core_;
};

}  // namespace Combine
