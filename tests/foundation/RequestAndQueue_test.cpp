/*
 * Checks that URLRequest matches header names regardless of case, that UUID text parses and prints
 * in upper case, and that DispatchQueue runs posted work only on the thread calling runUntil.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/DispatchQueue.hpp"
#include "foundation/URLRequest.hpp"
#include "foundation/UUID.hpp"

namespace {

TEST(URLRequest, HeaderFieldsIgnoreCaseAndAddValueJoinsWithComma) {
  Foundation::URLRequest r("https://example.invalid/a");
  r.setValue("one", "Authorization");
  r.addValue("two", "authorization");
  // addValue under a name differing only in case joins onto the existing field with a comma and
  // space, leaving one entry.
  EXPECT_EQ(r.value("AUTHORIZATION"), "one, two");
  EXPECT_EQ(r.allHTTPHeaderFields().size(), 1u);
  r.setValue("three", "authorization");
  EXPECT_EQ(r.value("Authorization"), "three");
  // A nullopt value removes the field.
  r.setValue(std::nullopt, "Authorization");
  EXPECT_FALSE(r.value("Authorization"));
  r.addValue("x", "X-New");
  EXPECT_EQ(r.value("x-new"), "x");
}

TEST(UUID, TextFormIsUpperCaseAndRoundTrips) {
  auto id = Foundation::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // Rejected: empty, no hyphens, a non-hex digit, one digit too many, a wrong separator.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "E621E1F8+C36C-495A-93FC-0C247A3E6E5F"})
    EXPECT_FALSE(Foundation::UUID::fromString(bad)) << bad;
  Foundation::UUID a, b;
  EXPECT_NE(a, b);
  // Index 14 is the version digit, so a default UUID is a version 4 one.
  EXPECT_EQ(a.uuidString()[14], '4');
}

TEST(DispatchQueue, WorkPostedFromAnotherThreadRunsOnTheRunningThreadInOrder) {
  Foundation::DispatchQueue queue;
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i)
      queue.async([&, i] {
        order.push_back(i);
        ranOn = std::this_thread::get_id();
      });
  });
  poster.join();
  // Posting alone runs nothing; the work waits for runUntil.
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(queue.runUntil([&] { return order.size() == 3; }, std::chrono::seconds(5)));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // A predicate that never holds makes runUntil give up after its timeout and return false.
  EXPECT_FALSE(queue.runUntil([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
