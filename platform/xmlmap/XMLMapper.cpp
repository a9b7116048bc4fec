#include "xmlmap/XMLMapper.hpp"

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "foundation/String.hpp"

namespace xmlmap {

namespace {

Element elementOf(const pugi::xml_node& node) {
  Element element;
  element.exists = true;
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    switch (child.type()) {
      case pugi::node_element:
        return element;  // structured content is no text value
      case pugi::node_pcdata:
      case pugi::node_cdata:
        text += child.value();
        break;
      default:
        break;
    }
  }
  element.text = std::move(text);
  return element;
}

// Strict UTF-8 whose every character is one XML allows: tab, line feed, carriage return, and
// U+0020 upwards but for surrogates, U+FFFE and U+FFFF.
bool isXMLText(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p != end) {
    const unsigned char b0 = *p++;
    if (b0 < 0x80) {
      if (b0 < 0x20 && b0 != '\t' && b0 != '\n' && b0 != '\r') return false;
      continue;
    }
    const std::optional<char32_t> cp = Foundation::continueUTF8(b0, p, end);
    if (!cp || *cp == 0xFFFE || *cp == 0xFFFF) return false;
  }
  return true;
}

// Visits every node below `document` in document order; a loop, as documents may nest deeply.
template <class Visit>
void forEachNode(const pugi::xml_document& document, const Visit& visit) {
  pugi::xml_node node = document.first_child();
  while (node) {
    visit(node);
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
}

[[noreturn]] void notWellFormed(const char* what) {
  throw Error(std::string("The XML document is not well-formed: ") + what + ".");
}

// What pugixml lets through but XML forbids: bytes that are no character of the encoding,
// characters outside XML's set (also when written as references), an attribute given twice.
// Pugixml hands every encoding over as UTF-8.
void checkCharactersAndAttributes(const pugi::xml_document& document) {
  std::vector<std::string_view> names;
  forEachNode(document, [&](const pugi::xml_node& node) {
    if (!isXMLText(node.name()) || !isXMLText(node.value()))
      notWellFormed("a character that XML does not allow");
    names.clear();
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      if (!isXMLText(attribute.name()) || !isXMLText(attribute.value()))
        notWellFormed("a character that XML does not allow");
      names.emplace_back(attribute.name());
    }
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
      notWellFormed("an attribute given twice");
  });
}

// "&#0;" or "&#x0;" and their longer forms.
bool hasZeroReference(std::string_view raw) {
  for (std::size_t at = raw.find("&#"); at != std::string_view::npos; at = raw.find("&#", at + 2)) {
    std::size_t i = at + 2;
    if (i < raw.size() && raw[i] == 'x') ++i;
    const std::size_t digits = i;
    while (i < raw.size() && raw[i] == '0') ++i;
    if (i > digits && i < raw.size() && raw[i] == ';') return true;
  }
  return false;
}

// Pugixml turns a reference to character 0 into the end of the text, so everything after it would
// be lost silently; the unexpanded texts show where one was written (and not merely quoted in a
// CDATA section or a comment).
void checkNoZeroReference(std::string_view xml, unsigned options) {
  if (xml.find("&#") == std::string_view::npos) return;
  pugi::xml_document raw;
  if (!raw.load_buffer(xml.data(), xml.size(), options & ~pugi::parse_escapes, pugi::encoding_auto)) return;
  forEachNode(raw, [](const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata && hasZeroReference(node.value()))
      notWellFormed("a character that XML does not allow");
    for (const pugi::xml_attribute& attribute : node.attributes())
      if (hasZeroReference(attribute.value())) notWellFormed("a character that XML does not allow");
  });
}

}  // namespace

Element Map::operator[](std::string_view name) const {
  for (const Child& child : children_)
    if (child.name == name) return child.element;
  return {};
}

Map Mapper::parse(std::string_view xml) {
  pugi::xml_document document;
  // Fragment mode keeps text outside the root element, which the default mode silently drops.
  const unsigned options = pugi::parse_default | pugi::parse_fragment;
  const pugi::xml_parse_result result =
      document.load_buffer(xml.data(), xml.size(), options, pugi::encoding_auto);
  if (!result)
    throw Error("The XML document is not well-formed: " + std::string(result.description()) + " at offset " +
                std::to_string(result.offset) + ".");

  checkCharactersAndAttributes(document);
  checkNoZeroReference(xml, options);

  // A document has exactly one root element and no text beside it.
  pugi::xml_node root;
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() == pugi::node_element) {
      if (root) throw Error("The XML document is not well-formed: more than one root element.");
      root = node;
    } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      throw Error("The XML document is not well-formed: text outside the root element.");
    }
  }
  if (!root) throw Error("The XML document is not well-formed: no root element.");

  Map map;
  map.nodeName_ = root.name();
  for (const pugi::xml_node& child : root.children())
    if (child.type() == pugi::node_element) map.children_.push_back({child.name(), elementOf(child)});
  return map;
}

}  // namespace xmlmap
