/*
 * Builds each CommonErrors kind's message, appending the carried description for the two kinds
 * that carry one. It also maps the request layer's errors to these kinds and passes any other
 * error through unchanged inside an AnyError.
 */
#include "Quillmere/networking/CommonErrors.hpp"

namespace Quillmere {

namespace {
std::string text(CommonErrors::Kind kind, const std::string& description) {
  switch (kind) {
    case CommonErrors::Kind::objectMappingFailed:
      return "Parsing of the received data failed. Please contact the admin. Message: " + description;
    case CommonErrors::Kind::wrongParameterSentOnServer:
      return "The admin setups wrong parameters for reqeust on server. Please contact the admin. Message: " +
             description;
    case CommonErrors::Kind::unownedStatusCode:
      return "Unowned HTTP Status Code";
    case CommonErrors::Kind::notLoggedIn:
      return "You should log in if you want play something.";
    case CommonErrors::Kind::serverNotResponding:
      return "Server is not responding, please try agin later";
  }
  // Reached only for a value outside the listed kinds, which gets an empty message.
  return {};
}
}  // namespace

CommonErrors::CommonErrors(Kind kind, std::string description)
    : Foundation::Error(text(kind, description)), kind_(kind), description_(std::move(description)) {}

Combine::AnyError mapToCommonErrors(const requests::Error& error) {
  using K = requests::Error::Kind;
  switch (error.kind()) {
    case K::objectMapping:
      return std::make_exception_ptr(CommonErrors::objectMappingFailed(
          error.response() ? error.response()->description() : std::string()));
    case K::parameterEncoding:
      return std::make_exception_ptr(
          CommonErrors::wrongParameterSentOnServer(Foundation::describe(error.underlyingError())));
    // Only 401 is mapped. Any other status code, like every unlisted kind, falls through and is
    // returned unchanged, not as unownedStatusCode.
    case K::statusCode:
      if (error.response() && error.response()->statusCode == 401)
        return std::make_exception_ptr(CommonErrors::notLoggedIn());
      break;
    default:
      break;
  }
  return std::make_exception_ptr(error);
}

}  // namespace Quillmere
