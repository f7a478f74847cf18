#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vantrel {
namespace {

using std::chrono::milliseconds;

TEST(ContextTest, BackgroundNeverEnds) {
  const Context ctx = Context::Background();
  EXPECT_FALSE(ctx.Error().has_value());
  EXPECT_FALSE(ctx.Deadline().has_value());
  EXPECT_TRUE(ctx.Wait(milliseconds(1)));
}

TEST(ContextTest, CancelEndsChildButNotParent) {
  const Context root = Context::Background();
  auto [parent, cancel_parent] = Context::WithCancel(root);
  auto [child, cancel_child] = Context::WithCancel(parent);
  cancel_child();
  ASSERT_TRUE(child.Error().has_value());
  EXPECT_EQ(child.Error()->message(), "context canceled");
  EXPECT_TRUE(child.Error()->Is(ContextCanceled()));
  EXPECT_FALSE(parent.Done());
  cancel_parent();
  cancel_parent();  // a second call is harmless
  EXPECT_TRUE(parent.Done());
}

TEST(ContextTest, ParentCancelReachesGrandchild) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  const ScopedContext grandchild = Context::WithTimeout(child, std::chrono::hours(1));
  cancel();
  EXPECT_TRUE(grandchild.ctx().Done());
  EXPECT_TRUE(IsContextError(*grandchild.ctx().Error()));
}

TEST(ContextTest, DeadlineExceededAndInheritedByChildren) {
  const ScopedContext past = Context::WithDeadline(Context::Background(), Clock::now());
  const Context& ctx = past.ctx();
  ASSERT_TRUE(ctx.Error().has_value());
  EXPECT_EQ(ctx.Error()->message(), "context deadline exceeded");
  EXPECT_TRUE(ctx.Error()->Is(ContextDeadlineExceeded()));
  const ScopedContext child = Context::WithTimeout(ctx, std::chrono::hours(1));
  EXPECT_EQ(child.ctx().Deadline(), ctx.Deadline());  // the parent's earlier deadline wins
  EXPECT_TRUE(child.ctx().Done());
}

// The work a scoped context bounds ends with the scope, on every way out; the parent runs on.
TEST(ContextTest, AScopedContextEndsWithItsScope) {
  auto [parent, cancel_parent] = Context::WithCancel(Context::Background());
  std::optional<Context> kept;
  {
    const ScopedContext scope = Context::WithTimeout(parent, std::chrono::hours(1));
    kept = scope.ctx();
    EXPECT_FALSE(kept->Done());
  }
  ASSERT_TRUE(kept->Done());
  EXPECT_TRUE(kept->Error()->Is(ContextCanceled()));
  EXPECT_FALSE(parent.Done());

  // Moved, it ends with the scope it was moved to, not the one it left; the context that scope
  // held ends when another takes its place; Cancel ends it early.
  ScopedContext outer = Context::WithTimeout(parent, std::chrono::hours(1));
  const Context replaced = outer.ctx();
  {
    ScopedContext inner = Context::WithTimeout(parent, std::chrono::hours(1));
    kept = inner.ctx();
    outer = std::move(inner);
    EXPECT_TRUE(replaced.Done());
  }
  EXPECT_FALSE(kept->Done());
  outer.Cancel();
  EXPECT_TRUE(kept->Done());
  outer.Cancel();  // a second call is harmless
  cancel_parent();
}

TEST(ContextTest, WaitIsCutShortByCancel) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] { cancel(); });
  // Without the cancel this would wait an hour.
  EXPECT_FALSE(ctx.Wait(std::chrono::hours(1)));
  canceller.join();
}

TEST(ContextTest, WaitEndsAtDeadline) {
  const ScopedContext bounded = Context::WithTimeout(Context::Background(), milliseconds(20));
  EXPECT_FALSE(bounded.ctx().Wait(std::chrono::hours(1)));
  EXPECT_TRUE(bounded.ctx().Done());
}

TEST(ContextTest, OnCancelRunsOnceAndUnregisters) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> runs{0}, dropped_runs{0};
  auto reg = ctx.OnCancel([&] { ++runs; });
  {
    auto dropped = ctx.OnCancel([&] { ++dropped_runs; });
  }
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(dropped_runs, 0);
  auto late = ctx.OnCancel([&] { ++runs; });  // already cancelled: runs at once
  EXPECT_EQ(runs, 2);
}

// A one-shot signal between threads.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }
  // Waits at most d; whether the gate opened.
  bool WaitFor(Clock::duration d) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, d, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mu_);
    return open_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(ContextTest, DroppingARegistrationWaitsForItsRunningCallback) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  Gate entered, release, dropped;
  bool dropped_while_running = true;
  std::optional<Context::Registration> reg = ctx.OnCancel([&] {
    entered.Open();
    release.Wait();
    dropped_while_running = dropped.IsOpen();
  });
  std::thread canceller([cancel = cancel] { cancel(); });
  entered.Wait();
  std::thread dropper([&] {
    reg.reset();
    dropped.Open();
  });
  // The callback is blocked: the handle's destruction cannot end meanwhile. (Bounded so that a
  // broken destructor shows here instead of hanging; a correct one never opens the gate.)
  EXPECT_FALSE(dropped.WaitFor(milliseconds(200)));
  release.Open();
  dropper.join();
  canceller.join();
  EXPECT_TRUE(dropped.IsOpen());
  EXPECT_FALSE(dropped_while_running);
}

TEST(ContextTest, ACallbackMayDropItsOwnRegistration) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::optional<Context::Registration> reg;
  int runs = 0;
  reg = ctx.OnCancel([&] {
    ++runs;
    reg.reset();  // must not wait for itself
  });
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(reg.has_value());
}

TEST(ContextTest, ARegistrationDroppedByAnEarlierCallbackNeverRuns) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::optional<Context::Registration> second;
  int second_runs = 0;
  const Context::Registration first = ctx.OnCancel([&] { second.reset(); });
  second = ctx.OnCancel([&] { ++second_runs; });
  cancel();
  EXPECT_EQ(second_runs, 0);
}

}  // namespace
}  // namespace vantrel
