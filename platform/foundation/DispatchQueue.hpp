#pragma once
// The main queue: one serial queue of work, an io_context that the host runs on its main thread.
// Any thread may post to it; everything posted runs on the thread that runs the queue.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <thread>

namespace Foundation {

class DispatchQueue {
 public:
  DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  static DispatchQueue& main();

  // Posts `work` to run later on the queue's thread; never runs it inline.
  void async(std::function<void()> work);

  // Runs queued work on the calling thread until `done` holds (checked after each piece of work
  // and every few milliseconds) or the deadline passes. Returns whether `done` held.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs queued work for the given time.
  void runFor(std::chrono::milliseconds duration);

  // Whether the calling thread is running this queue right now.
  bool isCurrent() const;

  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::atomic<std::thread::id> runner_{};
};

}  // namespace Foundation
