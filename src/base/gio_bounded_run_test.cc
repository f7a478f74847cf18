#include "base/gio_bounded_run.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using std::chrono::milliseconds;

// A fake asynchronous call: it ends when `finish_after` passes, or — when it heeds cancellation —
// at once when the cancellable is cancelled. The caller destroys the returned timer (which holds
// the call) once done, so that no call outlives its test.
struct FakeCall {
  static GSource* Start(GCancellable* cancellable, bool heeds_cancel, milliseconds finish_after,
                        GAsyncReadyCallback done, gpointer data) {
    // The task's callback runs on the thread-default context of the caller: the run's.
    GTask* task = g_task_new(nullptr, cancellable, done, data);
    GSource* timer = g_timeout_source_new(static_cast<guint>(finish_after.count()));
    g_source_set_callback(
        timer,
        [](gpointer task_data) -> gboolean {
          GTask* owned = G_TASK(task_data);
          if (!g_task_get_completed(owned)) g_task_return_boolean(owned, TRUE);
          return G_SOURCE_REMOVE;
        },
        task, g_object_unref);
    g_source_attach(timer, g_main_context_get_thread_default());
    if (heeds_cancel) {
      g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer task_data) {
                              GTask* cancelled = G_TASK(task_data);
                              if (!g_task_get_completed(cancelled))
                                g_task_return_error_if_cancelled(cancelled);
                            }),
                            g_object_ref(task), g_object_unref);
    }
    return timer;
  }
};

void Destroy(GSource* timer) {
  g_source_destroy(timer);
  g_source_unref(timer);
}

TEST(GioBoundedRunTest, CallThatEndsInTimeGivesItsResult) {
  GioBoundedRun run(milliseconds(30000));
  GSource* timer =
      FakeCall::Start(run.cancellable(), true, milliseconds(1), &GioBoundedRun::Done, &run);
  const GAsyncResultPtr result = run.Wait();
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(run.timed_out());
  EXPECT_TRUE(g_task_propagate_boolean(G_TASK(result.get()), nullptr));
  EXPECT_GT(run.RemainingMilliseconds(), 1000);
  Destroy(timer);
}

TEST(GioBoundedRunTest, CallPastTheBoundIsCancelled) {
  GioBoundedRun run(milliseconds(20));
  GSource* timer =
      FakeCall::Start(run.cancellable(), true, milliseconds(600000), &GioBoundedRun::Done, &run);
  const GAsyncResultPtr result = run.Wait();
  Destroy(timer);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(run.timed_out());
  GError* error = nullptr;
  EXPECT_FALSE(g_task_propagate_boolean(G_TASK(result.get()), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  g_error_free(error);
  EXPECT_EQ(run.RemainingMilliseconds(), 1);
}

// A call that ignores its cancellation is left behind after a second bound.
TEST(GioBoundedRunTest, CallThatIgnoresTheCancellationIsAbandoned) {
  GioBoundedRun run(milliseconds(20));
  GSource* timer =
      FakeCall::Start(run.cancellable(), false, milliseconds(600000), &GioBoundedRun::Done, &run);
  EXPECT_EQ(run.Wait(), nullptr);
  EXPECT_TRUE(run.timed_out());
  Destroy(timer);
}

// The run's context is the thread's default only while the run exists.
TEST(GioBoundedRunTest, ContextIsTheThreadDefaultForTheRunsLife) {
  GMainContext* before = g_main_context_get_thread_default();
  {
    GioBoundedRun run(milliseconds(1000));
    EXPECT_NE(g_main_context_get_thread_default(), before);
  }
  EXPECT_EQ(g_main_context_get_thread_default(), before);
}

}  // namespace
}  // namespace vantrel
