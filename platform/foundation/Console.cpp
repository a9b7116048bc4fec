#include "foundation/Console.hpp"

#include <cstdio>

namespace Foundation {

void printLine(std::string_view line) {
  // Held for the whole line, so no other thread's output lands inside it; no copy of the line,
  // which may come from outside and be long.
  flockfile(stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace Foundation
