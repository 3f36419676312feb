#pragma once
// The values of the later installer language that need the world: the words of file
// and game predicates, THIS and the reads of the buffer being patched, and the text
// a string of the language stands for.

#include <cstdint>
#include <optional>
#include <string>

#include "dparser_tp2.h"
#include "load.h"
#include "var.h"

namespace orvex {

// The value words that need the world: file and game predicates (actions and
// patches) and, while a file is being patched, THIS and the reads of its buffer.
class InstallerEval : public EvalContext {
 public:
  explicit InstallerEval(Game& game, const std::string* buffer = nullptr)
      : game_(game), buffer_(buffer) {}
  int32_t word_value(const expr::Call& call) override;
  // The value THIS stands for while the value of a WRITE is evaluated.
  void set_this(std::optional<int32_t> value) { this_ = value; }

  Game& game() { return game_; }
  const std::string* buffer() const { return buffer_; }
  std::optional<int32_t> this_value() const { return this_; }

 private:
  Game& game_;
  const std::string* buffer_;
  std::optional<int32_t> this_;
};

// Whether a file exists in the game (override, then the archives); any failure of the
// lookup is false.
bool exists_in_game(Game& game, const std::string& resource);
// FILE_MD5: the file's digest equals the one given (letter case ignored).
bool has_md5(const std::string& file, const std::string& digest);

// The text a string of the later language stands for now.
std::string text_value(const tp2::Text& text);

}  // namespace orvex
