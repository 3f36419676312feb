// The strings and symbols of the later language: (AT value) as a message, the later
// SAY and STRING_SET forms, WITH_TRA, READ_STRREF, ADD_JOURNAL and the arguments of
// the value words RESOLVE_STR_REF, IDS_OF_SYMBOL and STATE_WHICH_SAYS.

#include "dparser_tp2_parser.h"

namespace orvex::dparser::grammar {

namespace {

// The internal words a message stands as among a value word's arguments: AT n for
// @n and (AT value), # n for #n; a literal text is a text.
TpExpr message_call(std::string word, TpExpr operand) {
  return TpExpr{expr::Call{std::move(word), {std::move(operand)}}};
}

TpExpr number(int32_t n) { return TpExpr{expr::Name{std::to_string(n)}}; }

}  // namespace

bool Tp2Parser::at_translation_number() { return c_.at(Tok::LPAREN) && c_.at_word("AT", 1); }

// "(" AT value ")"
TpExpr Tp2Parser::translation_number() {
  c_.expect(Tok::LPAREN);
  expect_word("AT");
  TpExpr value = later_expression();
  c_.expect(Tok::RPAREN);
  return value;
}

tp2::LaterMessage Tp2Parser::later_message() {
  if (at_translation_number()) return tp2::LaterMessage{StringRef{}, translation_number()};
  return tp2::LaterMessage{message(), std::nullopt};
}

// A name: a bare word as written, a quoted string with its variables substituted.
TpExpr Tp2Parser::word_operand() {
  int evals = 0;
  while (accept_word("EVAL")) ++evals;
  const Token t = c_.expect(Tok::STRING);
  if (t.quote == dlexer::Quote::Bare) return TpExpr{expr::Text{t.text, evals}};
  if (t.quote == dlexer::Quote::Percent) {
    if (evals == 0) return TpExpr{expr::Name{t.text}};
    return TpExpr{expr::Text{"%" + t.text + "%", evals}};
  }
  return TpExpr{expr::Text{t.text, 1 + evals}};
}

Parsed<TpExpr> Tp2Parser::string_word_argument(expr::WordArg arg) {
  switch (arg) {
    case expr::WordArg::Word: return {word_operand(), 1};
    case expr::WordArg::InWord:
      if (!accept_word("IN")) return {TpExpr{expr::Text{"", 0}}, 1};
      return {word_operand(), 1};
    case expr::WordArg::FromWord: expect_word("FROM"); return {word_operand(), 1};
    default: break;
  }
  // A message, in parentheses: (@n), (#n), (~text~), ((AT value)).
  if (at_translation_number()) return {message_call("AT", translation_number()), 2};
  const bool parenthesised = c_.accept(Tok::LPAREN);
  Parsed<TpExpr> value;
  if (at_translation_number())
    value = {message_call("AT", translation_number()), 2};
  else if (c_.at(Tok::TRANS_REF))
    value = {message_call("AT", number(c_.take().number)), 2};
  else if (c_.at(Tok::STRING_REF))
    value = {message_call("#", number(c_.take().number)), 2};
  else
    value = {word_operand(), 1};
  if (parenthesised) c_.expect(Tok::RPAREN);
  return value;
}

TpPatch Tp2Parser::later_say(TpExpr offset, bool evaluated) {
  return TpPatch{tp2::SayLater{std::move(offset), later_message(), evaluated}};
}

TpAction Tp2Parser::string_set_list(tp2::StringSet first) {
  tp2::StringSetList list;
  list.sets.push_back(TpAction{std::move(first)});
  while (at_plain_string()) {
    tp2::StringSet next;
    next.text = c_.take().text;
    next.message = message();
    list.sets.push_back(TpAction{std::move(next)});
  }
  if (c_.accept(Tok::USING)) list.using_tra = texts();
  return TpAction{std::move(list)};
}

template <class Body>
tp2::WithTra<Body> Tp2Parser::with_tra() {
  tp2::WithTra<Body> w;
  w.files = texts();
  c_.expect(Tok::BEGIN);
  w.body = body_until_end<Body>();
  return w;
}
template tp2::WithTra<TpAction> Tp2Parser::with_tra<TpAction>();
template tp2::WithTra<TpPatch> Tp2Parser::with_tra<TpPatch>();

TpPatch Tp2Parser::read_strref(tp2::StrrefPart part) {
  tp2::ReadStrref r;
  r.offset = expression();
  r.target = var_ref();
  r.part = part;
  if (c_.accept(Tok::ELSE)) r.otherwise = text();
  return TpPatch{std::move(r)};
}

TpAction Tp2Parser::add_journal() {
  tp2::AddJournal j;
  j.existing = accept_word("EXISTING");
  if (accept_word("TITLE")) {
    c_.expect(Tok::LPAREN);
    j.title = later_message();
    c_.expect(Tok::RPAREN);
  }
  tp2::JournalEntryKind kind = tp2::JournalEntryKind::Quest;
  for (;;) {
    if (accept_word("QUEST")) {
      kind = tp2::JournalEntryKind::Quest;
    } else if (accept_word("DONE_QUEST")) {
      kind = tp2::JournalEntryKind::DoneQuest;
    } else if (accept_word("INFO")) {
      kind = tp2::JournalEntryKind::Info;
    } else if (accept_word("USER")) {
      kind = tp2::JournalEntryKind::User;
    } else if (c_.at(Tok::TRANS_REF) || c_.at(Tok::STRING_REF) || at_translation_number() ||
               at_plain_string()) {
      j.entries.push_back(tp2::JournalText{later_message(), kind});
    } else {
      break;
    }
  }
  if (j.entries.empty()) c_.error("ADD_JOURNAL names no journal entry");
  if (c_.accept(Tok::USING)) j.using_tra = texts();
  return TpAction{std::move(j)};
}

}  // namespace orvex::dparser::grammar
