#pragma once
// Common services under every unit: the version constants, the error types, small
// helpers, printf-style formatting and the integer syntax. The rest of the unit is in
// its parts: util_output.h (output channels, notes and the debug log), util_files.h
// (whole-file loading, OutFile, backups and uninstall lists), util_bytes.h
// (little-endian fields and ByteReader), util_options.h (the option parser). Letter
// case is in latin1.h, the timing tree in stats.h, parsing contexts in lexing.h.

#include <charconv>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "latin1.h"

namespace orvex {

// Every build carries its version in one record of its constant data: a mark that
// only Orvex builds hold, then the version text. Setup copies learn each other's
// version by finding the record in the file (util_version.h), never by running
// one another. One object for the whole program (an inline variable), so that the
// record stands once among the program's bytes in every build: the tests of setup
// copies make copies of other versions by changing the text there.
inline constexpr char version_record[] =
    "\177ORVEX-BUILD-VERSION-5e1c07a4\0"
    "139";
inline constexpr size_t version_mark_size = sizeof "\177ORVEX-BUILD-VERSION-5e1c07a4";
inline constexpr std::string_view version_mark{version_record, version_mark_size};
inline constexpr const char* version_string = version_record + version_mark_size;
inline constexpr char version_name[] = "osx biff";

// ---- Errors ---------------------------------------------------------------

// A failure carrying its message text.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The distinct not-found failure that callers test for.
struct NotFound : Failure {
  using Failure::Failure;
};
// A stop signal (SIGINT, SIGTERM) that the run stops for at a safe point: what is
// under way is taken back or finished, never passed over as a Failure is.
struct Interrupted : std::runtime_error {
  explicit Interrupted(int signal)
      : std::runtime_error(signal == SIGTERM ? "SIGTERM" : "SIGINT"), signal(signal) {}
  int signal;
};
// Throws Interrupted when a stop signal came.
void stop_if_signalled();
// The parser's syntax-error signal; raised by report_error after its report.
struct ParseFailure : Failure {
  using Failure::Failure;
};

// ---- Small helpers ----------------------------------------------------------

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A copyable owning box for recursive variants.
template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends the decimal digits of the number: the printers of script and dialogue text
// write hundreds of thousands of numbers in a run.
inline void append_decimal(std::string& out, int64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// ASCII character classes shared by the lexers.
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The va_list form of format.
std::string vformat(const char* fmt, va_list args);

// ---- Numbers ----------------------------------------------------------------

// The integer syntax of options and scripts: sign, decimal, 0x/0o/0b prefixes.
std::optional<int32_t> parse_integer(std::string_view s);

// The whole text as a decimal number of type T ("-" allowed for a signed T, no "+",
// no blanks); nothing when it is not one or does not fit.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace orvex
