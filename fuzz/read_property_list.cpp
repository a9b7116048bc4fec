// Any text must parse into a property list or be refused; anything else (a crash, an abort in
// libplist, an exception, a sanitizer report) is a finding. What parses stays within the reader's
// limits and holds no NUL in a text or key.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/PropertyList.hpp"

using Foundation::PropertyList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto list = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;

  // Walked in a loop: a list too deep for the limits must not overflow this check either.
  std::vector<std::pair<const PropertyList*, std::size_t>> pending = {{&*list, 0}};
  std::size_t values = 0;
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    ++values;
    if (const auto* text = node->text(); text && text->find('\0') != std::string::npos) __builtin_trap();
    const bool container = node->array() != nullptr || node->dictionary() != nullptr;
    if (container && depth == PropertyList::maxDepth) __builtin_trap();
    if (const auto* array = node->array()) {
      for (const auto& item : *array) pending.emplace_back(&item, depth + 1);
    }
    if (const auto* dictionary = node->dictionary()) {
      for (const auto& [key, value] : *dictionary) {
        if (key.find('\0') != std::string::npos) __builtin_trap();
        ++values;
        pending.emplace_back(&value, depth + 1);
      }
    }
  }
  if (values > PropertyList::maxValues) __builtin_trap();
  return 0;
}
