#pragma once
// The platform's extension entry: opens an extension bundle, creates its principal object, asks it
// for Top Shelf content, runs the main queue until the answer comes and writes the answer as JSON.
#include <chrono>
#include <filesystem>
#include <ostream>

namespace topshelf {

// Exit statuses.
inline constexpr int kContentWritten = 0;
inline constexpr int kFailed = 1;    // bundle does not open, names no known class, output not written
inline constexpr int kNoAnswer = 2;  // the completion handler was not called in time
inline constexpr int kUsage = 64;

// How long a run waits for the answer unless --timeout says otherwise: the worst case of the
// catalogue pipeline, so that a page that stalls still leaves the other page's answer.
std::chrono::milliseconds defaultTimeout();

// Quillmere.appex next to the running binary.
std::filesystem::path defaultBundle();

// `topshelf` with its command line; the content goes to `out` (or --output), messages to `err`.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace topshelf
