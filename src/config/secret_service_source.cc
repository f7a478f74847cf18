#include "config/secret_service_source.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <string>

namespace vantrel::config {

namespace {

const SecretSchema* KeySchema() {
  static const SecretSchema schema = {
      "dev.vantrel.SealKey",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// One asynchronous libsecret call, run to its end or cancelled after the bound, on a main context
// of its own (so that it never depends on, nor blocks, the UI thread's loop).
class BoundedCall {
 public:
  explicit BoundedCall(std::chrono::milliseconds bound)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    timeout_ = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(
        timeout_,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<BoundedCall*>(data);
          if (self->timed_out_) {  // the second expiry: the cancellation did not end the call
            self->abandoned_ = true;
            return G_SOURCE_REMOVE;
          }
          self->timed_out_ = true;
          g_cancellable_cancel(self->cancellable_);
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(timeout_, context_);
  }
  ~BoundedCall() {
    g_source_destroy(timeout_);
    g_source_unref(timeout_);
    g_object_unref(cancellable_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  GCancellable* cancellable() const { return cancellable_; }
  // The callback and its data for the libsecret call; Wait() returns its result.
  static void Done(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<BoundedCall*>(data);
    self->result_ = G_ASYNC_RESULT(g_object_ref(result));
  }
  // The call's result, or nullptr when even its cancellation did not end it within a second
  // bound: then the call is left behind on this context, which nobody iterates again.
  GAsyncResult* Wait() {
    while (result_ == nullptr && !abandoned_) g_main_context_iteration(context_, TRUE);
    return result_;
  }
  void Release() {
    if (result_ != nullptr) g_object_unref(result_);
    result_ = nullptr;
  }
  // The error of a finished call, with the bound named when it was the cause.
  Error Failure(GError* error) const {
    std::string text = timed_out_ ? "the Secret Service did not answer in time"
                                  : (error != nullptr ? error->message : "unknown failure");
    if (error != nullptr) g_error_free(error);
    return Error("secret service: " + text);
  }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timeout_ = nullptr;
  GAsyncResult* result_ = nullptr;
  bool timed_out_ = false;
  bool abandoned_ = false;
};

Result<std::optional<std::string>> Lookup(std::chrono::milliseconds bound) {
  BoundedCall call(bound);
  secret_password_lookup(KeySchema(), call.cancellable(), BoundedCall::Done, &call, "application",
                         "vantrel", nullptr);
  GAsyncResult* result = call.Wait();
  if (result == nullptr) return call.Failure(nullptr);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_finish(result, &error);
  call.Release();
  if (error != nullptr) return call.Failure(error);
  if (value == nullptr) return std::optional<std::string>();
  std::string text(value);
  secret_password_free(value);
  return std::optional<std::string>(std::move(text));
}

Err Store(const std::string& value, std::chrono::milliseconds bound) {
  BoundedCall call(bound);
  secret_password_store(KeySchema(), SECRET_COLLECTION_DEFAULT, "Vantrel 令牌密钥", value.c_str(),
                        call.cancellable(), BoundedCall::Done, &call, "application", "vantrel",
                        nullptr);
  GAsyncResult* result = call.Wait();
  if (result == nullptr) return call.Failure(nullptr);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_finish(result, &error);
  call.Release();
  if (!stored) return call.Failure(error);
  return std::nullopt;
}

Result<SealKey> Decode(const std::string& text) {
  SealKey key;
  std::size_t size = 0;
  if (sodium_base642bin(key.data(), SealKey::kSize, text.data(), text.size(), nullptr, &size,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      size != SealKey::kSize) {
    return Error("secret service: the stored key is not 32 bytes of base64");
  }
  return key;
}

}  // namespace

Result<SealKey> SecretServiceSource::Key(bool create) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (cached_) return *cached_;
  const Clock::time_point now = now_();
  if (failed_ && now < failed_->at + pause_) return failed_->error;
  failed_.reset();
  auto found = Lookup(bound_);
  if (!found.ok()) {
    failed_ = Failure{now, found.error()};
    return found.error();
  }
  if (*found) {
    auto key = Decode(**found);
    if (key.ok()) cached_ = *key;
    return key;
  }
  if (!create) return Error("secret service: no sealing key is stored");
  if (sodium_init() < 0) return Error("secret service: libsodium could not start");
  SealKey key;
  randombytes_buf(key.data(), SealKey::kSize);
  std::string text(sodium_base64_ENCODED_LEN(SealKey::kSize, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), key.data(), SealKey::kSize,
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  const Err stored = Store(text, bound_);
  sodium_memzero(text.data(), text.size());
  if (stored) {
    failed_ = Failure{now, *stored};
    return *stored;
  }
  cached_ = key;
  return key;
}

std::shared_ptr<const TokenSealer> DesktopTokenSealer() {
  return std::make_shared<const TokenSealer>(std::vector<std::shared_ptr<const SealKeySource>>{
      std::make_shared<const SecretServiceSource>(),
      std::make_shared<const KeyFileSource>(KeyFileOptions{})});
}

}  // namespace vantrel::config
