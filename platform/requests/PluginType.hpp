#pragma once
// A request plugin: consulted for every request, in the order the provider lists its plugins.
#include "foundation/URLRequest.hpp"
#include "requests/Response.hpp"
#include "requests/TargetType.hpp"

namespace requests {

class PluginType {
 public:
  virtual ~PluginType() = default;
  // The request to send in place of `request`.
  virtual Foundation::URLRequest prepareRequest(Foundation::URLRequest request,
                                                const TargetType& /*target*/) const {
    return request;
  }
  // The request is about to go out.
  virtual void willSend(const Foundation::URLRequest& /*request*/, const TargetType& /*target*/) const {}
  // A response or failure arrived, before `process`.
  virtual void didReceive(const Result& /*result*/, const TargetType& /*target*/) const {}
  // The result to pass on in place of `result`.
  virtual Result process(Result result, const TargetType& /*target*/) const { return result; }
};

}  // namespace requests
