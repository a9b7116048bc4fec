/*
 * Builds a cancellable that runs a plain closure. ClosureSubscription clears the closure before
 * calling it, so any later cancel, even one from inside the closure, does nothing.
 */
#include "combine/Combine.hpp"

namespace Combine {

namespace {
struct ClosureSubscription : Subscription {
  explicit ClosureSubscription(std::function<void()> c) : closure(std::move(c)) {}
  void cancel() override {
    if (auto c = std::move(closure)) {
      closure = nullptr;
      c();
    }
  }
  std::function<void()> closure;
};
}  // namespace

AnyCancellable::AnyCancellable(std::function<void()> cancel)
    : subscription_(std::make_shared<ClosureSubscription>(std::move(cancel))) {}

}  // namespace Combine
