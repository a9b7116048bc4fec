/*
 * Decodes the ten-hit fixture page and checks that converting each hit with the page's total hit
 * count never yields the "NONE" placeholder and always carries that count.
 */
#include <gtest/gtest.h>

#include "foundation/JSON.hpp"
#include "Quillmere/records/FilterResult.hpp"
#include "Quillmere/records/KVRMovie.hpp"
#include "Support.hpp"

namespace {

TEST(ConversionPage, EveryHitOfTheTenHitPageConverts) {
  auto page = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(
      records_test::fixture("filter_ten_hits.json"));
  ASSERT_TRUE(page.hits.data);
  for (const auto& hit : *page.hits.data) {
    Quillmere::KVRMovie movie = hit.makeMovie(page.hits.total.value);
    EXPECT_NE(movie.title, "NONE");
    EXPECT_EQ(movie.totalCount, page.hits.total.value);
  }
}

}  // namespace
