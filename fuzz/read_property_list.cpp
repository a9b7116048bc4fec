// Any text must parse into a property list or be refused; anything else (a crash, an abort in
// libplist, an exception, a sanitizer report) is a finding. What parses stays within the reader's
// limits and holds no NUL in a text or key.
// Each input is also read from a file as a strings table: that reading refuses what the first one
// refuses (and a file past the size limit), and what parses but is no Unicode text with its own
// single line; a table it keeps holds UTF-8 texts and keys alone.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/PropertyList.hpp"
#include "foundation/String.hpp"

using Foundation::PropertyList;

namespace {

// Walked in a loop: a list too deep for the limits must not overflow this check either.
void check(const PropertyList& list, bool unicode) {
  std::vector<std::pair<const PropertyList*, std::size_t>> pending = {{&list, 0}};
  std::size_t values = 0;
  auto checkText = [unicode](const std::string& text) {
    if (text.find('\0') != std::string::npos) __builtin_trap();
    if (unicode && !Foundation::isValidUTF8(text)) __builtin_trap();
  };
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    ++values;
    if (const auto* text = node->text()) checkText(*text);
    const bool container = node->array() != nullptr || node->dictionary() != nullptr;
    if (container && depth == PropertyList::maxDepth) __builtin_trap();
    if (const auto* array = node->array()) {
      for (const auto& item : *array) pending.emplace_back(&item, depth + 1);
    }
    if (const auto* dictionary = node->dictionary()) {
      for (const auto& [key, value] : *dictionary) {
        checkText(key);
        ++values;
        pending.emplace_back(&value, depth + 1);
      }
    }
  }
  if (values > PropertyList::maxValues) __builtin_trap();
}

// The input as a file the reader can open by name; kept in memory.
const std::string& fileHolding(std::string_view data) {
  static const int fd = memfd_create("read_property_list", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  return path;
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto list = PropertyList::parse(bytes);
  if (list) check(*list, false);

  // The reader names a file it refuses on standard error; that line is what is checked here.
  std::ostringstream console;
  auto* saved = std::cerr.rdbuf(console.rdbuf());
  auto table = PropertyList::read(fileHolding(bytes), PropertyList::Kind::stringsTable);
  std::cerr.rdbuf(saved);
  const std::string line = console.str();

  const bool readable = list && size <= PropertyList::maxFileSize;
  if (table) {
    if (!readable || !line.empty()) __builtin_trap();
    check(*table, true);
    return 0;
  }
  if (std::count(line.begin(), line.end(), '\n') != 1 || line.back() != '\n') __builtin_trap();
  if (!startsWith(line, readable ? "unreadable strings table " : "unreadable property list "))
    __builtin_trap();
  return 0;
}
