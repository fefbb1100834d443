// Status and Result: the value every storage and domain call returns for an
// expected failure. Exceptions never cross module boundaries; the HTTP layer
// turns a non-ok Status into an answer in one place (app/dispatch.cc).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace mellora {

enum class Code {
  kOk,
  kNotFound,      // 404: the thing does not exist for this account
  kConflict,      // 409: stale revision, duplicate key
  kInvalid,       // 422: validation failure; detail is a list of {msg}
  kBadRequest,    // 400: e.g. an invalid mailed token
  kUnauthorized,  // 401
  kForbidden,     // 403
  kTooMany,       // 429
  kTooLarge,      // 413: a body over the route's limit
  kUnsupported,   // 415: a body of a type the route does not take
  kInternal,      // 500: never carries internal text to the client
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
  // `msg` is for the log only; the client sees a fixed sentence.
  static Status Internal(std::string msg) { return Status(Code::kInternal, std::move(msg)); }
  // A validation failure with one message; see Invalid(json) for several.
  static Status Invalid(const std::string& msg) {
    Status s(Code::kInvalid, msg);
    s.detail_ = nlohmann::json::array({{{"msg", msg}, {"type", "value_error"}}});
    return s;
  }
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
  Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace mellora
