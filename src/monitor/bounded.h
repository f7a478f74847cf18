// Runs a list of tasks on a small pool of threads and hands their results to the caller as they
// arrive. The poll pass and discovery both use it: "one task per entry, at most six at once".
#ifndef VANTREL_MONITOR_BOUNDED_H_
#define VANTREL_MONITOR_BOUNDED_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::monitor {

// Runs every task with at most `limit` of them running at once, on min(limit, tasks) worker
// threads that take the tasks in order, and calls on_result on the calling thread with each
// result in the order the tasks finish. Returns after every task has finished, on_result has seen
// every result and the workers are joined. The queue between the workers and the caller holds
// every result, so a worker never waits for the caller; on_result may take locks the tasks take.
template <class R>
void RunBounded(std::size_t limit, std::vector<std::function<R()>> tasks,
                const std::function<void(R)>& on_result) {
  const std::size_t total = tasks.size();
  if (total == 0) return;
  const std::size_t workers = std::min(std::max<std::size_t>(limit, 1), total);

  std::atomic<std::size_t> next{0};
  std::mutex mu;
  std::condition_variable arrived;
  std::deque<R> results;  // REQUIRES: mu held

  {
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        for (std::size_t i = next++; i < total; i = next++) {
          R result = tasks[i]();
          {
            std::lock_guard<std::mutex> lock(mu);
            results.push_back(std::move(result));
          }
          arrived.notify_one();
        }
      });
    }
    for (std::size_t received = 0; received < total; ++received) {
      std::unique_lock<std::mutex> lock(mu);
      arrived.wait(lock, [&] { return !results.empty(); });
      R result = std::move(results.front());
      results.pop_front();
      lock.unlock();
      on_result(std::move(result));
    }
  }  // the workers are joined here
}

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_BOUNDED_H_
