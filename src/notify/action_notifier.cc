/*
 * Shows build notifications over D-Bus and turns the user's clicks on them back into calls of the
 * installed handler. NotifyBuild sends on the caller's thread and records the id, sender and item
 * key of what was shown; the signals arrive on the notifier's own thread, which looks that record
 * up to find the key. The record is the state both sides share, under `mu_`. A handler has to be
 * installed first, since that starts the thread on which the signals are subscribed.
 */
#include "notify/action_notifier.h"

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

namespace vantrel::notify {
namespace {

constexpr char kDefaultAction[] = "default";
constexpr char kOpenBuildLabel[] = "查看构建";
// The default action is a click on the body: the label is not shown by the services that treat
// it as such.
constexpr char kDefaultLabel[] = "";

struct MessageUnref {
  void operator()(GDBusMessage* message) const { g_object_unref(message); }
};
using MessagePtr = std::unique_ptr<GDBusMessage, MessageUnref>;

// The id of a shown notification and the unique bus name of the service that showed it.
struct Answer {
  std::uint32_t id = 0;
  std::string sender;
};

// Notify, sent as a message so that the answer's sender is known.
Result<Answer> Show(GioBoundedRun& run, GDBusConnection* connection, GVariant* parameters) {
  constexpr char kNoAnswer[] = "the notification service did not answer in time";
  const MessagePtr call(g_dbus_message_new_method_call(kService, kPath, kService, "Notify"));
  g_dbus_message_set_body(call.get(), parameters);
  g_dbus_connection_send_message_with_reply(connection, call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                            run.RemainingMilliseconds(), nullptr, run.cancellable(),
                                            &GioBoundedRun::Done, &run);
  const GAsyncResultPtr result = run.Wait();
  if (result == nullptr) return Failure(run, nullptr, kNoAnswer);
  GError* raw = nullptr;
  const MessagePtr reply(
      g_dbus_connection_send_message_with_reply_finish(connection, result.get(), &raw));
  ErrorPtr error(raw);
  if (reply == nullptr) return Failure(run, error.get(), kNoAnswer);
  // An error reply still counts as a received message, so the finish call above does not report
  // it. `raw` is still null here, as GLib requires of an error location.
  if (g_dbus_message_to_gerror(reply.get(), &raw)) {
    error.reset(raw);
    return Failure(run, error.get(), kNoAnswer);
  }
  GVariant* body = g_dbus_message_get_body(reply.get());
  const gchar* sender = g_dbus_message_get_sender(reply.get());
  // The type is checked before unpacking because g_variant_get demands a matching format. Without
  // a sender, later signals could not be matched to this notification.
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) || sender == nullptr) {
    return Error("desktop notification: the notification service answered Notify oddly");
  }
  Answer answer;
  g_variant_get(body, "(u)", &answer.id);
  answer.sender = sender;
  return answer;
}

}  // namespace

ActionNotifier::ActionNotifier(DesktopNotifierOptions options)
    : options_(options), plain_(options) {}

// Must not run on the notifier's thread, which it joins. A signal already queued may still reach
// OnSignal after the unsubscription, so the thread has to end before the members go.
ActionNotifier::~ActionNotifier() {
  SetActionHandler(nullptr);
  {
    MutexLock lock(send_mu_);
    if (connection_ != nullptr) {
      for (guint& id : subscriptions_) {
        if (id != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
        id = 0;
      }
    }
  }
  GMainLoop* loop = nullptr;
  GMainContext* context = nullptr;
  {
    // The pointers are copied out so that `mu_` is free during the join: a signal callback still
    // running may need it to finish.
    MutexLock lock(mu_);
    loop = loop_;
    context = context_;
  }
  if (loop != nullptr) {
    g_main_loop_quit(loop);
    thread_.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  MutexLock lock(send_mu_);
  if (connection_ != nullptr) {
    GioBoundedRun run(options_.bound);
    Close(run, connection_.get());
    connection_.reset();
  }
}

Err ActionNotifier::Notify(const std::string& title, const std::string& body) {
  return plain_.Notify(title, body);
}

// Removing the handler leaves the thread running, and a later install reuses it. `call_mu_` comes
// before `mu_`, the same order as in ActionInvoked.
void ActionNotifier::SetActionHandler(monitor::NotificationActionHandler handler) {
  // The thread runs before any notification can offer actions.
  if (handler != nullptr) StartThread();
  MutexLock call(call_mu_);  // waits for a call of the old handler under way
  MutexLock lock(mu_);
  handler_ = std::move(handler);
}

void ActionNotifier::StartThread() {
  MutexLock lock(mu_);
  if (loop_ != nullptr) return;
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([context = context_, loop = loop_] {
    // Makes this context the thread's default, so that subscriptions made from this thread deliver
    // their signals here.
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
}

Err ActionNotifier::NotifyBuild(const std::string& title, const std::string& body,
                                const std::string& key) {
  {
    MutexLock lock(mu_);
    if (handler_ == nullptr) return plain_.Notify(title, body);
  }
  MutexLock send(send_mu_);
  GioBoundedRun run(options_.bound);
  auto connection = KeptConnection(run);
  if (!connection.ok()) return connection.error();
  // Asked anew for each build notification, so a service replaced in the meantime is judged by its
  // own capabilities.
  const Capabilities capabilities = AskCapabilities(run, *connection);
  std::vector<std::pair<std::string, std::string>> actions;
  if (capabilities.actions) {
    actions = {{kDefaultAction, kDefaultLabel}, {kOpenBuildAction, kOpenBuildLabel}};
  }
  auto shown =
      Show(run, *connection,
           NotifyParameters(title, capabilities.body_markup ? EscapeMarkup(body) : body, actions));
  if (!shown.ok()) return shown.error();
  if (!capabilities.actions) return std::nullopt;  // nothing will come back for it
  MutexLock lock(mu_);
  // A service that reuses an id has closed the notification that had it.
  std::erase_if(shown_,
                [&](const Shown& s) { return s.id == shown->id && s.sender == shown->sender; });
  // The sender is moved from here, so the comparison above has to come first. With 32 entries
  // remembered, this push makes 33 and the oldest is dropped; a later click on that one finds no
  // entry and is ignored.
  shown_.push_back({shown->id, std::move(shown->sender), key});
  if (shown_.size() > kRememberedNotifications) shown_.pop_front();
  return std::nullopt;
}

// If connecting fails, `connection_` stays null and the next build notification tries again.
Result<GDBusConnection*> ActionNotifier::KeptConnection(GioBoundedRun& run) {
  if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_.get())) {
    return connection_.get();
  }
  if (connection_ != nullptr) {  // the bus went away: its notifications with it
    for (guint& id : subscriptions_) {
      if (id != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
      id = 0;
    }
    connection_.reset();
    MutexLock lock(mu_);
    shown_.clear();
  }
  auto made = Connect(run);
  if (!made.ok()) return made.error();
  connection_ = std::move(*made);

  // The signals are delivered on the main context that is the thread default where they are
  // subscribed: that of the notifier's thread. Any sender: each signal is checked against the
  // notification it names (OnSignal).
  GMainContext* context = nullptr;
  {
    MutexLock lock(mu_);
    // Set by now: NotifyBuild comes here after seeing a handler, and SetActionHandler starts the
    // thread before storing one.
    context = context_;
  }
  struct Subscribe {
    ActionNotifier* self;
    GDBusConnection* connection;
    guint ids[2];
    std::promise<void> done;
  } subscribe{this, connection_.get(), {0, 0}, {}};
  std::future<void> done = subscribe.done.get_future();
  // Queues the lambda for the notifier's thread. `subscribe` lives on this stack, so the wait
  // below must not return before the lambda has stored both ids.
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Subscribe*>(data);
        const char* signals[] = {"ActionInvoked", "NotificationClosed"};
        for (int i = 0; i < 2; ++i) {
          s->ids[i] = g_dbus_connection_signal_subscribe(
              s->connection, nullptr, kService, signals[i], kPath, nullptr,
              G_DBUS_SIGNAL_FLAGS_NONE, &ActionNotifier::OnSignal, s->self, nullptr);
        }
        s->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &subscribe);
  done.wait();
  subscriptions_[0] = subscribe.ids[0];
  subscriptions_[1] = subscribe.ids[1];
  return connection_.get();
}

void ActionNotifier::OnSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                              const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<ActionNotifier*>(data);
  if (sender == nullptr) return;
  const std::string name = signal;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // "&s" borrows the string from `parameters`, so it must not be kept beyond this call;
    // ActionInvoked receives a copy.
    g_variant_get(parameters, "(u&s)", &id, &action);
    self->ActionInvoked(sender, id, action);
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->Closed(sender, id);
  }
}

// The entry stays after a click, so the same notification can be acted on again until it is
// closed. Unknown action keys are ignored.
void ActionNotifier::ActionInvoked(const std::string& sender, std::uint32_t id,
                                   const std::string& action) {
  monitor::NotificationAction what;
  if (action == kDefaultAction) {
    what = monitor::NotificationAction::kShowCard;
  } else if (action == kOpenBuildAction) {
    what = monitor::NotificationAction::kOpenBuild;
  } else {
    return;
  }
  MutexLock call(call_mu_);
  std::string key;
  monitor::NotificationActionHandler handler;
  {
    MutexLock lock(mu_);
    const auto found = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) {
      // Ids are unique per service at best: if two services have both shown id 5, the sender tells
      // them apart.
      return s.id == id && s.sender == sender;
    });
    if (found == shown_.end() || handler_ == nullptr) return;
    key = found->key;
    handler = handler_;
  }
  // Runs without `mu_`, on copies, so the record stays available to other threads meanwhile.
  // `call_mu_` is still held, which makes SetActionHandler wait for the call to end.
  handler(key, what);
}

// A pair that is not remembered, such as one already dropped as the oldest, erases nothing.
void ActionNotifier::Closed(const std::string& sender, std::uint32_t id) {
  MutexLock lock(mu_);
  std::erase_if(shown_, [&](const Shown& s) { return s.id == id && s.sender == sender; });
}

}  // namespace vantrel::notify
