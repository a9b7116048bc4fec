#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// A closed standard descriptor would be handed out by the next open, and whatever goes to it would
// land there: standard error in one of the HTTP client's sockets, say, or an --output file on
// standard input. Each is taken by /dev/null first. Returns whether standard output was closed,
// which still counts as content that cannot be written.
bool fillClosedStandardDescriptors() {
  bool outputClosed = false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    outputClosed = outputClosed || fd == STDOUT_FILENO;
    // The lower ones are open by now, so the open lands on `fd` itself.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return outputClosed;
}

// Standard output is the content's alone, as the platform never mixes an extension's console with
// the content it hands over: whatever the process writes to descriptor 1 from here on, through
// stdio, iostreams or the descriptor itself, goes to standard error instead, and the content goes
// to a copy of the original standard output, which --output /dev/stdout reaches too. Returns that
// copy, -1 when standard output was closed.
int keepStandardOutputForContent(bool closed) {
  std::cout.flush();
  std::fflush(stdout);
  const int content = closed ? -1 : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  // Standard error is open: a closed one was given /dev/null at start-up.
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  const bool outputClosed = fillClosedStandardDescriptors();
  // A log nobody reads any more (`2>&1 | head -n1`) is dropped: its writes fail with EPIPE, which
  // the log ignores, rather than end the run before the content is written. A standard output that
  // closes the same way is reported as content not written.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails with EFBIG instead of ending the run mid-write, so the
  // new --output file is removed and the earlier one stays.
  std::signal(SIGXFSZ, SIG_IGN);
  registerPrincipalClasses();
  // The main thread may be held up in a task past the deadline; the watchdog then ends the process
  // itself, with no content written.
  return topshelf::run(argc, argv, keepStandardOutputForContent(outputClosed), std::cerr,
                       [] { ::_exit(topshelf::kNoAnswer); });
}
