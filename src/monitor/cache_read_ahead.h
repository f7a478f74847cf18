// The matched cache read and decoded on a thread of its own, so that a large file (thousands of
// items take a good part of a second) is read while the rest of the program starts, not after.
//
//   CacheReadAhead ahead(store);                 // the read starts
//   options.load_matched = ahead.Loader();       // the engine takes its record when it starts
//
// The thread touches nothing but the store's cache file; it is joined when the object goes.
#ifndef VANTREL_MONITOR_CACHE_READ_AHEAD_H_
#define VANTREL_MONITOR_CACHE_READ_AHEAD_H_

#include <functional>
#include <memory>
#include <thread>

#include "base/error.h"
#include "config/config.h"
#include "config/store.h"

namespace vantrel::monitor {

// What reads the matched cache for the engine (MonitorOptions::load_matched).
using MatchedLoader = std::function<Result<config::MatchedRepos>()>;

class CacheReadAhead {
 public:
  // Starts reading the store's cache file. A null store reads nothing (an empty record).
  explicit CacheReadAhead(std::shared_ptr<const config::Store> store);
  CacheReadAhead(const CacheReadAhead&) = delete;
  CacheReadAhead& operator=(const CacheReadAhead&) = delete;
  ~CacheReadAhead();  // waits for the read

  // The first call waits for the read and gives what it found; a later call reads the file
  // anew. Any thread; still usable once this object is gone.
  MatchedLoader Loader() const;

 private:
  struct Shared;
  const std::shared_ptr<Shared> shared_;
  std::thread reader_;
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_CACHE_READ_AHEAD_H_
