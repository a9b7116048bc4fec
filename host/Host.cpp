#include "host/Host.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.hpp"
#include "foundation/DispatchQueue.hpp"
#include "http/Client.hpp"
#include "tvservices/ContentJSON.hpp"
#include "tvservices/PrincipalClass.hpp"
#include "tvservices/TVServices.hpp"

namespace topshelf {

namespace {

// What the completion handler received; it may be called from any thread, and only its first
// answer counts.
struct Answer {
  std::mutex mutex;
  bool called = false;
  std::shared_ptr<TVServices::TVTopShelfContent> content;
};

// Puts the previous main bundle back when the run ends, so runs in one process stay apart.
struct MainBundleScope {
  std::shared_ptr<Foundation::Bundle> previous = Foundation::Bundle::main();
  ~MainBundleScope() { Foundation::Bundle::setMain(previous); }
};

std::optional<std::string> principalClassName(const Foundation::Bundle& bundle) {
  const Foundation::PropertyList* extension = bundle.infoValue("NSExtension");
  if (extension == nullptr || extension->dictionary() == nullptr) return std::nullopt;
  auto it = extension->dictionary()->find("NSExtensionPrincipalClass");
  if (it == extension->dictionary()->end() || it->second.text() == nullptr || it->second.text()->empty()) {
    return std::nullopt;
  }
  return *it->second.text();
}

// A bundle without an information dictionary whose Info.plist is there did not open: that file is
// broken, and it would be wrong to say it names no class.
bool infoPlistPresent(const Foundation::Bundle& bundle) {
  std::error_code ec;
  return std::filesystem::exists(bundle.bundleURL() / "Info.plist", ec);
}

}  // namespace

std::chrono::milliseconds defaultTimeout() {
  // The catalogue service sends a page at most twice (it resends once after a transport failure),
  // and the HTTP client ends each attempt within its transfer limit, which already covers a slow
  // connection and a full stall; the margin is for decoding and delivery on the main queue.
  constexpr int attempts = 2;
  constexpr std::chrono::seconds margin{10};
  return attempts * http::Configuration{}.transferTimeout + margin;
}

std::filesystem::path defaultBundle() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "Quillmere.appex";
  return self.parent_path() / "Quillmere.appex";
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Runs a Top Shelf extension bundle and writes the content it answers as JSON", "topshelf"};
  std::string bundlePath = defaultBundle().string();
  std::vector<std::string> infos;
  std::string output = "-";
  double timeoutSeconds = std::chrono::duration<double>(defaultTimeout()).count();
  app.add_option("--bundle", bundlePath, "The extension bundle directory")->capture_default_str();
  app.add_option("--info", infos, "KEY=VALUE: overrides one key of the bundle's Info.plist (repeatable)");
  app.add_option("--output", output, "Where to write the content; - is standard output")
      ->capture_default_str();
  app.add_option("--timeout", timeoutSeconds, "Seconds to wait for the completion handler")
      ->check(CLI::Range(0.0, 86400.0))
      ->capture_default_str();

  std::vector<std::pair<std::string, std::string>> overrides;
  try {
    app.parse(argc, argv);
    // The range check lets a NaN through, and no wait can be made of one.
    if (!std::isfinite(timeoutSeconds))
      throw CLI::ValidationError("--timeout", "expected a number of seconds");
    for (const auto& info : infos) {
      auto eq = info.find('=');
      if (eq == std::string::npos || eq == 0) {
        throw CLI::ValidationError("--info", "expected KEY=VALUE, got '" + info + "'");
      }
      overrides.emplace_back(info.substr(0, eq), info.substr(eq + 1));
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? kContentWritten : kUsage;
  }

  auto bundle = Foundation::Bundle::open(bundlePath);
  if (!bundle) {
    err << "topshelf: cannot open the bundle " << bundlePath << "\n";
    return kFailed;
  }
  if (!bundle->infoDictionary() && infoPlistPresent(*bundle)) {
    err << "topshelf: cannot read the Info.plist of " << bundlePath << " (no property list dictionary)\n";
    return kFailed;
  }
  for (const auto& [key, value] : overrides) bundle->setInfoValue(key, Foundation::PropertyList(value));
  MainBundleScope scope;
  Foundation::Bundle::setMain(bundle);

  auto className = principalClassName(*bundle);
  if (!className) {
    err << "topshelf: " << bundlePath
        << " names no NSExtension/NSExtensionPrincipalClass in its Info.plist\n";
    return kFailed;
  }

  auto answer = std::make_shared<Answer>();
  {
    auto provider = TVServices::makePrincipalObject(*className);
    if (!provider) {
      err << "topshelf: no known class \"" << *className << "\" (the principal class of " << bundlePath
          << ")\n";
      return kFailed;
    }

    auto& mainQueue = Foundation::DispatchQueue::main();
    provider->loadTopShelfContent(
        [answer, &mainQueue](std::shared_ptr<TVServices::TVTopShelfContent> content) {
          {
            std::lock_guard lock(answer->mutex);
            if (answer->called) return;
            answer->called = true;
            answer->content = std::move(content);
          }
          mainQueue.async([] {});  // wakes the queue when the answer came from another thread
        });
    auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(timeoutSeconds * 1000)));
    bool answered = mainQueue.runUntil(
        [&answer] {
          std::lock_guard lock(answer->mutex);
          return answer->called;
        },
        timeout);
    if (!answered) {
      err << "topshelf: the extension did not answer within " << timeoutSeconds << " seconds\n";
      return kNoAnswer;
    }
  }  // the provider goes before the content is written, as the platform releases it

  auto write = [&answer](std::ostream& to) {
    std::lock_guard lock(answer->mutex);
    TVServices::writeContentJSON(to, answer->content.get());
    to << "\n";
  };
  if (output == "-") {
    write(out);
    out << std::flush;
    return out ? kContentWritten : kFailed;
  }
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  write(file);
  file.close();
  if (!file) {
    err << "topshelf: cannot write " << output << "\n";
    return kFailed;
  }
  return kContentWritten;
}

}  // namespace topshelf
