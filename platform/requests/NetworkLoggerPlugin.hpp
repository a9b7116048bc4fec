#pragma once
// Writes each request's address, headers and method, and each response's description or failure,
// to the console, one line per entry. Bodies are never written. Every entry is a console line
// (foundation/Console.hpp), its texts quoted and masked: no raw control character, no
// "access_token" value, no configured secret and no "Authorization" value ever appears, and no
// address or header makes a line long.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Console.hpp"
#include "foundation/String.hpp"
#include "requests/PluginType.hpp"

namespace requests {

// The console's escaping and masking (foundation/String.hpp, foundation/Console.hpp).
using Foundation::escapeControls;
using Foundation::maskSecrets;
using Foundation::secretMask;

class NetworkLoggerPlugin : public PluginType {
 public:
  using DataFormatter = std::function<std::string(const std::string&)>;

  struct Configuration {
    // One entry per call; the default writes a line to standard output.
    std::function<void(const std::string&)> output;
    // The texts to mask besides the "access_token" values, asked anew for every entry.
    std::function<std::vector<std::string>()> secrets;
    // How a request or response body would be written. The logger writes no bodies, so it never
    // calls them.
    DataFormatter requestDataFormatter;
    DataFormatter responseDataFormatter;
  };

  NetworkLoggerPlugin() : NetworkLoggerPlugin(Configuration{}) {}
  explicit NetworkLoggerPlugin(Configuration configuration);

  const Configuration& configuration() const { return configuration_; }

  void willSend(const Foundation::URLRequest& request, const TargetType& target) const override;
  void didReceive(const Result& result, const TargetType& target) const override;

 private:
  // A line of the log, stamped, whose quoted texts are masked with the secrets of the moment.
  Foundation::ConsoleLine line() const;
  void log(const Foundation::ConsoleLine& line) const;

  Configuration configuration_;
};

}  // namespace requests
