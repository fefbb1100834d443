// Result values for expected failures of the host core.
//
// Failures are carried as values with an English text that the bridge hands
// to the page unchanged; exceptions never cross a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace mellora::host {

struct Error {
  std::string message;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // REQUIRES: !ok()
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;

inline Status Ok() { return std::monostate{}; }
inline Error Fail(std::string message) { return Error{std::move(message)}; }

}  // namespace mellora::host
