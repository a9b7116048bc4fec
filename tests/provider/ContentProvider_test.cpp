// The provider's state across loads, against a loopback catalogue on the main queue.
#include "Quillmere/ContentProvider.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "../support/LoopbackServer.hpp"
#include "Catalogue.hpp"
#include "foundation/Bundle.hpp"
#include "foundation/DispatchQueue.hpp"
#include "iKVRCore/Resource.hpp"

namespace {

using namespace std::chrono_literals;
using provider_test::Hit;
using Content = std::shared_ptr<TVServices::TVTopShelfContent>;

// One scripted reply for a catalogue request: its HTTP status, the hits to wrap in a search
// envelope, and a wait before answering.
struct Answer {
  int status = 200;
  std::vector<Hit> hits;
  int delayMs = 0;
};

class ContentProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs on the server's thread; the `type` query parameter picks which scripted
    // list answers.
    server_.server().Get(R"(/api/media/filter/v2/newsDubbed)",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           const std::string type = req.get_param_value("type");
                           Answer answer;
                           {
                             std::lock_guard lock(mutex_);
                             // served_ counts the requests of this type; the n-th request takes
                             // answers n, clamped to the last one, so with answers {A, B} the
                             // requests get A, B, B, and so on. With no answers scripted, the
                             // default Answer gives 200 and no hits.
                             auto n = static_cast<std::size_t>(served_[type]++);
                             auto& list = answers_[type];
                             if (!list.empty()) answer = list[std::min(n, list.size() - 1)];
                           }
                           // Sleeping on the server thread delays only this reply; the main queue
                           // keeps running.
                           if (answer.delayMs > 0)
                             std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
                           res.status = answer.status;
                           res.set_content(provider_test::envelope(answer.hits), "application/json");
                         });
    server_.start();
    // The built extension bundle supplies the localized section titles and other settings; only
    // the catalogue base URL is then pointed at the loopback server.
    auto bundle =
        Foundation::Bundle::open(std::filesystem::path(QUILLMERE_BINARY_DIR) / "bin" / "Quillmere.appex");
    ASSERT_TRUE(bundle);
    bundle->setInfoValue("KVRCatalogueBaseURL", Foundation::PropertyList(server_.base() + "/api"));
    previous_ = Foundation::Bundle::main();
    Foundation::Bundle::setMain(bundle);
  }
  void TearDown() override {
    // Stopping the server straight away could cut off replies that cancelled work is still waiting
    // on.
    Foundation::DispatchQueue::main().runFor(50ms);  // lets cancelled work drain
    server_.stop();
    Foundation::Bundle::setMain(previous_);
  }

  // Answers for the n-th request of a type; the last one repeats.
  void answer(const std::string& type, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_[type] = std::move(answers);
  }

  static std::vector<Hit> posters(const std::string& prefix, int n) {
    std::vector<Hit> hits;
    for (int i = 1; i <= n; ++i) {
      std::string id = prefix + std::to_string(i);
      // Each hit's identifier and title are both prefix plus index ("m1", "m2", …), and each hit
      // has a poster.
      hits.push_back({id, id, "movie", "https://img.example/" + id + ".jpg"});
    }
    return hits;
  }

  static std::vector<std::pair<std::string, std::vector<std::string>>> sections(const Content& content) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    auto sectioned = std::dynamic_pointer_cast<TVServices::TVTopShelfSectionedContent>(content);
    // Content that is not sectioned, including null, gives an empty list, so a comparison with
    // expected sections fails.
    if (!sectioned) return out;
    for (const auto& s : sectioned->sections()) {
      std::vector<std::string> ids;
      for (const auto& item : s->items()) ids.push_back(item->identifier());
      out.emplace_back(s->title.value_or("?"), ids);
    }
    return out;
  }

  // Requests that reached their handler and so took their answer; the server counts a request
  // a little earlier, before it is routed.
  int served() {
    std::lock_guard lock(mutex_);
    int n = 0;
    // Sums the per-type counts, so 2 means both fetches have been handed their answers.
    for (const auto& [type, count] : served_) n += count;
    return n;
  }

  static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return Foundation::DispatchQueue::main().runUntil(done, timeout);
  }

  testing_support::LoopbackServer server_;
  std::mutex mutex_;
  std::map<std::string, std::vector<Answer>> answers_;
  std::map<std::string, int> served_;
  std::shared_ptr<Foundation::Bundle> previous_;
};

// The expected section titles come from the same localized resources the provider uses, so the
// tests do not depend on the language.
const std::string kFilms = iKVRCore::localized(iKVRCore::Resource::Text::movies).utf8();
const std::string kSeries = iKVRCore::localized(iKVRCore::Resource::Text::tvShows).utf8();

// The film request is sent before the series pipeline is built; the request log shows the order
// in which the load sent them.
TEST_F(ContentProviderTest, FilmRequestIsSentFirst) {
  answer("movie", {{200, posters("m", 1)}});
  answer("tvshow", {{200, posters("s", 1)}});
  auto provider = std::make_shared<Quillmere::ContentProvider>();
  int calls = 0;
  // Only the synchronous part of the load is captured; both request lines must already be printed
  // when the call returns.
  testing::internal::CaptureStdout();
  provider->loadTopShelfContent([&calls](Content) { ++calls; });
  const std::string log = testing::internal::GetCapturedStdout();
  const auto films = log.find("&type=movie");
  const auto series = log.find("&type=tvshow");
  ASSERT_NE(films, std::string::npos) << log;
  ASSERT_NE(series, std::string::npos) << log;
  EXPECT_LT(films, series) << log;
  // Waits for the handler, so the load is finished before TearDown stops the server.
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
}

TEST_F(ContentProviderTest, AFailedFetchStillGetsOneAnswer) {
  answer("movie", {{500, posters("m", 2)}});
  // The series answer comes 100 ms late, so it arrives after the film fetch has already failed.
  answer("tvshow", {{200, posters("s", 2), 100}});
  auto provider = std::make_shared<Quillmere::ContentProvider>();
  int errors = 0;
  // Counts only non-null errors sent through the provider's error subject.
  auto watch = provider->errorSubject.sink([&errors](const Combine::AnyError& e) { errors += e != nullptr; });

  int calls = 0;
  Content received;
  provider->loadTopShelfContent([&](Content content) {
    ++calls;
    received = std::move(content);
  });
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  // Keeps the queue running after the first call, so a second call would be caught.
  Foundation::DispatchQueue::main().runFor(200ms);

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(errors, 1);
  // A failed fetch leaves its list absent, not empty.
  EXPECT_FALSE(provider->movieItems);
  ASSERT_TRUE(provider->tvShowItems);
  EXPECT_EQ(provider->tvShowItems->size(), 2u);
  EXPECT_EQ(sections(received), (decltype(sections(received)){{kSeries, {"s1", "s2"}}}));
}

TEST_F(ContentProviderTest, OnlyPlaceholdersGiveEmptyListsAndNoContent) {
  auto bare = posters("m", 3);
  // Without a poster a hit is not shown, so no film item is usable.
  for (auto& h : bare) h.poster.reset();
  answer("movie", {{200, bare}});
  answer("tvshow", {{200, {}}});
  auto provider = std::make_shared<Quillmere::ContentProvider>();
  int calls = 0;
  Content received = std::make_shared<TVServices::TVTopShelfContent>();
  provider->loadTopShelfContent([&](Content content) {
    ++calls;
    received = std::move(content);
  });
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  // With no usable item in either list the handler receives null content.
  EXPECT_EQ(received, nullptr);
  // Both fetches succeeded, so both lists are present but empty, unlike the absent list after a
  // failure.
  ASSERT_TRUE(provider->movieItems && provider->tvShowItems);
  EXPECT_TRUE(provider->movieItems->empty());
  EXPECT_TRUE(provider->tvShowItems->empty());
}

// A second load does not reuse the first one's lists: here its series fetch fails, so its answer
// has films only.
TEST_F(ContentProviderTest, SecondLoadStartsFromAbsentLists) {
  answer("movie", {{200, posters("m", 1)}});
  // The first series request succeeds and every later one gets 503.
  answer("tvshow", {{200, posters("s", 1)}, {503, {}}});
  auto provider = std::make_shared<Quillmere::ContentProvider>();
  std::vector<Content> first, second;
  provider->loadTopShelfContent([&](Content c) { first.push_back(c); });
  ASSERT_TRUE(runUntil([&] { return !first.empty(); }));
  ASSERT_EQ(sections(first[0]).size(), 2u);

  provider->loadTopShelfContent([&](Content c) { second.push_back(c); });
  ASSERT_TRUE(runUntil([&] { return !second.empty(); }));
  Foundation::DispatchQueue::main().runFor(100ms);
  EXPECT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(sections(second[0]), (decltype(sections(second[0])){{kFilms, {"m1"}}}));
  // The second load's failed series fetch leaves the list absent instead of keeping the first
  // load's series.
  EXPECT_FALSE(provider->tvShowItems);
}

// A load that replaces a running one: the first handler is released uncalled and the first
// fetches' answers never count.
TEST_F(ContentProviderTest, ReplacedLoadIsDropped) {
  // The first film and series answers are held back 300 ms, so the second load starts while both
  // are still pending.
  answer("movie", {{200, posters("old", 1), 300}, {200, posters("new", 1)}});
  answer("tvshow", {{200, posters("olds", 1), 300}, {200, posters("news", 1), 400}});
  auto provider = std::make_shared<Quillmere::ContentProvider>();
  // Only the first handler keeps a copy of this token, so the weak pointer expires when that
  // handler is destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> firstHandlerAlive = token;
  int firstCalls = 0;
  provider->loadTopShelfContent([&firstCalls, token](Content) { ++firstCalls; });
  token.reset();
  // Both first requests have reached the handler and are sleeping, so the first load is still
  // running.
  ASSERT_TRUE(runUntil([&] { return served() == 2; }));

  std::vector<Content> second;
  provider->loadTopShelfContent([&](Content c) { second.push_back(c); });
  // The first handler is already released when the second load call returns.
  EXPECT_TRUE(firstHandlerAlive.expired());
  ASSERT_TRUE(runUntil([&] { return !second.empty(); }));
  Foundation::DispatchQueue::main().runFor(200ms);
  EXPECT_EQ(firstCalls, 0);
  ASSERT_EQ(second.size(), 1u);
  // Only the second load's items appear; the delayed first answers add nothing.
  EXPECT_EQ(sections(second[0]), (decltype(sections(second[0])){{kFilms, {"new1"}}, {kSeries, {"news1"}}}));
}

TEST_F(ContentProviderTest, ReleasedProviderNeverAnswers) {
  answer("movie", {{200, posters("m", 1), 200}});
  answer("tvshow", {{200, posters("s", 1), 200}});
  auto provider = std::make_shared<Quillmere::ContentProvider>();
  std::weak_ptr<Quillmere::ContentProvider> alive = provider;
  int calls = 0;
  provider->loadTopShelfContent([&calls](Content) { ++calls; });
  // Both fetches are in flight, waiting 200 ms on the server.
  ASSERT_TRUE(runUntil([&] { return served() == 2; }));
  provider.reset();
  // The test held the only owner, so in-flight work does not keep the provider alive.
  EXPECT_TRUE(alive.expired());
  // Runs well past the 200 ms delay, so the answers have arrived and been dropped.
  Foundation::DispatchQueue::main().runFor(500ms);
  EXPECT_EQ(calls, 0);
}

}  // namespace
