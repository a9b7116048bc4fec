#pragma once
// The Top Shelf types of the platform, as much of them as a sectioned-content extension uses.
// Addresses are absolute URL texts.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TVServices {

class TVTopShelfAction {
 public:
  explicit TVTopShelfAction(std::string url) : url_(std::move(url)) {}
  const std::string& url() const { return url_; }

 private:
  std::string url_;
};

class TVTopShelfItem {
 public:
  // A set of screen scales; an image address is kept per scale.
  struct ImageTraits {
    std::uint8_t rawValue = 0;

    static const ImageTraits screenScale1x;
    static const ImageTraits screenScale2x;

    constexpr ImageTraits operator|(ImageTraits other) const {
      return ImageTraits{static_cast<std::uint8_t>(rawValue | other.rawValue)};
    }
    constexpr bool contains(ImageTraits other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool operator==(const ImageTraits&) const = default;
  };

  explicit TVTopShelfItem(std::string identifier) : identifier_(std::move(identifier)) {}
  virtual ~TVTopShelfItem() = default;

  const std::string& identifier() const { return identifier_; }

  std::optional<std::string> title;
  std::shared_ptr<TVTopShelfAction> playAction;
  std::shared_ptr<TVTopShelfAction> displayAction;

  // Sets (or, with no address, clears) the image of every scale in `traits`.
  void setImageURL(std::optional<std::string> url, ImageTraits traits);
  // The image of the lowest scale in `traits` that has one.
  std::optional<std::string> imageURL(ImageTraits traits) const;
  // Scale bit -> address, for the scales that have an image.
  const std::map<std::uint8_t, std::string>& imageURLs() const { return images_; }

 private:
  std::string identifier_;
  std::map<std::uint8_t, std::string> images_;
};

inline constexpr TVTopShelfItem::ImageTraits TVTopShelfItem::ImageTraits::screenScale1x{1};
inline constexpr TVTopShelfItem::ImageTraits TVTopShelfItem::ImageTraits::screenScale2x{2};

class TVTopShelfSectionedItem : public TVTopShelfItem {
 public:
  enum class ImageShape { poster, square, hdtv };

  using TVTopShelfItem::TVTopShelfItem;

  ImageShape imageShape = ImageShape::poster;
};

class TVTopShelfItemCollection {
 public:
  explicit TVTopShelfItemCollection(std::vector<std::shared_ptr<TVTopShelfSectionedItem>> items)
      : items_(std::move(items)) {}

  std::optional<std::string> title;
  const std::vector<std::shared_ptr<TVTopShelfSectionedItem>>& items() const { return items_; }

 private:
  std::vector<std::shared_ptr<TVTopShelfSectionedItem>> items_;
};

// What a provider hands to the platform.
class TVTopShelfContent {
 public:
  virtual ~TVTopShelfContent() = default;
};

class TVTopShelfSectionedContent : public TVTopShelfContent {
 public:
  explicit TVTopShelfSectionedContent(std::vector<std::shared_ptr<TVTopShelfItemCollection>> sections)
      : sections_(std::move(sections)) {}

  const std::vector<std::shared_ptr<TVTopShelfItemCollection>>& sections() const { return sections_; }

 private:
  std::vector<std::shared_ptr<TVTopShelfItemCollection>> sections_;
};

// Base of an extension's principal object. A null content means "no content".
class TVTopShelfContentProvider {
 public:
  using CompletionHandler = std::function<void(std::shared_ptr<TVTopShelfContent>)>;

  TVTopShelfContentProvider() = default;
  virtual ~TVTopShelfContentProvider() = default;
  TVTopShelfContentProvider(const TVTopShelfContentProvider&) = delete;
  TVTopShelfContentProvider& operator=(const TVTopShelfContentProvider&) = delete;

  // The platform's default: no content.
  virtual void loadTopShelfContent(CompletionHandler completionHandler);
};

}  // namespace TVServices
