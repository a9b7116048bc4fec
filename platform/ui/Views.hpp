#pragma once
// The declarative user-interface stand-in: a few leaf views, a vertical stack and fonts. Views are
// plain values describing what would be shown; nothing is drawn.
#include <concepts>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Bundle.hpp"

namespace ui {

struct Font {
  std::string_view textStyle;
  static const Font largeTitle;
  static const Font body;
  bool operator==(const Font&) const = default;
};
inline constexpr Font Font::largeTitle{"largeTitle"};
inline constexpr Font Font::body{"body"};

// A named colour from a bundle's colour assets (Colors.plist: name -> red, green, blue, alpha in
// 0...1). A name the bundle lacks gives an empty colour.
class Color {
 public:
  struct Components {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Components&) const = default;
  };

  Color(std::string_view name, const std::shared_ptr<Foundation::Bundle>& bundle);

  const std::string& name() const { return name_; }
  const std::optional<Components>& components() const { return components_; }
  bool isEmpty() const { return !components_; }

 private:
  std::string name_;
  std::optional<Components> components_;
};

// A named image from a bundle (<name>.png in its resource directory); empty when it is not there.
class Image {
 public:
  Image(std::string_view name, const std::shared_ptr<Foundation::Bundle>& bundle);

  const std::string& name() const { return name_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }
  bool isEmpty() const { return !file_; }

 private:
  std::string name_;
  std::optional<std::filesystem::path> file_;
};

class Text {
 public:
  // Shows the text as given.
  explicit Text(std::string verbatim) : content_(std::move(verbatim)) {}

  // Text(key, tableName:, bundle:): the bundle's translation, else the key; never a warning.
  static Text localized(std::string_view key, std::optional<std::string_view> tableName,
                        const std::shared_ptr<Foundation::Bundle>& bundle);

  Text font(Font font) const {
    Text copy = *this;
    copy.font_ = font;
    return copy;
  }

  const std::string& content() const { return content_; }
  const std::optional<Font>& font() const { return font_; }

 private:
  std::string content_;
  std::optional<Font> font_;
};

enum class HorizontalAlignment { leading, center, trailing };

using AnyView = std::variant<Text, Image, Color>;

class VStack {
 public:
  // No spacing: the framework's default.
  VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<AnyView> content)
      : alignment_(alignment), spacing_(spacing), content_(std::move(content)) {}
  explicit VStack(std::vector<AnyView> content)
      : VStack(HorizontalAlignment::center, std::nullopt, std::move(content)) {}

  HorizontalAlignment alignment() const { return alignment_; }
  const std::optional<double>& spacing() const { return spacing_; }
  const std::vector<AnyView>& content() const { return content_; }

 private:
  HorizontalAlignment alignment_;
  std::optional<double> spacing_;
  std::vector<AnyView> content_;
};

// A composed view: anything with a body.
template <class V>
concept View = requires(const V& view) {
  view.body();
};

}  // namespace ui
