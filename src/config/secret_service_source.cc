/*
 * Obtains the sealing key by turning libsecret's asynchronous calls into waits with a bound, and
 * makes a key when none is stored and the caller allows it. Key tries the cached key, then a
 * recent failure, and only then Lookup; text found there goes through Decode, while a new key goes
 * through Store. One mutex covers that whole path and both remembered results.
 */
#include "config/secret_service_source.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <string>

#include "base/gio_bounded_run.h"

namespace vantrel::config {

namespace {

// Lookup and Store must pass the same schema and attribute, or a stored key is not found again.
const SecretSchema* KeySchema() {
  static const SecretSchema kSchema = {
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
  return &kSchema;
}

// The error of a libsecret call that failed, with the bound named when it was the cause.
Error Failure(const GioBoundedRun& call, GError* error) {
  // The timeout is tested first, because a cancelled call may also bring a GError that would hide
  // the cause.
  std::string text = call.timed_out() ? "the Secret Service did not answer in time"
                                      : (error != nullptr ? error->message : "unknown failure");
  // Takes over the error, so callers must not use it afterwards; its message is already copied
  // into text.
  if (error != nullptr) g_error_free(error);
  return Error("secret service: " + text);
}

Result<std::optional<std::string>> Lookup(std::chrono::milliseconds bound) {
  GioBoundedRun call(bound);
  secret_password_lookup(KeySchema(), call.cancellable(), GioBoundedRun::Done, &call, "application",
                         "vantrel", nullptr);
  const GAsyncResultPtr result = call.Wait();
  if (result == nullptr) return Failure(call, nullptr);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_finish(result.get(), &error);
  // A null value without an error means that no item exists, so the error has to be tested first.
  if (error != nullptr) return Failure(call, error);
  if (value == nullptr) return std::optional<std::string>();
  std::string text(value);
  secret_password_free(value);
  return std::optional<std::string>(std::move(text));
}

Err Store(const std::string& value, std::chrono::milliseconds bound) {
  GioBoundedRun call(bound);
  secret_password_store(KeySchema(), SECRET_COLLECTION_DEFAULT, "Vantrel 令牌密钥", value.c_str(),
                        call.cancellable(), GioBoundedRun::Done, &call, "application", "vantrel",
                        nullptr);
  const GAsyncResultPtr result = call.Wait();
  if (result == nullptr) return Failure(call, nullptr);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_finish(result.get(), &error);
  if (!stored) return Failure(call, error);
  return std::nullopt;
}

// Takes strict base64 only: a trailing newline or a 33rd byte makes the decoder fail, and a
// 16-byte key decodes but is refused by its size.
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
  // Taken before the lookup, so the pause counts from the start of the failed call.
  const Clock::time_point now = now_();
  if (failed_ && now < failed_->at + pause_) return failed_->error;
  failed_.reset();
  auto found = Lookup(bound_);
  if (!found.ok()) {
    failed_ = Failure{now, found.error()};
    return found.error();
  }
  if (*found) {
    // An undecodable item is returned as an error, so it is never overwritten by a new key.
    auto key = Decode(**found);
    if (key.ok()) cached_ = *key;
    return key;
  }
  // Not remembered as a failure: a following Key(true) may create the key at once.
  if (!create) return Error("secret service: no sealing key is stored");
  if (sodium_init() < 0) return Error("secret service: libsodium could not start");
  SealKey key;
  randombytes_buf(key.data(), SealKey::kSize);
  // The length includes the terminating NUL: 32 bytes need 44 characters plus one, and the resize
  // below drops that one.
  std::string text(sodium_base64_ENCODED_LEN(SealKey::kSize, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), key.data(), SealKey::kSize,
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  const Err stored = Store(text, bound_);
  sodium_memzero(text.data(), text.size());
  // An unstored key is not handed out, since a token sealed with it could not be opened later.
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
