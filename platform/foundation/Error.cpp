/*
 * Turns a captured exception into text: an Error gives its localized description, any other
 * standard exception its what(), and anything else a fixed text.
 */
#include "foundation/Error.hpp"

namespace Foundation {

std::string describe(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.localizedDescription();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace Foundation
