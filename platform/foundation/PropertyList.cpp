#include "foundation/PropertyList.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <system_error>

namespace Foundation {

namespace {
std::optional<PropertyList> convert(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      std::string text = s ? s : "";
      free(s);
      return PropertyList(std::move(text));
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PropertyList(b != 0);
    }
    case PLIST_UINT: {
      uint64_t n = 0;
      plist_get_uint_val(node, &n);
      return PropertyList(static_cast<std::int64_t>(n));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PropertyList(d);
    }
    case PLIST_ARRAY: {
      PropertyList::Array out;
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        if (auto item = convert(plist_array_get_item(node, i))) out.push_back(std::move(*item));
      }
      return PropertyList(std::move(out));
    }
    case PLIST_DICT: {
      PropertyList::Dictionary out;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (key == nullptr) break;
        std::string k = key;
        free(key);
        if (auto v = convert(value)) out.insert_or_assign(std::move(k), std::move(*v));
      }
      free(it);
      return PropertyList(std::move(out));
    }
    default:
      // Dates, data and the like carry nothing the system reads.
      return std::nullopt;
  }
}
}  // namespace

std::optional<PropertyList> PropertyList::parse(std::string_view data) {
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  if (data.starts_with("bplist00")) {
    plist_from_bin(data.data(), static_cast<uint32_t>(data.size()), &root);
  } else {
    plist_from_xml(data.data(), static_cast<uint32_t>(data.size()), &root);
  }
  if (root == nullptr) return std::nullopt;
  std::unique_ptr<void, void (*)(plist_t)> guard(root, plist_free);
  return convert(root);
}

std::optional<PropertyList> PropertyList::read(const std::filesystem::path& file) {
  std::error_code ec;
  // A missing file is simply absent; one that is there but cannot be read is bad input.
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  std::string data;
  bool readable = false;
  try {
    // libstdc++ throws from the stream buffer on a read error (a directory, say) whatever the mask.
    std::ifstream in(file, std::ios::binary);
    if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    readable = in && !in.bad();
  } catch (const std::exception&) {
    readable = false;
  }
  auto parsed = readable ? parse(data) : std::nullopt;
  if (!parsed) std::cerr << "unreadable property list: " << file.string() << "\n";
  return parsed;
}

}  // namespace Foundation
