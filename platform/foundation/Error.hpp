#pragma once
// The one error base of the system: every thrown error derives from it.
#include <exception>
#include <string>

namespace Foundation {

class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  virtual std::string localizedDescription() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  std::string message_;
};

// The message of any captured error, for logs and test output.
std::string describe(const std::exception_ptr& error);

}  // namespace Foundation
