#pragma once
// The platform's extension entry: opens an extension bundle, creates its principal object, asks it
// for Top Shelf content, runs the main queue until the answer comes and writes the answer as JSON.
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>

namespace topshelf {

// Exit statuses.
inline constexpr int kContentWritten = 0;
inline constexpr int kFailed = 1;        // bundle does not open or names no known class
inline constexpr int kNoAnswer = 2;      // the completion handler was not called in time
inline constexpr int kOutputFailed = 3;  // the content could not be written
inline constexpr int kUsage = 64;

// How long a run waits for the answer unless --timeout says otherwise: the worst case of the
// catalogue pipeline, so that a page that stalls still leaves the other page's answer.
std::chrono::milliseconds defaultTimeout();

// Quillmere.appex next to the running binary.
std::filesystem::path defaultBundle();

// What happens when the deadline passes while the main thread is held up in a task, after the
// no-answer message is said: the command ends the process with kNoAnswer there. When empty, the run
// returns kNoAnswer once the main thread is back, and writes no content.
using DeadlineAction = std::function<void()>;

// `topshelf` with its command line, as the command runs it: standard output is the descriptor `out`
// (-1 when there is none), which takes the one text of the run, the content unless --output names a
// file or the help, and is closed after it, so that a close that fails counts; an --output path to the
// process's standard output (/dev/stdout) opens `out`, and one to `out` itself names no descriptor
// of the caller's. Messages go to `err`.
int run(int argc, const char* const* argv, int out, std::ostream& err, const DeadlineAction& atDeadline = {});

// The same with standard output a stream; a stream that fails is reported as an I/O error.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        const DeadlineAction& atDeadline = {});

}  // namespace topshelf
