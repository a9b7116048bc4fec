#pragma once
// Reads an XML document into a record: the record names the child elements of the document's root
// element it wants and how each element's text becomes a field.
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.hpp"

namespace xmlmap {

// The document is not well-formed XML, or has no root element.
class Error : public Foundation::Error {
 public:
  using Foundation::Error::Error;
};

// The value of one child element as the mapper sees it: absent when there is no such element,
// and no text when the element holds elements of its own.
struct Element {
  bool exists = false;
  std::optional<std::string> text;
};

// The root element of a parsed document, offered to a record's creation and mapping.
class Map {
 public:
  const std::string& nodeName() const { return nodeName_; }
  // The first child element called `name`.
  Element operator[](std::string_view name) const;

  // Binds the child element `name` to `field` through `transform`; a missing element, or one the
  // transform cannot convert, leaves the field absent.
  template <class T, class Transform>
  void bind(std::optional<T>& field, std::string_view name, const Transform& transform) const {
    field = transform.transformFromXML((*this)[name]);
  }

 private:
  friend class Mapper;
  struct Child {
    std::string name;
    Element element;
  };
  std::string nodeName_;
  std::vector<Child> children_;
};

// The text-conversion transform: an element's text as it stands.
struct StringTransform {
  std::optional<std::string> transformFromXML(const Element& element) const { return element.text; }
};

// A record the mapper can fill: it stores the root element's name, is created from the map (and
// may refuse with a null pointer) and then binds its fields.
template <class T>
concept Mappable = requires(T& record, const Map& map) {
  { record.nodeName } -> std::same_as<std::optional<std::string>&>;
  { T::make(map) } -> std::convertible_to<std::shared_ptr<T>>;
  record.mapElements(map);
};

class Mapper {
 public:
  // Parses `xml` whole before any record exists, so a bad document never yields a half-filled one.
  // Throws Error for a document that is not well-formed; null when the record refuses the map.
  template <Mappable T>
  static std::shared_ptr<T> map(std::string_view xml) {
    const Map map = parse(xml);
    std::shared_ptr<T> record = T::make(map);
    if (!record) return nullptr;
    record->nodeName = map.nodeName();
    record->mapElements(map);
    return record;
  }

  static Map parse(std::string_view xml);
};

}  // namespace xmlmap
