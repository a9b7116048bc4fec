#pragma once
// The console of the process: standard output, where print() writes.
#include <string_view>

namespace Foundation {

// Writes `line` and a line break, flushed, never interleaved with another thread's output. A console
// nobody reads any more drops it.
void printLine(std::string_view line);

}  // namespace Foundation
