/*
 * Reads the matched record on a thread of its own and gives that result to the first loader call.
 * The thread and the loaders share ownership of one Shared block, whose mutex guards the result
 * and the flag saying it was taken. Later calls read the store directly.
 */
#include "monitor/cache_read_ahead.h"

#include <optional>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"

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
  Mutex mu;
  CondVar done;
  // What the read found, until the first loader call takes it.
  std::optional<Result<config::MatchedRepos>> read GUARDED_BY(mu);
  // Tells a result already taken from one not yet read; both leave read empty, and without the
  // flag a second call would wait forever.
  bool taken GUARDED_BY(mu) = false;
};

CacheReadAhead::CacheReadAhead(std::shared_ptr<const config::Store> store)
    : shared_(std::make_shared<Shared>(std::move(store))) {
  reader_ = std::thread([shared = shared_] {
    // Reads before locking, so the mutex is held just for the handover.
    Result<config::MatchedRepos> read = ReadMatched(shared->store.get());
    {
      MutexLock lock(shared->mu);
      shared->read.emplace(std::move(read));
    }
    // Wakes all waiters: one takes the result, the others see taken set and read the file
    // themselves.
    shared->done.NotifyAll();
  });
}

// Destroying a thread that is still joinable would end the program.
CacheReadAhead::~CacheReadAhead() { reader_.join(); }

MatchedLoader CacheReadAhead::Loader() const {
  return [shared = shared_]() -> Result<config::MatchedRepos> {
    {
      MutexLock lock(shared->mu);
      while (!shared->read.has_value() && !shared->taken) shared->done.Wait(shared->mu);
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
