#pragma once
// Writes each request's address, headers and method, and each response's description or failure,
// to the console. Bodies are never written. Every entry is masked first: the value after
// "access_token=" and the value of an "Authorization" header never appear.
#include <functional>
#include <string>
#include <string_view>

#include "requests/PluginType.hpp"

namespace requests {

// What the logger writes in place of a secret.
inline constexpr std::string_view secretMask = "<masked>";

// `text` with every "access_token=" value (up to "&", the end of the address or the text) masked.
std::string maskSecrets(std::string_view text);

class NetworkLoggerPlugin : public PluginType {
 public:
  struct Configuration {
    // One entry per call; the default writes a line to standard output.
    std::function<void(const std::string&)> output;
  };

  NetworkLoggerPlugin() : NetworkLoggerPlugin(Configuration{}) {}
  explicit NetworkLoggerPlugin(Configuration configuration);

  void willSend(const Foundation::URLRequest& request, const TargetType& target) const override;
  void didReceive(const Result& result, const TargetType& target) const override;

 private:
  void log(std::string_view entry) const;

  Configuration configuration_;
};

}  // namespace requests
