// Result<T>: the value of an operation or the user-facing message that explains why it failed.
//
// Errors cross module borders as values of this type, never as exceptions. The message is
// written for the user ("Folder not found: /x") or is a database / file-system error text
// passed on unchanged.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace pindor {

struct Error {
  std::string message;
};

// Builds the failure side of any Result: `return fail("Folder not found: " + path);`
inline Error fail(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_).message;
  }
  // The failure as an Error, for passing it on unchanged: `if (!r) return r.take_error();`
  Error take_error() const { return Error{error()}; }

  T value_or(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(failed_);
    return error_;
  }
  Error take_error() const { return Error{error_}; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace pindor

// Passes a failure on unchanged: evaluates `expr` (any Result) and returns its error from the
// enclosing function when it failed, else goes on. `PINDOR_TRY(db.exec("PRAGMA ..."));`
#define PINDOR_TRY(expr)                                         \
  do {                                                           \
    if (auto pindor_try_result_ = (expr); !pindor_try_result_) { \
      return pindor_try_result_.take_error();                    \
    }                                                            \
  } while (false)
