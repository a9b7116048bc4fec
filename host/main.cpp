#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <streambuf>

#include "Quillmere/ContentProvider.hpp"
#include "host/Host.hpp"
#include "tvservices/PrincipalClass.hpp"

namespace {

// The classes an extension's Info.plist may name, by the name it uses.
void registerPrincipalClasses() {
  TVServices::registerPrincipalClass("Quillmere.ContentProvider",
                                     [] { return std::make_shared<Quillmere::ContentProvider>(); });
}

// Writes straight to a descriptor, without a buffer of its own; a failed write fails the stream.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      const ssize_t written = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      done += written;
    }
    return done;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
};

// Standard output is the content's alone, as the platform never mixes an extension's console with
// the content it hands over: whatever the process writes to descriptor 1 from here on, through
// stdio, iostreams or the descriptor itself, goes to standard error instead, and the content goes
// to a copy of the original standard output. Returns that copy, -1 when standard output is closed.
int keepStandardOutputForContent() {
  std::cout.flush();
  std::fflush(stdout);
  const int content = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // No standard error either: the console goes nowhere rather than into the content.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  registerPrincipalClasses();
  DescriptorBuffer contentBuffer(keepStandardOutputForContent());
  std::ostream content(&contentBuffer);
  return topshelf::run(argc, argv, content, std::cerr);
}
