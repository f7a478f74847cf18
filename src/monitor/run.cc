// The run loop: the cached state pushed at once, a full refresh, then the 500 ms tick that polls
// the due items and a full refresh whenever one is asked for, and, while the idle check is on,
// every 30 minutes. Everything runs on the caller's thread, so a full refresh and a tick's poll
// pass never overlap.
#include <chrono>
#include <functional>
#include <memory>

#include "base/heap.h"
#include "monitor/monitor.h"
#include "monitor/schedule.h"

namespace vantrel::monitor {
namespace {

constexpr std::chrono::milliseconds kTick(500);

}  // namespace

void Monitor::Run(const Context& ctx) {
  ReloadClient();
  LoadMatchedCache();
  BuildCachedItems();
  Fire();        // the cached state, before any request
  wake_.Send();  // the first turn of the loop is a full refresh

  // Ticks that fall while the loop is busy collapse into one pending tick; afterwards the ticks
  // keep their original phase.
  const std::unique_ptr<Ticker> ticker = options_.new_ticker(kTick);
  while (!ctx.Done()) {
    switch (wake_.Wait(ctx, *ticker)) {
      case WakeSignal::WaitResult::kCanceled:
        return;
      case WakeSignal::WaitResult::kSignaled:
        RunRefresh(ctx);
        break;
      case WakeSignal::WaitResult::kTicked:
        if (IdleRefreshDue()) {
          RunRefresh(ctx, RefreshKind::kTimed);
          break;
        }
        PollDue(ctx, Now());
        NoteSnoozeEnds();
        Fire();
        break;
    }
  }
}

bool Monitor::IdleRefreshDue() const {
  std::shared_ptr<const config::Config> settings;
  {
    MutexLock lock(mu_);
    settings = cfg_;
  }
  if (IdleInterval(*settings).count() <= 0) return false;
  const Time current = Now();
  // A clock set back counts as time passed, as in discovery's pushes.
  return current < full_refresh_at_ || current.Sub(full_refresh_at_) >= kIdleFullRefresh;
}

void Monitor::RunRefresh(const Context& ctx, RefreshKind kind) {
  full_refresh_at_ = Now();
  SetRefreshing(true);
  // Once the run is cancelled every later step could only fail, and its failures would be
  // written over the cache of the last complete refresh: they are left out. The idle check's
  // own refresh leaves the poll times alone: the items keep their slots spread over the idle
  // interval, instead of all being asked at once every 30 minutes.
  const std::function<void()> steps[] = {
      [&] { ReloadClient(); },
      [&] { ValidateAccount(ctx); },
      [&] {
        if (kind == RefreshKind::kAll) ResetPollTimes();
      },
      [&] { RefreshMatched(ctx); },
      [&] {
        Discover(ctx);
        ReturnFreedHeap();
      },
      [&] { PollDue(ctx, Now()); },
  };
  for (const std::function<void()>& step : steps) {
    if (ctx.Done()) break;
    step();
  }
  SetRefreshing(false);
  // Discovery's listings, the answers of every item's poll, the cache records composed and
  // written and the pushes' snapshots are freed by now; malloc would keep their pages (several
  // times what the engine holds afterwards, with thousands of items) until the next refresh.
  ReturnFreedHeap();
}

void Monitor::SetRefreshing(bool on) {
  {
    MutexLock lock(mu_);
    refreshing_ = on;
    changed_ = true;
  }
  Fire();
}

void Monitor::RefreshItem(std::string_view key) {
  {
    MutexLock lock(mu_);
    for (const std::shared_ptr<Item>& item : items_) {
      if (item->key != key) continue;
      item->next_poll = Now();
      item->refreshing = true;
      changed_ = true;
      break;
    }
  }
  Fire();
}

}  // namespace vantrel::monitor
