#include "notify/desktop_notifier.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace vantrel::notify {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kAppName[] = "Vantrel";
constexpr gint32 kShowMilliseconds = 5000;  // a short display
constexpr guchar kUrgencyNormal = 1;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;
using ResultPtr = std::unique_ptr<GAsyncResult, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The asynchronous calls of one notification, run on a main context of their own that is the
// thread's default for the duration (so they neither need nor disturb any other loop). A timer
// cancels whatever is still running once the bound has passed; should a cancelled call still not
// end within a second bound, it is abandoned on this context, which nobody iterates again.
class BoundedRun {
 public:
  explicit BoundedRun(std::chrono::milliseconds bound)
      : context_(g_main_context_new()),
        cancellable_(g_cancellable_new()),
        deadline_(std::chrono::steady_clock::now() + bound) {
    g_main_context_push_thread_default(context_);
    timer_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(bound.count(), 1)));
    g_source_set_callback(timer_, &BoundedRun::Expired, this, nullptr);
    g_source_attach(timer_, context_);
  }
  BoundedRun(const BoundedRun&) = delete;
  BoundedRun& operator=(const BoundedRun&) = delete;
  ~BoundedRun() {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_object_unref(cancellable_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  GCancellable* cancellable() const { return cancellable_; }
  bool timed_out() const { return timed_out_; }

  // What is left of the bound, in milliseconds (at least 1), for calls that take a timeout.
  int RemainingMilliseconds() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 1));
  }

  // The callback and its data for one asynchronous call; Wait() then returns the call's result.
  static void Done(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<BoundedRun*>(data)->result_.reset(G_ASYNC_RESULT(g_object_ref(result)));
  }
  // The result of the call started last, or null when it was abandoned.
  ResultPtr Wait() {
    while (result_ == nullptr && !abandoned_) g_main_context_iteration(context_, TRUE);
    return std::move(result_);
  }

 private:
  static gboolean Expired(gpointer data) {
    auto* self = static_cast<BoundedRun*>(data);
    if (self->timed_out_) {  // the second expiry: the cancellation did not end the call
      self->abandoned_ = true;
      return G_SOURCE_REMOVE;
    }
    self->timed_out_ = true;
    g_cancellable_cancel(self->cancellable_);
    return G_SOURCE_CONTINUE;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  const std::chrono::steady_clock::time_point deadline_;
  GSource* timer_ = nullptr;
  ResultPtr result_;
  bool timed_out_ = false;
  bool abandoned_ = false;
};

// The error of a failed step: ours when the bound ended it, else GIO's text (for a service's
// refusal, "GDBus.Error:<name>: <message>").
Error Failure(const BoundedRun& run, const GError* error, const char* silent) {
  if (run.timed_out() ||
      (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))) {
    return Error(std::string("desktop notification: ") + silent);
  }
  if (error == nullptr) return Error("desktop notification failed");
  return Error(error->message);
}

// Notify(susssasa{sv}i): application, no notification to replace, no icon, title, body, no
// actions, hints, display time.
GVariant* NotifyParameters(const std::string& title, const std::string& body) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyNormal));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  return g_variant_new("(susss@as@a{sv}i)", kAppName, 0u, "", title.c_str(), body.c_str(),
                       g_variant_new_strv(nullptr, 0), g_variant_builder_end(&hints),
                       kShowMilliseconds);
}

Result<ConnectionPtr> Connect(BoundedRun& run) {
  constexpr char kNoAnswer[] = "the session bus did not answer in time";
  GError* raw = nullptr;
  std::unique_ptr<gchar, decltype(&g_free)> address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, run.cancellable(), &raw), &g_free);
  ErrorPtr error(raw);
  if (address == nullptr) return Failure(run, error.get(), kNoAnswer);
  g_dbus_connection_new_for_address(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, run.cancellable(), &BoundedRun::Done, &run);
  const ResultPtr result = run.Wait();
  if (result == nullptr) return Failure(run, nullptr, kNoAnswer);
  ConnectionPtr connection(g_dbus_connection_new_for_address_finish(result.get(), &raw));
  error.reset(raw);
  if (connection == nullptr) return Failure(run, error.get(), kNoAnswer);
  return connection;
}

Err Show(BoundedRun& run, GDBusConnection* connection, const std::string& title,
         const std::string& body) {
  constexpr char kNoAnswer[] = "the notification service did not answer in time";
  g_dbus_connection_call(connection, kService, kPath, kService, "Notify",
                         NotifyParameters(title, body), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, run.RemainingMilliseconds(), run.cancellable(),
                         &BoundedRun::Done, &run);
  const ResultPtr result = run.Wait();
  if (result == nullptr) return Failure(run, nullptr, kNoAnswer);
  GError* raw = nullptr;
  const VariantPtr reply(g_dbus_connection_call_finish(connection, result.get(), &raw));
  const ErrorPtr error(raw);
  if (reply == nullptr) return Failure(run, error.get(), kNoAnswer);
  return std::nullopt;
}

// Closes the connection (its messages are flushed first); whether that succeeds does not change
// the notification's outcome.
void Close(BoundedRun& run, GDBusConnection* connection) {
  g_dbus_connection_close(connection, nullptr, &BoundedRun::Done, &run);
  if (const ResultPtr result = run.Wait()) {
    g_dbus_connection_close_finish(connection, result.get(), nullptr);
  }
}

}  // namespace

Err DesktopNotifier::Notify(const std::string& title, const std::string& body) {
  BoundedRun run(options_.bound);
  auto connection = Connect(run);
  if (!connection.ok()) return connection.error();
  const Err shown = Show(run, connection->get(), title, body);
  Close(run, connection->get());
  return shown;
}

}  // namespace vantrel::notify
