#pragma once
// Errors are values: every fallible operation answers a Result holding either
// its value or one message meant for the user.
#include <string>
#include <utility>
#include <variant>

namespace qm {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// For operations that answer nothing but success or a message.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace qm

// Returns the error of a failed Result or Status from the enclosing function,
// whose own Result type takes it as it stands.
#define QM_TRY(expr)                                                      \
  do {                                                                    \
    if (auto qm_try_result_ = (expr); !qm_try_result_)                    \
      return std::move(qm_try_result_).take_error();                      \
  } while (0)

// Declares `decl` from the value of a successful Result, or returns its error
// from the enclosing function: QM_TRY_ASSIGN(Bytes data, read_whole_file(p));
#define QM_TRY_ASSIGN(decl, expr) QM_TRY_ASSIGN_IMPL_(QM_TRY_CAT_(qm_try_value_, __LINE__), decl, expr)
#define QM_TRY_CAT_(a, b) QM_TRY_CAT2_(a, b)
#define QM_TRY_CAT2_(a, b) a##b
#define QM_TRY_ASSIGN_IMPL_(tmp, decl, expr)                              \
  auto tmp = (expr);                                                      \
  if (!tmp) return std::move(tmp).take_error();                           \
  decl = std::move(tmp).value()
