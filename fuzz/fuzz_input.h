#pragma once
// Splitting a fuzz input into the several inputs a target feeds its code.

#include <string_view>

namespace orvex::fuzz {

// The parts of an input separated by zero bytes, taken one after the other.
class ZeroSeparatedParts {
 public:
  explicit ZeroSeparatedParts(std::string_view input) : rest_(input) {}

  // The next part; "" once the input is used up.
  std::string_view next() {
    size_t zero = rest_.find('\0');
    std::string_view part = rest_.substr(0, zero);
    rest_.remove_prefix(zero == std::string_view::npos ? rest_.size() : zero + 1);
    return part;
  }

 private:
  std::string_view rest_;
};

}  // namespace orvex::fuzz
