/*
 * Tests the Combine publishers and operators against hand-driven sources. Source hands out a cold
 * publisher whose subscriptions the test feeds and inspects, and Recorder gathers what a sink
 * receives. The cases cover restarting per subscription, retry counts, first, catch_, tryMap's
 * error conversion, cancellation reaching the source, a subject's late subscribers and remembered
 * completion, and Just and Empty.
 */
#include "combine/Combine.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace Combine;

struct Oops : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A cold source that counts its subscriptions and lets the test drive each one.
struct Source {
  // The state of one subscription: the subscriber to feed and whether its handle was cancelled.
  struct Live {
    Subscriber<int, std::string> subscriber;
    bool cancelled = false;
  };
  int subscriptions = 0;
  // Every subscription stays here, so a cancelled one can still be inspected; value, fail and
  // finish always drive the newest.
  std::vector<std::shared_ptr<Live>> live;

  AnyPublisher<int, std::string> publisher() {
    return AnyPublisher<int, std::string>([this](Subscriber<int, std::string> s) {
      ++subscriptions;
      auto l = std::make_shared<Live>();
      l->subscriber = std::move(s);
      live.push_back(l);
      // The handle only records the cancellation and keeps the subscriber reachable, so a test can
      // still send to it and check that nothing arrives.
      struct Handle : Subscription {
        std::shared_ptr<Live> l;
        void cancel() override { l->cancelled = true; }
      };
      auto h = std::make_shared<Handle>();
      h->l = l;
      return SubscriptionPtr(h);
    });
  }
  void value(int v) { live.back()->subscriber.receiveValue(v); }
  void fail(std::string e) { live.back()->subscriber.receiveCompletion(Completion<std::string>::failure(e)); }
  void finish() { live.back()->subscriber.receiveCompletion(Completion<std::string>::finished()); }
};

template <class O, class F>
struct Recorder {
  std::vector<O> values;
  int completions = 0;
  std::optional<F> failure;
  // Counts every completion and keeps the error only for a failure, so failure stays empty after a
  // normal finish.
  AnyCancellable attach(const AnyPublisher<O, F>& p) {
    return p.sink(
        [this](const Completion<F>& c) {
          ++completions;
          if (!c.isFinished()) failure = c.error();
        },
        [this](const O& v) { values.push_back(v); });
  }
};

// source.value(5) reaches only the newest subscriber, so a sees 1 doubled and b sees 5 doubled,
// and neither sees the other's value.
TEST(Combine, ColdPublisherStartsAnewForEverySubscription) {
  Source source;
  auto p = source.publisher().map([](int v) { return v * 2; });
  Recorder<int, std::string> a, b;
  auto ca = a.attach(p);
  source.value(1);
  auto cb = b.attach(p);
  source.value(5);
  EXPECT_EQ(source.subscriptions, 2);
  EXPECT_EQ(a.values, std::vector<int>{2});
  EXPECT_EQ(b.values, std::vector<int>{10});
}

// retry(1) allows one resubscription: the first failure is swallowed and the source subscribed
// again, and the second failure is passed on as the only completion.
TEST(Combine, RetryResubscribesOnFailureOnlyAsOftenAsAsked) {
  Source source;
  Recorder<int, std::string> r;
  auto c = r.attach(source.publisher().retry(1));
  source.fail("first");
  EXPECT_EQ(source.subscriptions, 2);
  EXPECT_EQ(r.completions, 0);
  source.fail("second");
  EXPECT_EQ(source.subscriptions, 2);
  EXPECT_EQ(r.completions, 1);
  EXPECT_EQ(r.failure, "second");
}

// The failure happens during subscription itself: retry(3) gives the initial attempt plus three
// retries, four in all, and then one completion.
TEST(Combine, RetryOfASynchronousFailureEndsAfterTheLastAttempt) {
  int attempts = 0;
  AnyPublisher<int, std::string> failing([&](Subscriber<int, std::string> s) {
    ++attempts;
    s.receiveCompletion(Completion<std::string>::failure("no"));
    return SubscriptionPtr();
  });
  Recorder<int, std::string> r;
  auto c = r.attach(failing.retry(3));
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(r.completions, 1);
}

// first() cancels upstream as soon as a value arrives and then finishes without failure.
TEST(Combine, FirstTakesOneValueAndCancelsUpstream) {
  Source source;
  Recorder<int, std::string> r;
  auto c = r.attach(source.publisher().first());
  source.value(7);
  EXPECT_TRUE(source.live.back()->cancelled);
  EXPECT_EQ(r.values, std::vector<int>{7});
  EXPECT_EQ(r.completions, 1);
  EXPECT_FALSE(r.failure);
}

// The string failure goes to the closure, whose Fail takes its place, so the recorded error is the
// exception built from it.
TEST(Combine, CatchReplacesTheFailureWithAnotherPublisher) {
  Source source;
  Recorder<int, AnyError> r;
  auto c = r.attach(source.publisher().catch_([](const std::string& e) {
    return Fail<int, AnyError>(std::make_exception_ptr(Oops("mapped " + e)));
  }));
  source.fail("x");
  ASSERT_TRUE(r.failure);
  try {
    std::rethrow_exception(*r.failure);
  } catch (const Oops& e) {
    EXPECT_STREQ(e.what(), "mapped x");
  }
  // A synchronous replacement value after a failure reaches the sink too.
  Recorder<int, Never> j;
  auto cj = j.attach(Fail<int, std::string>("y").catch_([](const std::string&) { return Just<int>(3); }));
  EXPECT_EQ(j.values, std::vector<int>{3});
  EXPECT_EQ(j.completions, 1);
}

// The throw for -1 becomes the failure and cancels the source; the later 2, sent to the cancelled
// subscriber, never reaches the recorder.
TEST(Combine, TryMapTurnsAThrowIntoTheFailureAndStopsUpstream) {
  Source source;
  Recorder<int, AnyError> r;
  auto c = r.attach(source.publisher().tryMap([](int v) -> int {
    if (v < 0) throw Oops("negative");
    return v;
  }));
  source.value(1);
  source.value(-1);
  EXPECT_TRUE(source.live.back()->cancelled);
  source.value(2);
  EXPECT_EQ(r.values, std::vector<int>{1});
  EXPECT_EQ(r.completions, 1);
  EXPECT_TRUE(r.failure && *r.failure);
}

// An upstream error of another type reaches the sink as an AnyError that holds the original
// exception.
TEST(Combine, UpstreamFailureOfTryMapBecomesAnyError) {
  Recorder<int, AnyError> r;
  auto c = r.attach(Fail<int, Oops>(Oops("boom")).tryMap([](int v) { return v; }));
  ASSERT_TRUE(r.failure);
  EXPECT_THROW(std::rethrow_exception(*r.failure), Oops);
}

// Cancelling the outermost cancellable passes through map, first and retry to the source's handle.
TEST(Combine, CancellingStopsDeliveryAndReachesTheSource) {
  Source source;
  Recorder<int, std::string> r;
  {
    auto c = r.attach(source.publisher().retry(1).first().map([](int v) { return v; }));
    c.cancel();
    EXPECT_TRUE(source.live.back()->cancelled);
  }
  Recorder<int, std::string> dropped;
  // The discarded AnyCancellable cancels when it is destroyed, so the subscription ends before any
  // value is sent.
  dropped.attach(source.publisher());  // the cancellable dies at once
  EXPECT_TRUE(source.live.back()->cancelled);
  source.value(1);
  EXPECT_TRUE(dropped.values.empty());
}

// The sink clears the bag holding its own cancellable while it runs, so the second send must reach
// no one.
TEST(Combine, CancellingFromInsideTheSinkIsSafe) {
  PassthroughSubject<int, Never> subject;
  std::set<AnyCancellable> bag;
  int seen = 0;
  subject
      .sink([&](const int&) {
        ++seen;
        bag.clear();
      })
      .store(bag);
  subject.send(1);
  subject.send(2);
  EXPECT_EQ(seen, 1);
}

// A late subscriber sees only values sent after it joined. After the failure, send(3) reaches
// nobody, and a subscriber joining afterwards receives the stored failure at once.
TEST(Combine, SubjectReachesCurrentSubscribersAndRemembersItsCompletion) {
  PassthroughSubject<int, std::string> subject;
  Recorder<int, std::string> early, late;
  auto a = early.attach(subject);
  subject.send(1);
  auto b = late.attach(subject.eraseToAnyPublisher());
  subject.send(2);
  subject.send(Completion<std::string>::failure("end"));
  subject.send(3);
  EXPECT_EQ(early.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(late.values, std::vector<int>{2});
  EXPECT_EQ(early.failure, "end");
  Recorder<int, std::string> after;
  auto c = after.attach(subject);
  EXPECT_EQ(after.failure, "end");
}

// Empty(false) never completes, so its recorder counts no completion, while the default Empty
// finishes at once.
TEST(Combine, JustAndEmpty) {
  Recorder<int, Never> j;
  auto a = j.attach(Just<int>(4).map([](int v) { return v + 1; }));
  EXPECT_EQ(j.values, std::vector<int>{5});
  EXPECT_EQ(j.completions, 1);
  Recorder<int, std::string> e, never;
  auto b = e.attach(Empty<int, std::string>());
  auto c = never.attach(Empty<int, std::string>(false));
  EXPECT_EQ(e.completions, 1);
  EXPECT_EQ(never.completions, 0);
}

}  // namespace
