// Any reply must map into a WSStreamModel or fail with the mapper's error; anything else (a
// crash, another exception, a sanitizer report) is a finding. A mapped record names its root
// element, and each field it holds is text XML allows: well-formed UTF-8 without control
// characters but tab, line feed and carriage return.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Quillmere/networking/WSRequest.hpp"
#include "foundation/String.hpp"

namespace {

bool isXMLText(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p != end) {
    const unsigned char b0 = *p++;
    if (b0 < 0x20 && b0 != '\t' && b0 != '\n' && b0 != '\r') return false;
    if (b0 >= 0x80 && !Foundation::continueUTF8(b0, p, end)) return false;
  }
  return true;
}

void check(const std::optional<std::string>& field) {
  if (field && !isXMLText(*field)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<Quillmere::WSStreamModel> model;
  try {
    model = xmlmap::Mapper::map<Quillmere::WSStreamModel>(reply);
  } catch (const xmlmap::Error&) {
    return 0;
  }
  // The record takes every map, so a well-formed reply always gives one.
  if (!model || !model->nodeName || model->nodeName->empty()) __builtin_trap();
  check(model->nodeName);
  check(model->status);
  check(model->link);
  check(model->message);
  return 0;
}
