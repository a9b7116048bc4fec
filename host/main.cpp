#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "Quillmere/ContentProvider.hpp"
#include "host/Host.hpp"
#include "tvservices/PrincipalClass.hpp"

namespace {

// The classes an extension's Info.plist may name, by the name it uses.
void registerPrincipalClasses() {
  TVServices::registerPrincipalClass("Quillmere.ContentProvider",
                                     [] { return std::make_shared<Quillmere::ContentProvider>(); });
}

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
  // A log nobody reads any more (`2>&1 | head -n1`) is dropped: its writes fail with EPIPE, which
  // the log ignores, rather than end the run before the content is written. A standard output that
  // closes the same way is reported as content not written.
  std::signal(SIGPIPE, SIG_IGN);
  registerPrincipalClasses();
  return topshelf::run(argc, argv, keepStandardOutputForContent(), std::cerr);
}
