// Errors as values.
//
// An Error is a message plus an optional wrapped cause and an optional typed detail. Wrapping
// prefixes a text of the caller's own ("解析 config.yml: " + cause) and keeps the cause reachable,
// so a caller can still find, say, an HTTP status or a context error anywhere in the chain with
// As<T>() or Is().
#ifndef VANTREL_BASE_ERROR_H_
#define VANTREL_BASE_ERROR_H_

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vantrel {

// Base of the typed facts an error can carry (an HTTP status, a context error). Subclasses are
// immutable values.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string message, std::shared_ptr<const ErrorDetail> detail = nullptr)
      : message_(std::move(message)), detail_(std::move(detail)) {}

  // An error whose message is prefix + cause.message(); the cause stays reachable.
  static Error Wrap(std::string_view prefix, Error cause) {
    Error wrapped(std::string(prefix) + cause.message_);
    wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
    return wrapped;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  const ErrorDetail* detail() const { return detail_.get(); }

  // The first detail of type T in this error or its causes, or nullptr.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (const auto* found = dynamic_cast<const T*>(e->detail())) return found;
    }
    return nullptr;
  }

  // Whether this error or one of its causes carries exactly the detail object `target` (used for
  // sentinel errors such as the context errors).
  bool Is(const ErrorDetail* target) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->detail() == target) return true;
    }
    return false;
  }

 private:
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
  std::shared_ptr<const Error> cause_;
};

// The outcome of an operation that returns nothing: empty on success.
using Err = std::optional<Error>;

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  // The error, or nothing when the result holds a value.
  Err err() const { return ok() ? Err() : Err(error()); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace vantrel

#endif  // VANTREL_BASE_ERROR_H_
