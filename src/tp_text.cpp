#include "tp_text.h"

#include <optional>
#include <utility>

#include "regex.h"
#include "tp_eval.h"
#include "util.h"
#include "var.h"

namespace orvex {

namespace {

regex::Regex pattern_of(const tp2::Search& search, const tp2::Text& pattern) {
  const std::string text = text_value(pattern);
  return regex::Regex(search.exact ? regex::quote(text) : text,
                      search.ignore_case ? regex::Case::Insensitive : regex::Case::Sensitive);
}

// The replacement of one match: "\n" is what group n matched, "\\" one backslash, a
// backslash before anything else stays with it; the variables are substituted in the
// text between, so that neither a variable's value nor a group's text is read again.
std::string replacement_of(const tp2::Text& replacement, std::string_view buffer,
                           const regex::Match& match) {
  if (replacement.variable) return text_value(replacement);
  const std::string& t = replacement.text;
  std::string out;
  size_t literal_from = 0;
  auto flush = [&](size_t to) {
    out += substitute_rounds(std::string_view(t).substr(literal_from, to - literal_from),
                             replacement.rounds);
  };
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k] != '\\') continue;
    if (k + 1 == t.size()) throw Failure(format("the replacement ~%s~ ends in a single backslash", t.c_str()));
    const char next = t[k + 1];
    if (next != '\\' && (next < '0' || next > '9')) {
      ++k;
      continue;
    }
    flush(k);
    if (next == '\\') {
      out += '\\';
    } else {
      const auto group = static_cast<size_t>(next - '0');
      if (group >= match.groups.size())
        throw Failure(format("the replacement ~%s~ refers to group %zu, which the pattern does not have",
                             t.c_str(), group));
      out += match.group(buffer, group);
    }
    literal_from = k + 2;
    ++k;
  }
  flush(t.size());
  return out;
}

// Calls `found` for every match of the pattern in the buffer, left to right. After an
// empty match the search goes on one byte further, and an empty match where the match
// before it ended is none (as in sed: `[a-z]*` finds "abc" once, not "abc" and "").
template <class Found>
void each_match(const regex::Regex& pattern, const std::string& buffer, Found&& found) {
  size_t from = 0;
  std::optional<size_t> last_end;
  while (from <= buffer.size()) {
    std::optional<regex::Match> m = pattern.search(buffer, from);
    if (!m) return;
    from = m->length() == 0 ? m->end() + 1 : m->end();
    if (m->length() == 0 && last_end == m->begin()) continue;
    last_end = m->end();
    found(*m);
  }
}

// Every match of the pattern in the buffer replaced by what `replace` makes of it. The
// result may not grow past max_patched_size.
template <class Replace>
std::string replaced(const char* patch, const regex::Regex& pattern, const std::string& buffer,
                     Replace&& replace) {
  std::string out;
  size_t copied = 0;
  each_match(pattern, buffer, [&](const regex::Match& m) {
    out.append(buffer, copied, m.begin() - copied);
    out += replace(m);
    if (out.size() + (buffer.size() - m.end()) > max_patched_size)
      throw PatchRangeError(format("%s would grow the %zu-byte file past %zu MiB", patch,
                                   buffer.size(), max_patched_size >> 20));
    copied = m.end();
  });
  out.append(buffer, copied);
  return out;
}

std::string replace_regexp(std::string buffer, const tp2::ReplaceRegexp& r) {
  const regex::Regex pattern = pattern_of(r.search, r.pattern);
  return replaced("REPLACE_TEXTUALLY", pattern, buffer,
                  [&](const regex::Match& m) { return replacement_of(r.replacement, buffer, m); });
}

// The body of each match runs on a scratch copy of the buffer as it stood before the
// replacements, kept from match to match and dropped at the end, so that the matches
// keep their places; MATCH0 is the whole match, MATCH1 .. its groups.
std::string replace_evaluate(PatchRun& patching, std::string buffer, const tp2::ReplaceEvaluate& r) {
  const regex::Regex pattern = pattern_of(r.search, r.pattern);
  const size_t groups = pattern.group_count();
  std::string scratch = buffer;
  return replaced("REPLACE_EVALUATE", pattern, buffer, [&](const regex::Match& m) {
    for (size_t g = 0; g <= groups; ++g) set_var("MATCH" + std::to_string(g), m.group(buffer, g));
    scratch = patch_pass(patching, std::move(scratch), r.body);
    return replacement_of(r.replacement, buffer, m);
  });
}

void count_instances(PatchRun& patching, const std::string& buffer, const tp2::CountRegexpInstances& c) {
  const regex::Regex pattern = pattern_of(c.search, c.pattern);
  int32_t count = 0;
  each_match(pattern, buffer, [&](const regex::Match&) { ++count; });
  store_value(patching, buffer, c.variable, std::to_string(count));
}

}  // namespace

void store_value(PatchRun& patching, const std::string& buffer, const tp2::VarRef& ref,
                 const std::string& value) {
  const std::string name = text_value(ref.name);
  if (!ref.element) {
    set_var(name, value);
    return;
  }
  InstallerEval eval(patching.game, &buffer);
  std::vector<std::string> keys;
  for (const TpExpr& key : ref.keys) keys.push_back(text_of_expr(key, &eval));
  set_element(name, keys, value);
}

bool run_text_patch(PatchRun& patching, std::string& buffer, const TpPatch& patch) {
  if (const auto* r = std::get_if<tp2::ReplaceRegexp>(&patch.node)) {
    buffer = replace_regexp(std::move(buffer), *r);
  } else if (const auto* e = std::get_if<tp2::ReplaceEvaluate>(&patch.node)) {
    buffer = replace_evaluate(patching, std::move(buffer), *e);
  } else if (const auto* c = std::get_if<tp2::CountRegexpInstances>(&patch.node)) {
    count_instances(patching, buffer, *c);
  } else {
    return false;
  }
  return true;
}

}  // namespace orvex
