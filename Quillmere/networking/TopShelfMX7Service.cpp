/*
 * Fetches a first page of newest Czech and Slovak dubbed titles: a fixed filter model is sent
 * through the shared provider, retried once, checked by status, decoded into a FilterResult and
 * mapped to movie records. Errors from the request layer are turned into common errors before
 * decoding is reached.
 */
#include "Quillmere/networking/TopShelfMX7Service.hpp"

#include "Quillmere/networking/CommonErrors.hpp"
#include "foundation/JSON.hpp"

namespace Quillmere {

Combine::AnyPublisher<KVRMovieResult, Combine::AnyError> TopShelfMX7Service::fetchNewDubbed(
    FilterType type) const {
  // Newest first by dubbing date, from the last 730 days, only the first 10 hits (start 0, size
  // 10).
  FilterModel model{
      .name = FilterName::newsDubbed,
      .type = type,
      .order = FilterOrder::desc,
      .sort = FilterSort::langDateAdded,
      .count = std::nullopt,
      .lang = std::vector<Foundation::String>{"cs", "sk"},
      .value = std::nullopt,
      .service = std::nullopt,
      .days = Foundation::String("730"),
      .genre = std::nullopt,
      .episode = std::nullopt,
      .season = std::nullopt,
      .root_parent = std::nullopt,
      .startIndex = 0,
      .offSet = 10,
  };
  return performFilterRequest(MX7Request::filter(std::move(model)))
      .map([](const FilterResult& result) { return makeMovieResult(result); })
      .eraseToAnyPublisher();
}

Combine::AnyPublisher<FilterResult, Combine::AnyError> TopShelfMX7Service::performFilterRequest(
    const MX7Request& target) const {
  // retry(1) resubscribes once after a failure, so at most two sends; first() finishes after the
  // first response.
  return apiClient->requestPublisher(target, nullptr)
      .retry(1)
      .first()
      .catch_([](const requests::Error& error) { return mapRequestError(error); })
      .tryMap([](const requests::Response& response) { return decodeFilterResult(response); })
      .eraseToAnyPublisher();
}

Combine::AnyPublisher<requests::Response, Combine::AnyError> TopShelfMX7Service::mapRequestError(
    const requests::Error& error) {
  return Combine::Fail<requests::Response, Combine::AnyError>(mapToCommonErrors(error));
}

FilterResult TopShelfMX7Service::decodeFilterResult(const requests::Response& response) {
  const long status = response.statusCode;
  // 404 and 503 throw; 200, 302 and 429 are decoded.
  if (status <= 499 && status != 403 && status != 404) {
    return Foundation::JSONDecoder().decode<FilterResult>(response.data);
  }
  throw CommonErrors::serverNotResponding();
}

KVRMovieResult TopShelfMX7Service::makeMovieResult(const FilterResult& result) {
  KVRMovieResult page;
  // Without hit data the page keeps its default data and start index; the total is still copied.
  if (result.hits.data) {
    page.data = makeMovies(*result.hits.data, result);
    // The start index becomes the number of hits received, e.g. 10 hits gives 10.
    page.startIndex = static_cast<std::int64_t>(result.hits.data->size());
  }
  page.totalCount = result.hits.total.value;
  return page;
}

std::vector<KVRMovie> TopShelfMX7Service::makeMovies(const std::vector<InfoData>& from,
                                                     const FilterResult& result) {
  std::vector<KVRMovie> movies;
  movies.reserve(from.size());
  // Each movie receives the total hit count, not its own position.
  for (const auto& hit : from) movies.push_back(hit.makeMovie(result.hits.total.value));
  return movies;
}

}  // namespace Quillmere
