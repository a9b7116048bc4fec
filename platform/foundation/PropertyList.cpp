#include "foundation/PropertyList.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>

#include "foundation/Console.hpp"
#include "foundation/String.hpp"

namespace Foundation {

namespace {

// Why a file or text is no property list of ours; never leaves this file.
struct Refused {
  std::string reason;
  PropertyList::ReadFailure failure{PropertyList::Fault::notAPropertyList};
};

[[noreturn]] void refuse(std::string reason) {
  throw Refused{std::move(reason)};
}
[[noreturn]] void malformed() {
  refuse("malformed");
}
[[noreturn]] void holdsNUL() {
  refuse("malformed: a text or key holds a NUL character");
}
[[noreturn]] void tooDeep() {
  refuse("nested deeper than " + std::to_string(PropertyList::maxDepth) + " levels");
}
[[noreturn]] void tooManyValues() {
  refuse("more than " + std::to_string(PropertyList::maxValues) + " values");
}

// A strings table whose texts are not all Unicode; said so on the console in a line of its own.
struct NotUnicode {
  std::string reason;
};

// libplist reads a binary list recursively and reads a shared value again for every use of it, so
// a small file could nest without end or stand for billions of values; it also keeps a NUL in a
// UTF-16 text (and asserts on it later) and cuts an ASCII text at one. The object table is walked
// here first, in a loop, reading the format the way libplist does. Gives whether every UTF-16 text
// and key is well-formed: libplist leaves out an unpaired surrogate without a word.
bool scanBinary(std::string_view data) {
  constexpr std::size_t header = 8;
  constexpr std::size_t trailerSize = 32;
  if (data.size() < header + trailerSize) malformed();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  auto number = [bytes](std::size_t at, std::size_t size) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < size; ++i) n = n << 8 | bytes[at + i];
    return n;
  };
  auto usableSize = [](std::size_t size) { return size == 1 || size == 2 || size == 4 || size == 8; };

  const std::size_t trailer = data.size() - trailerSize;
  const std::size_t offsetSize = bytes[trailer + 6];
  const std::size_t refSize = bytes[trailer + 7];
  const std::uint64_t count = number(trailer + 8, 8);
  const std::uint64_t top = number(trailer + 16, 8);
  const std::uint64_t table = number(trailer + 24, 8);
  if (!usableSize(offsetSize) || !usableSize(refSize) || count == 0 || top >= count || table < header ||
      table >= trailer)
    malformed();
  if (count > PropertyList::maxValues) tooManyValues();
  if ((trailer - table) / offsetSize < count) malformed();
  // Objects lie between the header and the offset table.
  const std::size_t objectsEnd = static_cast<std::size_t>(table);

  enum : unsigned { ascii = 0x5, utf16 = 0x6, array = 0xA, set = 0xC, dict = 0xD };
  struct Object {
    unsigned type;
    std::size_t length;   // characters of a text, entries of a container
    std::size_t payload;  // where its characters or references start
  };
  auto object = [&](std::uint64_t index) {
    const std::uint64_t offset =
        number(objectsEnd + static_cast<std::size_t>(index) * offsetSize, offsetSize);
    if (offset < header || offset >= objectsEnd) malformed();
    const auto at = static_cast<std::size_t>(offset);
    Object o{static_cast<unsigned>(bytes[at] >> 4), static_cast<std::size_t>(bytes[at] & 0xF), at + 1};
    const bool sized =
        o.type == ascii || o.type == utf16 || o.type == array || o.type == set || o.type == dict;
    if (sized && o.length == 0xF) {
      // The length is an integer object of its own: 0x1n and 2^n bytes.
      if (o.payload >= objectsEnd || bytes[o.payload] >> 4u != 0x1 || (bytes[o.payload] & 0xFu) > 3)
        malformed();
      const std::size_t size = std::size_t{1} << (bytes[o.payload] & 0xFu);
      if (objectsEnd - o.payload - 1 < size) malformed();
      const std::uint64_t length = number(o.payload + 1, size);
      if (length > objectsEnd) malformed();
      o.length = static_cast<std::size_t>(length);
      o.payload += 1 + size;
    }
    const std::size_t room = objectsEnd - std::min(o.payload, objectsEnd);
    const std::size_t unit = o.type == ascii   ? 1
                             : o.type == utf16 ? 2
                             : o.type == dict  ? 2 * refSize
                                               : refSize;
    if (sized && o.length > room / unit) malformed();
    return o;
  };
  bool wellFormedUTF16 = true;
  auto checkText = [&](const Object& o) {
    if (o.type == ascii && std::memchr(bytes + o.payload, 0, o.length) != nullptr) holdsNUL();
    if (o.type == utf16) {
      bool highBefore = false;
      for (std::size_t i = 0; i < o.length; ++i) {
        const unsigned unit = static_cast<unsigned>(number(o.payload + 2 * i, 2));
        if (unit == 0) holdsNUL();
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (highBefore != low) wellFormedUTF16 = false;
        highBefore = high;
      }
      if (highBefore) wellFormedUTF16 = false;
    }
  };

  // Per object: 0 not seen, 1 open on the current path, 2 done; and for done ones the values
  // and levels of containers they stand for.
  std::vector<unsigned char> state(static_cast<std::size_t>(count), 0);
  std::vector<std::uint32_t> values(static_cast<std::size_t>(count), 0);
  std::vector<std::uint16_t> levels(static_cast<std::size_t>(count), 0);
  struct Open {
    std::uint64_t index;
    Object object;
    std::size_t next = 0;
    std::uint64_t values = 1;
    std::size_t levels = 1;
  };
  std::vector<Open> path;
  auto addToParent = [&](std::uint64_t n, std::size_t below) {
    if (path.empty()) return;
    Open& parent = path.back();
    parent.values += n;
    if (parent.values > PropertyList::maxValues) tooManyValues();
    parent.levels = std::max(parent.levels, below + 1);
  };
  auto visit = [&](std::uint64_t index, bool isKey) {
    if (index >= count) malformed();
    const auto i = static_cast<std::size_t>(index);
    if (state[i] == 1) malformed();  // a container inside itself
    const Object o = object(index);
    if (isKey && o.type != ascii && o.type != utf16) malformed();
    if (state[i] == 2) {
      if (path.size() + levels[i] > PropertyList::maxDepth) tooDeep();
      addToParent(values[i], levels[i]);
      return;
    }
    if (o.type == array || o.type == set || o.type == dict) {
      if (path.size() == PropertyList::maxDepth) tooDeep();
      state[i] = 1;
      path.push_back({index, o});
      return;
    }
    checkText(o);
    state[i] = 2;
    values[i] = 1;
    addToParent(1, 0);
  };

  visit(top, false);
  while (!path.empty()) {
    Open& open = path.back();
    const bool isDict = open.object.type == dict;
    if (open.next == (isDict ? 2 * open.object.length : open.object.length)) {
      const Open done = open;
      path.pop_back();
      const auto i = static_cast<std::size_t>(done.index);
      state[i] = 2;
      values[i] = static_cast<std::uint32_t>(done.values);
      levels[i] = static_cast<std::uint16_t>(done.levels);
      addToParent(done.values, done.levels);
      continue;
    }
    const std::size_t n = open.next++;
    const bool isKey = isDict && n < open.object.length;
    visit(number(open.object.payload + n * refSize, refSize), isKey);
  }
  return wellFormedUTF16;
}

// libplist's tree, walked in a loop: how deep its containers go and how many values it holds.
struct Shape {
  std::size_t depth = 0;
  std::size_t values = 0;  // keys included
};

Shape shapeOf(plist_t root) {
  Shape shape;
  std::vector<std::pair<plist_t, std::size_t>> pending = {{root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    ++shape.values;
    if (plist_get_node_type(node) == PLIST_ARRAY) {
      shape.depth = std::max(shape.depth, depth + 1);
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
        pending.emplace_back(plist_array_get_item(node, i), depth + 1);
    } else if (plist_get_node_type(node) == PLIST_DICT) {
      shape.depth = std::max(shape.depth, depth + 1);
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        plist_t value = nullptr;
        plist_dict_next_item(node, it, nullptr, &value);
        if (value == nullptr) break;
        ++shape.values;
        pending.emplace_back(value, depth + 1);
      }
      std::free(it);
    }
  }
  return shape;
}

// plist_free recurses as deep as the tree. A tree nested deeper than we read is taken apart from
// below instead: every subtree that reaches maxDepth levels is cut off and freed on its own, so no
// free goes deeper than that. Only XML trees get here, and libplist keeps one entry per key there.
void freeDeep(plist_t root) {
  struct Open {
    plist_t node;
    plist_dict_iter iter = nullptr;  // dictionaries: at the next entry
    uint32_t next = 0;               // arrays: the next item
    std::size_t height = 0;          // levels below it, of what is left
  };
  auto isContainer = [](plist_t node) {
    return plist_get_node_type(node) == PLIST_ARRAY || plist_get_node_type(node) == PLIST_DICT;
  };
  auto open = [](plist_t node) {
    Open o{node};
    if (plist_get_node_type(node) == PLIST_DICT) plist_dict_new_iter(node, &o.iter);
    return o;
  };
  if (!isContainer(root)) return plist_free(root);
  std::vector<Open> path = {open(root)};
  while (!path.empty()) {
    Open& top = path.back();
    plist_t child = nullptr;
    if (top.iter != nullptr) {
      plist_dict_next_item(top.node, top.iter, nullptr, &child);
    } else if (top.next < plist_array_get_size(top.node)) {
      child = plist_array_get_item(top.node, top.next);
    }
    if (child != nullptr) {
      if (isContainer(child)) {
        path.push_back(open(child));
      } else if (top.iter == nullptr) {
        ++top.next;
      }
      continue;
    }
    const Open done = top;
    path.pop_back();
    std::free(done.iter);
    if (path.empty()) {
      plist_free(done.node);
      break;
    }
    Open& parent = path.back();
    const std::size_t height = done.height + 1;
    if (height < PropertyList::maxDepth) {
      parent.height = std::max(parent.height, height);
      if (parent.iter == nullptr) ++parent.next;
    } else if (parent.iter == nullptr) {
      plist_array_remove_item(parent.node, parent.next);
    } else {
      char* key = nullptr;
      plist_get_key_val(plist_dict_item_get_key(done.node), &key);
      plist_dict_remove_item(parent.node, key);
      std::free(key);
    }
  }
}

// The checks before the conversion refuse all that it would, and a binary list that passed its
// scan is within the limits; getting past them means a check let something through, which a
// fuzzing build reports at once.
void scanMissed() {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  __builtin_trap();
#endif
}

struct Free {
  void operator()(void* p) const { std::free(p); }
};

// libplist's tree as ours. The tree was measured to be within maxDepth; this recursion checks again
// as it is our own stack.
std::optional<PropertyList> convert(plist_t node, std::size_t depth) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      // With its length: plist_get_string_val asserts that the text holds no NUL.
      std::uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      std::string text = s ? std::string(s, static_cast<std::size_t>(length)) : std::string();
      if (text.find('\0') != std::string::npos) {
        scanMissed();
        holdsNUL();
      }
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
      if (depth == PropertyList::maxDepth) {
        scanMissed();
        tooDeep();
      }
      PropertyList::Array out;
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        if (auto item = convert(plist_array_get_item(node, i), depth + 1)) out.push_back(std::move(*item));
      }
      return PropertyList(std::move(out));
    }
    case PLIST_DICT: {
      if (depth == PropertyList::maxDepth) {
        scanMissed();
        tooDeep();
      }
      PropertyList::Dictionary out;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      std::unique_ptr<void, Free> iterator(it);
      for (;;) {
        plist_t value = nullptr;
        plist_dict_next_item(node, it, nullptr, &value);
        if (value == nullptr) break;
        // NULs were refused before libplist read the text: a key holding one is the case where
        // plist_get_key_val asserts.
        char* key = nullptr;
        plist_get_key_val(plist_dict_item_get_key(value), &key);
        std::unique_ptr<char, Free> keyText(key);
        if (key == nullptr) malformed();
        if (auto v = convert(value, depth + 1)) out.insert_or_assign(std::string(key), std::move(*v));
      }
      return PropertyList(std::move(out));
    }
    default:
      // Dates, data and the like carry nothing the system reads.
      return std::nullopt;
  }
}

// Whether every text and key in `list` is valid UTF-8.
bool textsAreUTF8(const PropertyList& list) {
  std::vector<const PropertyList*> pending = {&list};
  while (!pending.empty()) {
    const PropertyList* node = pending.back();
    pending.pop_back();
    if (const auto* text = node->text()) {
      if (!isValidUTF8(*text)) return false;
    } else if (const auto* array = node->array()) {
      for (const auto& item : *array) pending.push_back(&item);
    } else if (const auto* dict = node->dictionary()) {
      for (const auto& [key, value] : *dict) {
        if (!isValidUTF8(key)) return false;
        pending.push_back(&value);
      }
    }
  }
  return true;
}

PropertyList parseOrRefuse(std::string_view data, PropertyList::Kind kind) {
  if (data.empty()) refuse("empty");
  if (data.size() > UINT32_MAX) refuse("larger than libplist reads");
  const bool binary = data.starts_with("bplist00");
  bool wellFormedUTF16 = true;
  plist_t root = nullptr;
  if (binary) {
    wellFormedUTF16 = scanBinary(data);
    plist_from_bin(data.data(), static_cast<uint32_t>(data.size()), &root);
  } else {
    // libplist would keep a NUL byte in a text, and then assert that there is none.
    if (data.find('\0') != std::string_view::npos) holdsNUL();
    // It reads XML in a loop, however deep; the tree is measured once it is there.
    plist_from_xml(data.data(), static_cast<uint32_t>(data.size()), &root);
  }
  if (root == nullptr) malformed();
  const Shape shape = shapeOf(root);
  if (shape.depth > PropertyList::maxDepth) {
    if (binary) scanMissed();
    freeDeep(root);
    tooDeep();
  }
  std::unique_ptr<void, void (*)(plist_t)> guard(root, plist_free);
  if (shape.values > PropertyList::maxValues) {
    if (binary) scanMissed();
    tooManyValues();
  }
  auto converted = convert(root, 0);
  if (!converted) refuse("no text, number, array or dictionary at the top");
  if (kind == PropertyList::Kind::stringsTable) {
    if (!wellFormedUTF16) throw NotUnicode{"a UTF-16 text holds an unpaired surrogate"};
    // The texts as converted too: a character reference may name a surrogate, and libplist
    // copies the bytes of a binary list's ASCII text as they are.
    if ((!binary && !isValidUTF8(data)) || !textsAreUTF8(*converted)) throw NotUnicode{"not UTF-8"};
  }
  return std::move(*converted);
}

std::string errorText(int error) {
  return std::generic_category().message(error);
}

// Bundle files are small regular files. The type is checked before the file is opened, so a
// device is never opened (opening some has effects of its own), and again on the descriptor, so a
// file swapped in between is caught; O_NONBLOCK keeps the open of a FIFO from waiting for a
// writer. The size on record is only a hint: at most one byte past the limit is read.
std::optional<std::string> readBounded(const std::filesystem::path& file) {
  struct stat status {};
  auto absent = [](int error) { return error == ENOENT || error == ENOTDIR; };
  auto unreadable = [](int error) -> Refused {
    return {"cannot be read: " + errorText(error), {PropertyList::Fault::unreadable, error}};
  };
  auto notRegular = [](const struct stat& type) -> Refused {
    if (S_ISDIR(type.st_mode)) return {"not a regular file", {PropertyList::Fault::unreadable, EISDIR}};
    return {"not a regular file", {PropertyList::Fault::notARegularFile}};
  };
  if (::stat(file.c_str(), &status) != 0) {
    if (absent(errno)) return std::nullopt;
    throw unreadable(errno);
  }
  if (!S_ISREG(status.st_mode)) throw notRegular(status);
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (absent(errno)) return std::nullopt;
    throw unreadable(errno);
  }
  struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
  } descriptor{fd};
  if (::fstat(fd, &status) != 0) throw unreadable(errno);
  if (!S_ISREG(status.st_mode)) throw notRegular(status);

  constexpr std::size_t limit = PropertyList::maxFileSize;
  std::string data;
  data.reserve(std::min(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)), limit) + 1);
  char buffer[16 * 1024];
  while (data.size() <= limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit + 1 - data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw unreadable(errno);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (data.size() > limit) refuse("larger than " + std::to_string(limit) + " bytes");
  return data;
}

}  // namespace

std::optional<PropertyList> PropertyList::parse(std::string_view data) {
  try {
    return parseOrRefuse(data, Kind::any);
  } catch (const Refused&) {
    return std::nullopt;
  }
}

std::optional<PropertyList> PropertyList::read(const std::filesystem::path& file, Kind kind,
                                               ReadFailure* failure) {
  ReadFailure ignored;
  ReadFailure& why = failure != nullptr ? *failure : ignored;
  why = {Fault::notAPropertyList};
  try {
    auto data = readBounded(file);
    if (!data) {
      why = {Fault::missing};
      return std::nullopt;
    }
    auto list = parseOrRefuse(*data, kind);
    why = {};
    return list;
  } catch (const Refused& refused) {
    why = refused.failure;
    printLine(std::cerr, ConsoleLine()
                             .append("unreadable property list ")
                             .quote(file.string())
                             .append(": ")
                             .append(refused.reason));
    return std::nullopt;
  } catch (const NotUnicode& notUnicode) {
    printLine(std::cerr, ConsoleLine()
                             .append("unreadable strings table ")
                             .quote(file.string())
                             .append(": ")
                             .append(notUnicode.reason));
    return std::nullopt;
  }
}

}  // namespace Foundation
