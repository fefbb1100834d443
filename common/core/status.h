// Status and Result: the value a call returns for an expected failure, shared
// by the note service (server/) and the desktop host (host/). Exceptions
// never cross module boundaries.
//
// The service turns a non-ok Status into an HTTP answer in one place
// (app/dispatch.cc), by its code; the host hands message() to the page.
#pragma once

#include <cassert>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace mellora {

// The kinds of failure. The service answers each with the HTTP status named
// beside it.
enum class Code {
  kOk,
  kNotFound,      // 404: the thing does not exist (for this account)
  kConflict,      // 409: stale revision, duplicate key
  kInvalid,       // 422: an input that fails validation; detail is a list of {msg}
  kBadRequest,    // 400: e.g. an invalid mailed token
  kUnauthorized,  // 401
  kForbidden,     // 403: refused for this caller
  kTooMany,       // 429
  kTooLarge,      // 413: a body over the route's limit
  kUnsupported,   // 415: a body of a type the route does not take
  kInternal,      // 500: a failure of this side (I/O, a library, a peer)
};

class Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status Conflict(std::string msg) { return Status(Code::kConflict, std::move(msg)); }
  static Status BadRequest(std::string msg) { return Status(Code::kBadRequest, std::move(msg)); }
  static Status Unauthorized(std::string msg) { return Status(Code::kUnauthorized, std::move(msg)); }
  static Status Forbidden(std::string msg) { return Status(Code::kForbidden, std::move(msg)); }
  static Status TooMany(std::string msg) { return Status(Code::kTooMany, std::move(msg)); }
  static Status TooLarge(std::string msg) { return Status(Code::kTooLarge, std::move(msg)); }
  static Status Unsupported(std::string msg) { return Status(Code::kUnsupported, std::move(msg)); }
  // The service logs `msg` and shows its client a fixed sentence instead.
  static Status Internal(std::string msg) { return Status(Code::kInternal, std::move(msg)); }
  // A validation failure with one message; see InvalidList for several.
  static Status Invalid(const std::string& msg) {
    Status s(Code::kInvalid, msg);
    s.detail_ = nlohmann::json::array({{{"msg", msg}, {"type", "value_error"}}});
    return s;
  }
  // Several validation failures: `items` is the list of {msg, ...} objects.
  static Status InvalidList(nlohmann::json items) {
    Status s(Code::kInvalid, "");
    s.detail_ = std::move(items);
    return s;
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

  // Structured `detail` to send instead of the message (an object with
  // `message` and further members, or a validation list). Null when unset.
  const nlohmann::json& detail() const { return detail_; }
  Status&& with_detail(nlohmann::json d) && {
    detail_ = std::move(d);
    return std::move(*this);
  }

 private:
  Status(Code c, std::string m) : code_(c), message_(std::move(m)) {}
  Code code_ = Code::kOk;
  std::string message_;
  nlohmann::json detail_;
};

// Either a value or a non-ok Status.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  // REQUIRES: !status.ok() (a Result without a value carries its failure).
  Result(Status status) : status_(std::move(status)) { assert(!status_.ok()); }  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Ok when a value is held.
  const Status& status() const { return status_; }

  // REQUIRES: ok()
  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace mellora
