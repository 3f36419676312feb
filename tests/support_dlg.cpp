/*
 * Serialises a dialogue layout to bytes, working out all table offsets first and then appending
 * the tables in that same order. Counts, indices and flags from the layout are written unchecked,
 * so a test can also describe an inconsistent file.
 */
#include "support_dlg.h"

#include "support_game.h"

namespace orvex::test {

std::string dlg_bytes(const DlgLayout& l) {
  // The signature takes 8 bytes and the ten numbers after it 40, which makes 48; the flags field
  // adds 4.
  size_t states = l.first_game ? 48 : 52;
  size_t transitions = states + 16 * l.states.size();
  size_t strig = transitions + 32 * l.transitions.size();
  size_t ttrig = strig + 8 * l.state_triggers.size();
  size_t actions = ttrig + 8 * l.transition_triggers.size();
  size_t texts = actions + 8 * l.actions.size();
  std::string out = "DLG V1.0";
  out += le32(l.states.size()) + le32(states) + le32(l.transitions.size()) + le32(transitions);
  out += le32(strig) + le32(l.state_triggers.size()) + le32(ttrig) +
         le32(l.transition_triggers.size()) + le32(actions) + le32(l.actions.size());
  if (!l.first_game) out += le32(l.flags);
  for (const auto& s : l.states)
    out += le32(s.say) + le32(s.first) + le32(s.count) + le32(s.trigger);
  for (const auto& t : l.transitions)
    out += le32(t.flags) + le32(t.reply) + le32(t.journal) + le32(t.trigger) + le32(t.action) +
           padded(t.next, 8) + le32(t.state);
  std::string area;
  for (const auto* table : {&l.state_triggers, &l.transition_triggers, &l.actions})
    for (const auto& text : *table) {
      // The three tables share one text area: texts "ab" and "cde" get offsets texts and texts +
      // 2, with lengths 2 and 3 and no terminator.
      out += le32(texts + area.size()) + le32(text.size());
      area += text;
    }
  return out + area;
}

}  // namespace orvex::test
