#include "foundation/DispatchQueue.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace Foundation {

DispatchQueue::DispatchQueue() : guard_(boost::asio::make_work_guard(context_)) {}

DispatchQueue& DispatchQueue::main() {
  // Never destroyed: work posted by other threads during exit must still find a queue.
  static auto* queue = new DispatchQueue();
  return *queue;
}

void DispatchQueue::async(std::function<void()> work) {
  boost::asio::post(context_, std::move(work));
}

bool DispatchQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto previous = runner_.exchange(std::this_thread::get_id());
  bool reached = done();
  while (!reached) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (context_.stopped()) context_.restart();
    // Wake now and then: the condition may turn true on another thread without any work posted.
    context_.run_one_until(std::min(deadline, now + std::chrono::milliseconds(5)));
    reached = done();
  }
  runner_.store(previous);
  return reached;
}

void DispatchQueue::runFor(std::chrono::milliseconds duration) {
  runUntil([] { return false; }, duration);
}

bool DispatchQueue::isCurrent() const {
  return runner_.load() == std::this_thread::get_id();
}

}  // namespace Foundation
