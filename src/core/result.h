#pragma once
// A value or an error text. Errors that reach the page are plain text, so the
// error side is always a std::string. TOVRIN_TRY passes an error up in one token.
#include <string>
#include <utility>
#include <variant>

namespace tovrin {

struct Error {
  std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error.text)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, std::string> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

namespace detail {

// The value TOVRIN_TRY yields: moved out by value, so it outlives the result.
template <typename T>
T take_value(Result<T>& result) {
  return std::move(result).value();
}
inline void take_value(Result<void>&) {}

}  // namespace detail

}  // namespace tovrin

// The value of a Result, or a return of its error from the enclosing function,
// which returns a Result of any type: `auto games = TOVRIN_TRY(db.get_games());`.
// A GCC statement expression; the expression is evaluated once.
#define TOVRIN_TRY(expression)                                                        \
  ({                                                                                  \
    auto tovrin_try_result_ = (expression);                                           \
    if (!tovrin_try_result_) return ::tovrin::make_error(tovrin_try_result_.error()); \
    ::tovrin::detail::take_value(tovrin_try_result_);                                 \
  })
