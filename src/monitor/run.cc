// The run loop: the cached state pushed at once, a full refresh, then the 500 ms tick that polls
// the due items and a full refresh whenever one is asked for, and, while the idle check is on,
// every 30 minutes. Everything runs on the caller's thread, so a full refresh and a tick's poll
// pass never overlap.
#include <chrono>
#include <functional>

#include "monitor/monitor.h"
#include "monitor/schedule.h"

namespace vantrel::monitor {
namespace {

constexpr std::chrono::milliseconds kTick(500);

// The tick of the run loop on the steady clock. Ticks that fall while the loop is busy collapse
// into one pending tick; afterwards the ticks keep their original phase.
class Ticker {
 public:
  explicit Ticker(Clock::time_point start) : next_(start + kTick) {}
  Clock::time_point next() const { return next_; }
  // The pending tick was taken at `now`.
  void Taken(Clock::time_point now) {
    next_ += kTick;
    while (next_ + kTick <= now) next_ += kTick;
  }

 private:
  Clock::time_point next_;
};

}  // namespace

void Monitor::Run(const Context& ctx) {
  reloadClient();
  loadMatchedCache();
  buildCachedItems();
  fire();       // the cached state, before any request
  wake.Send();  // the first turn of the loop is a full refresh

  Ticker ticker(Clock::now());
  while (!ctx.Done()) {
    switch (wake.WaitUntil(ctx, ticker.next())) {
      case WakeSignal::WaitResult::kCanceled:
        return;
      case WakeSignal::WaitResult::kSignaled:
        runRefresh(ctx);
        break;
      case WakeSignal::WaitResult::kTimedOut:
        ticker.Taken(Clock::now());
        if (idleRefreshDue()) {
          runRefresh(ctx, RefreshKind::kTimed);
          break;
        }
        pollDue(ctx, now());
        fire();
        break;
    }
  }
}

bool Monitor::idleRefreshDue() const {
  std::shared_ptr<const config::Config> settings;
  {
    std::lock_guard<std::mutex> lock(mu);
    settings = cfg;
  }
  if (idleInterval(*settings).count() <= 0) return false;
  const Time current = now();
  // A clock set back counts as time passed, as in discovery's pushes.
  return current < fullRefreshAt || current.Sub(fullRefreshAt) >= kIdleFullRefresh;
}

void Monitor::runRefresh(const Context& ctx, RefreshKind kind) {
  fullRefreshAt = now();
  setRefreshing(true);
  // Once the run is cancelled every later step could only fail, and its failures would be
  // written over the cache of the last complete refresh: they are left out. The idle check's
  // own refresh leaves the poll times alone: the items keep their slots spread over the idle
  // interval, instead of all being asked at once every 30 minutes.
  const std::function<void()> steps[] = {
      [&] { reloadClient(); },
      [&] { validateAccount(ctx); },
      [&] {
        if (kind == RefreshKind::kAll) resetPollTimes();
      },
      [&] { refreshMatched(ctx); },
      [&] { discover(ctx); },
      [&] { pollDue(ctx, now()); },
  };
  for (const std::function<void()>& step : steps) {
    if (ctx.Done()) break;
    step();
  }
  setRefreshing(false);
}

void Monitor::setRefreshing(bool on) {
  {
    std::lock_guard<std::mutex> lock(mu);
    refreshing = on;
    changed = true;
  }
  fire();
}

void Monitor::RefreshItem(std::string_view key) {
  {
    std::lock_guard<std::mutex> lock(mu);
    for (const std::shared_ptr<Item>& item : items) {
      if (item->Key != key) continue;
      item->nextPoll = now();
      item->Refreshing = true;
      changed = true;
      break;
    }
  }
  fire();
}

}  // namespace vantrel::monitor
