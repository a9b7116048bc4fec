// fake-catalogue: answers GET .../media/filter/v2/<name>?type=T with the file T.json of a catalogue
// directory, on 127.0.0.1. The port it listens on is the first line of its output.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Per-type answer settings from the command line; an empty optional means the option was not
// given, so behaviourFor can tell it from a real value.
struct Behaviour {
  std::optional<int> status;
  std::optional<int> delayMs;
  bool drop = false;
};

// "" holds what applies to every type; a type's own entry wins field by field.
using Behaviours = std::map<std::string, Behaviour>;

// Example: --status 500 --status Movie=404 --delay Movie=100 gives type Movie status 404 after 100
// ms and every other type 500; a type's entry can add drop but never remove it.
Behaviour behaviourFor(const Behaviours& all, const std::string& type) {
  Behaviour b;
  if (auto it = all.find(""); it != all.end()) b = it->second;
  if (auto it = all.find(type); it != all.end()) {
    if (it->second.status) b.status = it->second.status;
    if (it->second.delayMs) b.delayMs = it->second.delayMs;
    b.drop = b.drop || it->second.drop;
  }
  return b;
}

// The type is later joined into a file name, so only letters, digits, '_' and '-' are allowed,
// which keeps '/' and '.' out of it.
bool validType(const std::string& type) {
  if (type.empty()) return false;
  for (char c : type) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// "[TYPE=]NUMBER" -> (type, number); throws CLI::ValidationError otherwise.
std::pair<std::string, int> typedNumber(const std::string& text, const std::string& option, int low,
                                        int high) {
  std::string type;
  std::string number = text;
  // "Movie=404" gives ("Movie", 404); "404" gives ("", 404), the entry that applies to every type.
  if (auto eq = text.find('='); eq != std::string::npos) {
    type = text.substr(0, eq);
    number = text.substr(eq + 1);
    if (!validType(type)) throw CLI::ValidationError(option, "bad type in '" + text + "'");
  }
  std::size_t used = 0;
  int value = 0;
  try {
    // stoi skips leading spaces and stops at the first non-digit, so requiring used to cover the
    // whole text rejects "5x"; the catch turns no digits or an int overflow into the same error.
    value = std::stoi(number, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != number.size() || value < low || value > high) {
    throw CLI::ValidationError(option, "expected [TYPE=]NUMBER (" + std::to_string(low) + "-" +
                                           std::to_string(high) + "), got '" + text + "'");
  }
  return {type, value};
}

// httplib keeps the accepted socket to itself; find it by its two ends and cut it, so the client
// sees the connection close without any answer.
void dropConnection(const httplib::Request& req) {
  // Lists this process's open descriptors and cuts each one whose local and peer ports match the
  // request.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which do not parse as numbers, and the descriptor that reads this
    // directory.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_in local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET) continue;
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      // A zero linger makes the eventual close send a reset; shutdown ends both directions now,
      // while httplib still owns the descriptor and closes it later.
      linger hard{1, 0};
      setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
  }
  closedir(dir);
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives nullopt, which the handler answers with 404.
  if (!in) return std::nullopt;
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Serves recorded catalogue filter responses on 127.0.0.1"};
  std::string catalogue = FAKE_CATALOGUE_DEMO;
  int port = 0;
  std::vector<std::string> statuses, delays, drops;
  app.add_option("--catalogue", catalogue, "Directory of <type>.json responses")
      ->check(CLI::ExistingDirectory);
  app.add_option("--port", port, "Port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--status", statuses, "[TYPE=]CODE: answer with this HTTP status (repeatable)");
  app.add_option("--delay", delays, "[TYPE=]MS: answer after this many milliseconds (repeatable)");
  // expected(0, 1) lets --drop appear with or without a value; without one, drops stays empty and
  // the count check below turns it into the entry for all types.
  auto* dropOption =
      app.add_option("--drop", drops,
                     "[TYPE]: close the connection without an answer (repeatable; no TYPE: all)")
          ->expected(0, 1);

  Behaviours behaviours;
  try {
    app.parse(argc, argv);
    for (const auto& s : statuses) {
      auto [type, code] = typedNumber(s, "--status", 100, 599);
      behaviours[type].status = code;
    }
    for (const auto& d : delays) {
      auto [type, ms] = typedNumber(d, "--delay", 0, 600000);
      behaviours[type].delayMs = ms;
    }
    if (dropOption->count() > 0 && drops.empty()) behaviours[""].drop = true;
    for (const auto& d : drops) {
      if (!d.empty() && !validType(d)) throw CLI::ValidationError("--drop", "bad type '" + d + "'");
      behaviours[d].drop = true;
    }
  } catch (const CLI::ParseError& e) {
    // CLI11's exit returns 0 for --help; every other parse or validation error makes the process
    // end with 64.
    return app.exit(e) == 0 ? 0 : 64;  // --help is no error
  }

  // Stop cleanly on SIGINT/SIGTERM: the signals are taken by one thread, not by a handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any thread starts, so the server's threads inherit the mask and only sigwait in
  // the stopper receives these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Otherwise a client that hangs up while an answer is written would end the process.
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  const std::filesystem::path directory = catalogue;
  // Any path prefix before media/filter/v2/<name> matches, and the captured name is not used: only
  // the type parameter chooses the answer. The steps run in order: delay, drop, forced status,
  // recorded file.
  server.Get(R"(/(?:.*/)?media/filter/v2/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string type = req.get_param_value("type");
    const Behaviour b = behaviourFor(behaviours, type);
    if (b.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(*b.delayMs));
    if (b.drop) {
      dropConnection(req);
      return;
    }
    if (b.status) {
      res.status = *b.status;
      res.set_content("{\"error\":\"status " + std::to_string(*b.status) + "\"}", "application/json");
      return;
    }
    std::optional<std::string> body;
    // A type that fails validType leaves body empty, which gives 404 like a missing file.
    if (validType(type)) body = readFile(directory / (type + ".json"));
    if (!body) {
      res.status = 404;
      res.set_content("{\"error\":\"no recorded response\"}", "application/json");
      return;
    }
    res.set_content(*body, "application/json");
  });

  // bind_to_any_port returns the port or -1; bind_to_port returns a bool, mapped here to the same
  // convention.
  int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "fake-catalogue: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  // endl flushes, so a reader gets the port line while the process keeps running.
  std::cout << bound << std::endl;

  std::thread stopper([&server, stopSignals] {
    int signalNumber = 0;
    // Waits for SIGINT or SIGTERM; stop then makes listen_after_bind return and main joins this
    // thread.
    sigwait(&stopSignals, &signalNumber);
    server.stop();
  });
  bool listened = server.listen_after_bind();
  if (!listened) {
    std::cerr << "fake-catalogue: the server stopped unexpectedly\n";
    // Returning would destroy a joinable thread, which calls std::terminate; _Exit ends the
    // process without running destructors.
    std::_Exit(1);  // the stopper thread still waits for a signal
  }
  stopper.join();
  return 0;
}
