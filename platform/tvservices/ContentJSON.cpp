/*
 * Turns a Top Shelf content tree into JSON text. writeContentJSON walks a sectioned content's
 * sections and their items and builds one boost::json value, using itemObject for each item. It
 * then streams the serialized text to the caller's callback in pieces of at most 64 KiB, and
 * contentJSON gathers those pieces into one string. Every text goes through text(), so the output
 * is UTF-8 even when a title, identifier or address holds ill-formed bytes. Content that is not
 * sectioned, null included since dynamic_cast of null gives null, is written as the literal null.
 */
#include "tvservices/ContentJSON.hpp"

#include <boost/json.hpp>

#include "foundation/String.hpp"

namespace TVServices {

namespace {

// Every text goes out as UTF-8, whatever bytes it came as: an ill-formed sequence is written as
// U+FFFD, one per maximal subpart, as the platform's own strings decode such bytes. JSON has no
// escape for a byte, and "\uD800" would be valid JSON but no Unicode text.
boost::json::string text(std::string_view bytes) {
  // The common case: valid input is copied unchanged and the repair loop below is skipped.
  if (Foundation::isValidUTF8(bytes)) return boost::json::string(bytes);
  std::string out;
  // Sixteen spare bytes leave room for a few three-byte replacement characters before the string
  // has to grow.
  out.reserve(bytes.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p != end) {
    const unsigned char* start = p;
    const unsigned char b0 = *p++;
    // An ASCII byte stands alone. Otherwise continueUTF8 is given p and decides how far the
    // sequence reaches: the bytes from start to the new p are copied when they form a character,
    // and one U+FFFD is written for them when they do not.
    if (b0 < 0x80 || Foundation::continueUTF8(b0, p, end)) {
      out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return boost::json::string(out);
}

// A missing text becomes JSON null rather than an empty string, so a reader can tell an untitled
// item or section from one titled with empty text.
boost::json::value optionalText(const std::optional<std::string>& t) {
  if (!t) return nullptr;
  return text(*t);
}

// An item without this action gets null; otherwise only the action's address is written.
boost::json::value actionURL(const std::shared_ptr<TVTopShelfAction>& action) {
  if (!action) return nullptr;
  return text(action->url());
}

// Maps a single scale bit to its JSON key. Any other bit gives null, and itemObject then leaves
// that image out.
const char* traitName(std::uint8_t bit) {
  if (bit == TVTopShelfItem::ImageTraits::screenScale1x.rawValue) return "screenScale1x";
  if (bit == TVTopShelfItem::ImageTraits::screenScale2x.rawValue) return "screenScale2x";
  return nullptr;
}

// The images are inserted in the map's ascending bit order, and boost::json keeps insertion order,
// so screenScale1x precedes screenScale2x.
boost::json::object itemObject(const TVTopShelfSectionedItem& item) {
  boost::json::object images;
  for (const auto& [bit, url] : item.imageURLs()) {
    if (const char* name = traitName(bit)) images[name] = text(url);
  }
  boost::json::object o;
  o["identifier"] = text(item.identifier());
  o["title"] = optionalText(item.title);
  o["imageURLs"] = std::move(images);
  o["playAction"] = actionURL(item.playAction);
  o["displayAction"] = actionURL(item.displayAction);
  return o;
}

}  // namespace

// Null sections and null items are skipped rather than written as null, so an array can be shorter
// than the content's list.
void writeContentJSON(const TVTopShelfContent* content, const std::function<bool(std::string_view)>& write) {
  const auto* sectioned = dynamic_cast<const TVTopShelfSectionedContent*>(content);
  if (sectioned == nullptr) {
    write("null");
    return;
  }
  boost::json::array sections;
  for (const auto& section : sectioned->sections()) {
    if (!section) continue;
    boost::json::array items;
    for (const auto& item : section->items()) {
      if (item) items.push_back(itemObject(*item));
    }
    boost::json::object s;
    s["title"] = optionalText(section->title);
    s["items"] = std::move(items);
    sections.push_back(std::move(s));
  }
  // The whole value tree is built first; only its text is streamed.
  boost::json::value root = boost::json::object{{"sections", std::move(sections)}};
  boost::json::serializer serializer;
  serializer.reset(&root);
  // Each piece points into this buffer, which the next read overwrites, so write must copy what it
  // keeps. A false from write abandons the rest, leaving the text cut off mid-document.
  char buffer[64 * 1024];
  while (!serializer.done()) {
    auto piece = serializer.read(buffer, sizeof buffer);
    if (!write(std::string_view(piece.data(), piece.size()))) return;
  }
}

// The callback always answers true, so every piece is appended and the text is complete.
std::string contentJSON(const TVTopShelfContent* content) {
  std::string out;
  writeContentJSON(content, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

}  // namespace TVServices
