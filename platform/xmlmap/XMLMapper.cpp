#include "xmlmap/XMLMapper.hpp"

#include <pugixml.hpp>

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

}  // namespace

Element Map::operator[](std::string_view name) const {
  for (const Child& child : children_)
    if (child.name == name) return child.element;
  return {};
}

Map Mapper::parse(std::string_view xml) {
  pugi::xml_document document;
  // Fragment mode keeps text outside the root element, which the default mode silently drops.
  const pugi::xml_parse_result result = document.load_buffer(
      xml.data(), xml.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_auto);
  if (!result)
    throw Error("The XML document is not well-formed: " + std::string(result.description()) + " at offset " +
                std::to_string(result.offset) + ".");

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
