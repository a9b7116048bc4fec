#pragma once
// The catalogue service: newest dubbed films or series as a page of presentation records.
#include <memory>
#include <vector>

#include "Quillmere/networking/MX7Request.hpp"
#include "Quillmere/records/FilterResult.hpp"
#include "Quillmere/records/KVRMovie.hpp"
#include "combine/Combine.hpp"

namespace Quillmere {

class KVRService {
 public:
  explicit KVRService(std::shared_ptr<MX7Provider> provider) : apiClient(std::move(provider)) {}
  virtual ~KVRService() = default;

  const std::shared_ptr<MX7Provider> apiClient;
};

class TopShelfMX7Service : public KVRService {
 public:
  using KVRService::KVRService;

  // Cold: nothing is sent until a subscription. Emits one result then finishes, or fails with
  // CommonErrors, the request layer's requests::Error or a Foundation::DecodingError.
  Combine::AnyPublisher<KVRMovieResult, Combine::AnyError> fetchNewDubbed(FilterType type) const;

  // Send, resend once after a failure of the request layer, first response, map the layer's
  // errors, then the status rule and decoding.
  Combine::AnyPublisher<FilterResult, Combine::AnyError> performFilterRequest(const MX7Request& target) const;

  static Combine::AnyPublisher<requests::Response, Combine::AnyError> mapRequestError(
      const requests::Error& error);
  // 403, 404 and 500 and above throw CommonErrors::serverNotResponding; anything else is decoded.
  static FilterResult decodeFilterResult(const requests::Response& response);
  static KVRMovieResult makeMovieResult(const FilterResult& result);
  static std::vector<KVRMovie> makeMovies(const std::vector<InfoData>& from, const FilterResult& result);
};

}  // namespace Quillmere
