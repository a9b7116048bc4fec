#pragma once
// The extension's principal object: answers the platform's Top Shelf request with a section of
// the newest dubbed films and one of the newest dubbed series.
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Quillmere/networking/TopShelfMX7Service.hpp"
#include "Quillmere/records/KVRMovie.hpp"
#include "combine/Combine.hpp"
#include "tvservices/TVServices.hpp"

namespace Quillmere {

// Create it as a std::shared_ptr: the fetch pipelines hold it weakly and drop what arrives once
// it is gone.
class ContentProvider : public TVServices::TVTopShelfContentProvider,
                        public std::enable_shared_from_this<ContentProvider> {
 public:
  using Items = std::vector<std::shared_ptr<TVServices::TVTopShelfSectionedItem>>;
  using ItemsField = std::optional<Items> ContentProvider::*;

  ContentProvider();

  // Each load answers its handler exactly once, after both fetches have ended. A new load
  // replaces the previous one: its handler is released uncalled and its fetches are cancelled.
  void loadTopShelfContent(CompletionHandler completionHandler) override;

  void loadContent();
  Combine::AnyPublisher<KVRMovieResult, Combine::Never> reportError(const Combine::AnyError& error);
  void storeItems(const KVRMovieResult& result, ItemsField into);
  void storeMovieItems(const KVRMovieResult& result);
  void storeTVShowItems(const KVRMovieResult& result);
  void deliverContentIfReady();

  const std::shared_ptr<TopShelfMX7Service> scService;
  std::optional<Items> movieItems;   // absent until the film fetch delivered
  std::optional<Items> tvShowItems;  // absent until the series fetch delivered
  CompletionHandler completition;    // empty: no load waiting for its answer
  std::set<Combine::AnyCancellable> cancelables;
  Combine::PassthroughSubject<Combine::AnyError, Combine::Never> errorSubject;

 private:
  using EndedFlag = bool ContentProvider::*;
  void fetchEnded(EndedFlag flag);

  // A fetch that failed has ended without a list; the answer then goes without its section.
  bool movieFetchEnded_ = false;
  bool tvShowFetchEnded_ = false;
};

}  // namespace Quillmere
