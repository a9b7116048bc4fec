/*
 * Answers a Top Shelf request by starting two fetches of newest dubbed titles through the shared
 * service, one for films and one for series, and handing one content object to the stored handler.
 * loadTopShelfContent stores the handler and calls loadContent. Each fetch's page goes through
 * storeMovieItems or storeTVShowItems, and its completion goes through fetchEnded. Both paths end
 * in deliverContentIfReady, which answers only once each kind has items or has ended. The
 * pipelines capture the provider weakly, so anything that arrives after it is destroyed is
 * dropped.
 */
#include "Quillmere/ContentProvider.hpp"

#include <fmt/format.h>

#include <utility>

#include "Quillmere/TopShelfItems.hpp"
#include "foundation/Error.hpp"
#include "iKVRCore/Resource.hpp"

namespace Quillmere {

ContentProvider::ContentProvider() : scService(std::make_shared<TopShelfMX7Service>(sharedProvider())) {}

void ContentProvider::loadTopShelfContent(CompletionHandler completionHandler) {
  // deliverContentIfReady does nothing while the handler is empty, so the handler must be in place
  // before the fetches start.
  completition = std::move(completionHandler);
  loadContent();
}

void ContentProvider::loadContent() {
  // Only this load's results count: the earlier fetches are cancelled and their lists forgotten.
  cancelables.clear();
  movieItems.reset();
  tvShowItems.reset();
  movieFetchEnded_ = false;
  tvShowFetchEnded_ = false;

  // Empty when the provider is not owned by a std::shared_ptr; then every lock() fails and no page
  // or end is ever recorded.
  std::weak_ptr<ContentProvider> weak = weak_from_this();
  // Takes the member that stores this kind's page and the flag that marks its end, so both kinds
  // share one pipeline shape.
  auto start = [this, weak](FilterType type, void (ContentProvider::*store)(const KVRMovieResult&),
                            EndedFlag ended) {
    auto pipeline = scService->fetchNewDubbed(type)
                        .catch_([weak, type](const Combine::AnyError& error) {
                          // Nothing observes the subject; the console at least says which section
                          // is missing and why.
                          consoleLog(consoleLine()
                                         .format("Top Shelf: the {} page failed, its section is left out: ",
                                                 Foundation::rawValue(type))
                                         .quote(Foundation::describe(error)));
                          // Either way, an empty publisher stands in for the failed one, so this
                          // kind gets no items.
                          if (auto self = weak.lock()) return self->reportError(error);
                          return Combine::AnyPublisher<KVRMovieResult, Combine::Never>(
                              Combine::Empty<KVRMovieResult, Combine::Never>());
                        })
                        .eraseToAnyPublisher();
    // The cancellable lives in cancelables until the next load clears the set.
    cancelables.insert(pipeline.sink(
        [weak, ended](const Combine::Completion<Combine::Never>&) {
          if (auto self = weak.lock()) self->fetchEnded(ended);
        },
        [weak, store](const KVRMovieResult& result) {
          if (auto self = weak.lock()) ((*self).*store)(result);
        }));
  };
  start(FilterType::movie, &ContentProvider::storeMovieItems, &ContentProvider::movieFetchEnded_);
  start(FilterType::tvshow, &ContentProvider::storeTVShowItems, &ContentProvider::tvShowFetchEnded_);
}

Combine::AnyPublisher<KVRMovieResult, Combine::Never> ContentProvider::reportError(
    const Combine::AnyError& error) {
  errorSubject.send(error);
  return Combine::Empty<KVRMovieResult, Combine::Never>();
}

void ContentProvider::storeItems(const KVRMovieResult& result, ItemsField into) {
  // A page that yields no items still sets an empty list, which counts as delivered but adds no
  // section.
  this->*into = makeSectionedItems(result);
  deliverContentIfReady();
}

void ContentProvider::storeMovieItems(const KVRMovieResult& result) {
  storeItems(result, &ContentProvider::movieItems);
}

void ContentProvider::storeTVShowItems(const KVRMovieResult& result) {
  storeItems(result, &ContentProvider::tvShowItems);
}

void ContentProvider::fetchEnded(EndedFlag flag) {
  this->*flag = true;
  deliverContentIfReady();
}

void ContentProvider::deliverContentIfReady() {
  // Both kinds must be settled, with items or with an ended fetch. For example, with films stored
  // and series still running, this returns at the next check.
  if (!movieItems && !movieFetchEnded_) return;
  if (!tvShowItems && !tvShowFetchEnded_) return;
  // After a delivery the handler is empty, so later calls, such as a completion following its
  // value, do nothing until the next load.
  if (!completition) return;

  std::vector<std::shared_ptr<TVServices::TVTopShelfItemCollection>> sections;
  auto addSection = [&sections](const std::optional<Items>& items, iKVRCore::Resource::Text title) {
    // An absent or empty list adds no section rather than an empty titled one.
    if (!items || items->empty()) return;
    auto collection = std::make_shared<TVServices::TVTopShelfItemCollection>(*items);
    collection->title = iKVRCore::localized(title).utf8();
    sections.push_back(std::move(collection));
  };
  addSection(movieItems, iKVRCore::Resource::Text::movies);
  addSection(tvShowItems, iKVRCore::Resource::Text::tvShows);

  std::shared_ptr<TVServices::TVTopShelfContent> content;
  // With no section, content stays null and the handler receives null.
  if (!sections.empty())
    content = std::make_shared<TVServices::TVTopShelfSectionedContent>(std::move(sections));

  // Taken out first: the handler may start a new load, which stores a handler of its own.
  auto handler = std::exchange(completition, nullptr);
  handler(std::move(content));
}

}  // namespace Quillmere
