#include "monitor/cache_read_ahead.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace vantrel::monitor {

namespace {

Result<config::MatchedRepos> ReadMatched(const config::Store* store) {
  if (store == nullptr) return config::MatchedRepos{};
  return store->LoadMatched();
}

}  // namespace

struct CacheReadAhead::Shared {
  explicit Shared(std::shared_ptr<const config::Store> s) : store(std::move(s)) {}

  const std::shared_ptr<const config::Store> store;
  std::mutex mu;
  std::condition_variable done;
  // What the read found, until the first loader call takes it.
  std::optional<Result<config::MatchedRepos>> read;  // REQUIRES: mu held
  bool taken = false;                                // REQUIRES: mu held
};

CacheReadAhead::CacheReadAhead(std::shared_ptr<const config::Store> store)
    : shared_(std::make_shared<Shared>(std::move(store))) {
  reader_ = std::thread([shared = shared_] {
    Result<config::MatchedRepos> read = ReadMatched(shared->store.get());
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      shared->read.emplace(std::move(read));
    }
    shared->done.notify_all();
  });
}

CacheReadAhead::~CacheReadAhead() { reader_.join(); }

MatchedLoader CacheReadAhead::Loader() const {
  return [shared = shared_]() -> Result<config::MatchedRepos> {
    {
      std::unique_lock<std::mutex> lock(shared->mu);
      shared->done.wait(lock, [&] { return shared->read.has_value() || shared->taken; });
      if (!shared->taken) {
        shared->taken = true;
        Result<config::MatchedRepos> read = std::move(*shared->read);
        shared->read.reset();
        return read;
      }
    }
    return ReadMatched(shared->store.get());  // the file as it is now
  };
}

}  // namespace vantrel::monitor
