#include "foundation/UnicodeText.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "foundation/DateFormatter.hpp"
#include "foundation/Locale.hpp"
#include "foundation/String.hpp"
#include "foundation/TimeZone.hpp"

namespace {

// Texts of 2^32 + n bytes: n bytes of text, then zero bytes. Cut to ICU's int32_t lengths, such a
// text reads as its first n bytes alone. The mapping is reserved, not filled, so only its first
// page is ever touched.
class TooLongForICU : public ::testing::Test {
 protected:
  static constexpr std::size_t wrap = std::size_t{1} << 32, longestHead = 16;

  void SetUp() override {
    void* p = mmap(nullptr, wrap + longestHead, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB text";
    data_ = static_cast<char*>(p);
    Foundation::Locale::setCurrentForTesting("en_US_POSIX");
    Foundation::TimeZone::setCurrentForTesting("UTC");
  }
  void TearDown() override {
    if (data_ != nullptr) munmap(data_, wrap + longestHead);
    Foundation::Locale::setCurrentForTesting(std::nullopt);
    Foundation::TimeZone::setCurrentForTesting(std::nullopt);
  }
  std::string_view startingWith(std::string_view head) {
    std::memset(data_, 0, longestHead);
    std::memcpy(data_, head.data(), head.size());
    return {data_, wrap + head.size()};
  }

 private:
  char* data_ = nullptr;
};

TEST_F(TooLongForICU, IsRefusedWholeNeverCutShort) {
  Foundation::DateFormatter formatter;
  formatter.dateFormat = "yy-MM-dd";
  EXPECT_EQ(formatter.date(startingWith("19-01-10")), std::nullopt);
  EXPECT_THROW(Foundation::toNFC(startingWith("e\xCC\x81")), std::length_error);
  EXPECT_THROW(Foundation::unicodeText(startingWith("abc")), std::length_error);
}

}  // namespace
