#include "Quillmere/records/Artwork.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Quillmere/records/InfoLabels.hpp"
#include "foundation/Bundle.hpp"

namespace {

using Foundation::String;
using Quillmere::normalizedLargeImageURL;
using Quillmere::normalizedThumbnailURL;

// The fan-art asset host "x" and a preview host of 2,048 "x", the longest an address within the
// limit can name, as settings of the main bundle for one test: the thumbnail form of an address of
// 2,048 "x" replaces each of its bytes and would be 2,048 * 2,062 bytes, some 4 MB.
struct HostAtEveryByte {
  static constexpr std::size_t kRewritten = Quillmere::kImageURLLimit * (Quillmere::kImageURLLimit + 14);
  // A thousand records of such addresses: building each form before measuring it writes gigabytes
  // and takes minutes; measured first, they take well under a second.
  static constexpr int kRecords = 1'000;
  static constexpr auto kBound = std::chrono::seconds(20);

  const String address{std::string(Quillmere::kImageURLLimit, 'x')};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "artwork_long_host_bundle";
  std::shared_ptr<Foundation::Bundle> previous = Foundation::Bundle::main();

  HostAtEveryByte() {
    std::filesystem::create_directories(dir);
    auto bundle = Foundation::Bundle::open(dir);
    bundle->setInfoValue("KVRImageHostFanartAssets", Foundation::PropertyList(std::string("x")));
    bundle->setInfoValue("KVRImageHostFanart", Foundation::PropertyList(address.utf8()));
    Foundation::Bundle::setMain(bundle);
  }
  ~HostAtEveryByte() {
    Foundation::Bundle::setMain(previous);
    std::filesystem::remove_all(dir);
  }
  static std::string line(std::size_t sent, std::size_t rewritten) {
    return fmt::format(
        "Top Shelf: an image address of {} bytes, {} once rewritten, is longer than the 2048-byte limit and "
        "counts as none\n",
        sent, rewritten);
  }
};

TEST(Artwork, ThumbnailAndLargeFormsPerService) {
  struct Case {
    const char* address;
    const char* thumbnail;
    const char* large;
  } cases[] = {
      {"https://image.tmdb.org/t/p/original/a.jpg", "https://image.tmdb.org/t/p/w500/a.jpg",
       "https://image.tmdb.org/t/p/w3840/a.jpg"},
      {"https://image.tmdb.org/t/p/w500/a.jpg", "https://image.tmdb.org/t/p/w500/a.jpg",
       "https://image.tmdb.org/t/p/w500/a.jpg"},
      {"http://image.tmdb.org/t/p/w780/a.jpg", "https://image.tmdb.org/t/p/w780/a.jpg",
       "https://image.tmdb.org/t/p/w780/a.jpg"},
      // csfd: the size suffix, then a scheme when there is none.
      {"http://image.pmgstatic.com/files/a.jpg", "https://image.pmgstatic.com/files/a.jpg?w600h800",
       "https://image.pmgstatic.com/files/a.jpg?w3840"},
      {"//image.pmgstatic.com/a.jpg", "https://image.pmgstatic.com/a.jpg?w600h800",
       "https://image.pmgstatic.com/a.jpg?w3840"},
      {"image.pmgstatic.com/a.jpg", "https://image.pmgstatic.com/a.jpg?w600h800",
       "https://image.pmgstatic.com/a.jpg?w3840"},
      {"image.pmgstatic.com//a.jpg", "https:image.pmgstatic.com//a.jpg?w600h800",
       "https:image.pmgstatic.com//a.jpg?w3840"},
      {"https://image.pmgstatic.com/a.jpg?x=1", "https://image.pmgstatic.com/a.jpg?x=1?w600h800",
       "https://image.pmgstatic.com/a.jpg?x=1?w3840"},
      {"https://image.pmgstatic.com/a.jpg?w600h800", "https://image.pmgstatic.com/a.jpg?w600h800",
       "https://image.pmgstatic.com/a.jpg?w600h800?w3840"},
      // TVDB: "_t" before the file's extension.
      {"http://artworks.thetvdb.com/banners/posters/81189-1.jpg",
       "https://artworks.thetvdb.com/banners/posters/81189-1_t.jpg",
       "https://artworks.thetvdb.com/banners/posters/81189-1.jpg"},
      {"https://thetvdb.com/banners/fanart?v=2", "https://thetvdb.com/banners/fanart_t?v=2",
       "https://thetvdb.com/banners/fanart?v=2"},
      {"https://thetvdb.com/banners/a_t.jpg", "https://thetvdb.com/banners/a_t.jpg",
       "https://thetvdb.com/banners/a_t.jpg"},
      {"https://thetvdb.com", "https://thetvdb.com", "https://thetvdb.com"},
      // fanart: moved from the asset host to the preview base.
      {"http://assets.fanart.tv/fanart/movies/1/a.jpg",
       "https://fanart.tv/detailpreview/fanart/movies/1/a.jpg",
       "https://assets.fanart.tv/fanart/movies/1/a.jpg"},
      {"https://fanart.tv/detailpreview/fanart/a.jpg", "https://fanart.tv/detailpreview/fanart/a.jpg",
       "https://fanart.tv/detailpreview/fanart/a.jpg"},
      // An address that names two services: the rules in their order, and one whose service already
      // carries its size passes the address on.
      {"https://image.tmdb.org/t/p/original/a.jpg?via=image.pmgstatic.com",
       "https://image.tmdb.org/t/p/w500/a.jpg?via=image.pmgstatic.com",
       "https://image.tmdb.org/t/p/w3840/a.jpg?via=image.pmgstatic.com"},
      {"https://image.tmdb.org/t/p/w500/a.jpg?via=image.pmgstatic.com",
       "https://image.tmdb.org/t/p/w500/a.jpg?via=image.pmgstatic.com?w600h800",
       "https://image.tmdb.org/t/p/w500/a.jpg?via=image.pmgstatic.com"},
      {"https://image.tmdb.org/t/p/w3840/a.jpg?via=image.pmgstatic.com",
       "https://image.tmdb.org/t/p/w3840/a.jpg?via=image.pmgstatic.com",
       "https://image.tmdb.org/t/p/w3840/a.jpg?via=image.pmgstatic.com?w3840"},
      {"https://image.pmgstatic.com/thetvdb.com/a.jpg",
       "https://image.pmgstatic.com/thetvdb.com/a.jpg?w600h800",
       "https://image.pmgstatic.com/thetvdb.com/a.jpg?w3840"},
      {"https://image.pmgstatic.com/thetvdb.com/a.jpg?w600h800",
       "https://image.pmgstatic.com/thetvdb.com/a_t.jpg?w600h800",
       "https://image.pmgstatic.com/thetvdb.com/a.jpg?w600h800?w3840"},
      {"https://assets.fanart.tv/thetvdb.com/a.jpg", "https://assets.fanart.tv/thetvdb.com/a_t.jpg",
       "https://assets.fanart.tv/thetvdb.com/a.jpg"},
      {"https://assets.fanart.tv/thetvdb.com/a_t.jpg", "https://fanart.tv/detailpreview/thetvdb.com/a_t.jpg",
       "https://assets.fanart.tv/thetvdb.com/a_t.jpg"},
      {"http://example.com/a.jpg?u=http://x", "https://example.com/a.jpg?u=https://x",
       "https://example.com/a.jpg?u=https://x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizedThumbnailURL(c.address), c.thumbnail) << c.address;
    EXPECT_EQ(normalizedLargeImageURL(c.address), c.large) << c.address;
  }
}

TEST(Artwork, HostsAreSettingsOfTheMainBundle) {
  auto dir = std::filesystem::temp_directory_path() / "artwork_hosts_bundle";
  std::filesystem::create_directories(dir);
  auto bundle = Foundation::Bundle::open(dir);
  ASSERT_TRUE(bundle);
  bundle->setInfoValue("KVRImageHostTMDb", Foundation::PropertyList(std::string("img.example")));
  bundle->setInfoValue("KVRImageHostCSFD", Foundation::PropertyList(std::string("")));
  auto previous = Foundation::Bundle::main();
  Foundation::Bundle::setMain(bundle);
  EXPECT_EQ(normalizedThumbnailURL("https://img.example/original/a.jpg"), "https://img.example/w500/a.jpg");
  EXPECT_EQ(normalizedThumbnailURL("https://image.tmdb.org/t/p/original/a.jpg"),
            "https://image.tmdb.org/t/p/original/a.jpg");
  // An empty setting names no service rather than every address.
  EXPECT_EQ(normalizedLargeImageURL("https://example.com/a.jpg"), "https://example.com/a.jpg");
  Foundation::Bundle::setMain(previous);
  std::filesystem::remove_all(dir);
}

// The rules that lengthen an address, each to exactly the limit and one byte past it. The rewritten
// form is padded in the middle to the length wanted; the address as sent is then shorter by what the
// rule adds.
TEST(Artwork, RewrittenFormPastTheLimitIsNoImage) {
  enum class Form { thumbnail, large };
  struct Case {
    Form form;
    const char *sentHead, *sentTail, *rewrittenHead, *rewrittenTail;
  } cases[] = {
      // "https://" for each "http://", three here.
      {Form::thumbnail, "http://example.com/a?u=http://b&v=http://c&", "",
       "https://example.com/a?u=https://b&v=https://c&", ""},
      {Form::large, "http://example.com/a?u=http://b&v=http://c&", "",
       "https://example.com/a?u=https://b&v=https://c&", ""},
      {Form::thumbnail, "https://image.pmgstatic.com/", ".jpg", "https://image.pmgstatic.com/",
       ".jpg?w600h800"},
      {Form::large, "https://image.pmgstatic.com/", ".jpg", "https://image.pmgstatic.com/", ".jpg?w3840"},
      // The scheme added after the suffix: one past the limit only through it (the thumbnail: 2,032
      // bytes as sent, 2,041 with its suffix, 2,049 with "https://").
      {Form::thumbnail, "image.pmgstatic.com/", ".jpg", "https://image.pmgstatic.com/", ".jpg?w600h800"},
      {Form::large, "//image.pmgstatic.com/", ".jpg", "https://image.pmgstatic.com/", ".jpg?w3840"},
      {Form::thumbnail, "https://thetvdb.com/banners/", ".jpg", "https://thetvdb.com/banners/", "_t.jpg"},
      {Form::thumbnail, "https://assets.fanart.tv/", ".jpg", "https://fanart.tv/detailpreview/", ".jpg"},
  };
  for (const auto& c : cases) {
    const std::size_t frame = std::strlen(c.rewrittenHead) + std::strlen(c.rewrittenTail);
    for (std::size_t length : {Quillmere::kImageURLLimit, Quillmere::kImageURLLimit + 1}) {
      const std::string pad(length - frame, 'p');
      const String sent(c.sentHead + pad + c.sentTail);
      const bool within = length <= Quillmere::kImageURLLimit;
      const String expected(within ? c.rewrittenHead + pad + c.rewrittenTail : "");
      const bool thumbnail = c.form == Form::thumbnail;
      SCOPED_TRACE(testing::Message()
                   << c.sentHead << " to " << length << (thumbnail ? " thumbnail" : " large"));
      ASSERT_EQ(expected.byteCount(), within ? length : 0);
      EXPECT_EQ(thumbnail ? normalizedThumbnailURL(sent) : normalizedLargeImageURL(sent), expected);

      // The same through the initialiser, the poster taking the thumbnail form and the banner the
      // large one: none past the limit, said so with both lengths.
      testing::internal::CaptureStdout();
      Quillmere::Art art =
          Quillmere::Art::make(thumbnail ? Quillmere::Art{.poster = sent} : Quillmere::Art{.banner = sent});
      const auto& field = thumbnail ? art.poster : art.banner;
      std::string printed = testing::internal::GetCapturedStdout();
      if (within) {
        EXPECT_EQ(field, expected);
        EXPECT_EQ(printed, "");
      } else {
        EXPECT_EQ(field, std::nullopt);
        EXPECT_EQ(printed,
                  fmt::format("Top Shelf: an image address of {} bytes, {} once rewritten, is longer "
                              "than the 2048-byte limit and counts as none\n",
                              sent.byteCount(), length));
      }
    }
  }
  // What counts is the final form: "https://" takes this one to 2,049 bytes, "/w500/" back to 2,045.
  const std::string pad(Quillmere::kImageURLLimit - std::strlen("http://image.tmdb.org/original/.jpg"), 'p');
  EXPECT_EQ(normalizedThumbnailURL("http://image.tmdb.org/original/" + pad + ".jpg"),
            "https://image.tmdb.org/w500/" + pad + ".jpg");

  // Megabytes past the limit count as one byte past does, and the form is measured, never built.
  HostAtEveryByte hosts;
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  for (int i = 0; i < HostAtEveryByte::kRecords; ++i) {
    ASSERT_EQ(normalizedThumbnailURL(hosts.address), "");
    ASSERT_EQ(Quillmere::Art::make({.poster = hosts.address}).poster, std::nullopt);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_LT(std::chrono::steady_clock::now() - start, HostAtEveryByte::kBound);
  const std::string line = HostAtEveryByte::line(Quillmere::kImageURLLimit, HostAtEveryByte::kRewritten);
  EXPECT_EQ(printed.size(), line.size() * HostAtEveryByte::kRecords);
  EXPECT_EQ(printed.substr(0, line.size()), line);
}

// Every address of a record whose forms pass the limit by megabytes is measured and refused alone.
TEST(Artwork, HostReplacedAtEveryOccurrenceIsMeasuredFirst) {
  HostAtEveryByte hosts;
  const String& address = hosts.address;
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  for (int i = 0; i < HostAtEveryByte::kRecords; ++i) {
    Quillmere::Art art = Quillmere::Art::make({.poster = address,
                                               .thumb = address,
                                               .clearart = address,
                                               .clearlogo = address,
                                               .landscape = address,
                                               .icon = address});
    ASSERT_EQ(art, Quillmere::Art{});
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_LT(std::chrono::steady_clock::now() - start, HostAtEveryByte::kBound);
  std::string six;
  for (int i = 0; i < 6; ++i)
    six += HostAtEveryByte::line(Quillmere::kImageURLLimit, HostAtEveryByte::kRewritten);
  EXPECT_EQ(printed.size(), six.size() * HostAtEveryByte::kRecords);
  EXPECT_EQ(printed.substr(0, six.size()), six);
}

TEST(Artwork, NormalisingInitialiser) {
  // Every address the same; the fan-art as sent is not read.
  auto everywhere = [](const Foundation::String& address) {
    return Quillmere::Art{.poster = address,
                          .fanart = address,
                          .fanartOirg = address,
                          .thumb = address,
                          .banner = address,
                          .clearart = address,
                          .clearlogo = address,
                          .landscape = address,
                          .icon = address};
  };
  Quillmere::Art all = Quillmere::Art::make({.poster = String("http://image.tmdb.org/original/p.jpg"),
                                             .fanart = String("http://assets.fanart.tv/f.jpg"),
                                             .thumb = String("http://assets.fanart.tv/f.jpg"),
                                             .banner = String("http://image.tmdb.org/original/b.jpg"),
                                             .clearart = String("http://image.tmdb.org/original/c.jpg"),
                                             .clearlogo = String("http://image.tmdb.org/original/l.png"),
                                             .landscape = String("http://image.tmdb.org/original/s.jpg"),
                                             .icon = String("http://image.tmdb.org/original/i.png")});
  EXPECT_EQ(all.poster, "https://image.tmdb.org/w500/p.jpg");
  EXPECT_EQ(all.fanart, "http://assets.fanart.tv/f.jpg");
  EXPECT_EQ(all.fanartOirg, "http://assets.fanart.tv/f.jpg");
  EXPECT_EQ(all.thumb, "https://fanart.tv/detailpreview/f.jpg");
  EXPECT_EQ(all.banner, "https://image.tmdb.org/w3840/b.jpg");
  EXPECT_EQ(all.clearart, "https://image.tmdb.org/w500/c.jpg");
  EXPECT_EQ(all.clearlogo, "https://image.tmdb.org/w500/l.png");
  EXPECT_EQ(all.landscape, "https://image.tmdb.org/w500/s.jpg");
  EXPECT_EQ(all.icon, "https://image.tmdb.org/w500/i.png");

  Quillmere::Art blank = everywhere(String(""));
  blank.poster = String("https://x/poster-free.png");
  Quillmere::Art empty = Quillmere::Art::make(blank);
  EXPECT_EQ(empty, (Quillmere::Art{.fanartOirg = String("")}));

  Quillmere::Art absent = Quillmere::Art::make({});
  EXPECT_EQ(absent, Quillmere::Art{});

  // Addresses up to the limit; a longer one is dropped, but for the fan-art as sent.
  const std::string longest = "https://example.com/" + std::string(Quillmere::kImageURLLimit - 20, 'a');
  const Foundation::String at(longest);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Quillmere::Art::make(everywhere(at)), everywhere(at));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const Foundation::String over(longest + "a");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Quillmere::Art::make(everywhere(over)), (Quillmere::Art{.fanartOirg = over}));
  // Each address dropped says so, once.
  std::string line =
      "Top Shelf: an image address of 2049 bytes is longer than the 2048-byte limit and counts as none\n";
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += line;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), eight);
}

}  // namespace
