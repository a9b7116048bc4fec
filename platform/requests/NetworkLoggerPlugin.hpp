#pragma once
// Writes each request's address, headers and method, and each response's description or failure,
// to the console, one line per entry. Bodies are never written. Every entry is escaped and masked
// first: no raw control character, no "access_token" value, no configured secret and no
// "Authorization" value ever appears.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/String.hpp"
#include "requests/PluginType.hpp"

namespace requests {

// What the logger writes in place of a secret.
inline constexpr std::string_view secretMask = "<masked>";

// The console's escaping of control characters (foundation/String.hpp).
using Foundation::escapeControls;

// `text` with every "access_token" value masked (the name in any ASCII case, any of its
// characters and the "=" percent-encoded once or more; the value up to "&", a blank or the end),
// and every non-empty text of `secrets` masked wherever it stands: as is, as `escapeControls`
// writes it, percent-encoded (each byte, once or more) or with "+" for a blank.
std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets = {});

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
  void log(std::string_view entry) const;

  Configuration configuration_;
};

}  // namespace requests
