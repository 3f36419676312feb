// The statements of the later language that edit the game's structures: the patches
// of creatures (items, spells, proficiencies), stores and areas, and the actions that
// add a spell, a projectile or a secondary type. Their words stand in the tables of
// dparser_tp2_later.cpp.

#include "dparser_tp2_parser.h"

namespace orvex::dparser::grammar {

// A number written `#n` (the usual form), or any value (`(RANDOM(1 8))`, `(v)`).
TpExpr Tp2Parser::structure_number() {
  if (c_.at(Tok::STRING_REF))
    return TpExpr{expr::Value{std::to_string(c_.expect_number(Tok::STRING_REF))}};
  return value_unary().node;
}

TpPatch Tp2Parser::cre_item(bool replace) {
  tp2::CreItem item;
  item.replace = replace;
  item.item = text();
  for (int k = 0; k < 3; ++k) item.charges.push_back(structure_number());
  item.flags = text();
  item.slots = text();
  for (;;) {
    if (accept_word("EQUIP"))
      item.equip = true;
    else if (accept_word("TWOHANDED"))
      item.two_handed = true;
    else
      return TpPatch{std::move(item)};
  }
}

TpPatch Tp2Parser::cre_spell(bool memorized) {
  tp2::CreSpell spell;
  spell.memorized = memorized;
  spell.spell = text();
  spell.level = structure_number();
  spell.type = text();
  spell.count = TpExpr{expr::Value{"1"}};
  if (memorized && (c_.at(Tok::LPAREN) || c_.at(Tok::STRING_REF))) spell.count = structure_number();
  return TpPatch{std::move(spell)};
}

TpPatch Tp2Parser::set_proficiency() {
  tp2::SetProficiency p;
  p.proficiency = text();
  p.stars = expression();
  return TpPatch{std::move(p)};
}

TpPatch Tp2Parser::map_note() {
  tp2::AddMapNote note;
  note.x = structure_number();
  note.y = structure_number();
  note.colour = text();
  note.text = message();
  return TpPatch{std::move(note)};
}

TpPatch Tp2Parser::store_item() {
  c_.take();
  tp2::AddStoreItem s;
  s.overwrite = c_.accept(Tok::PLUS);
  s.item = c_.expect_string();
  if (c_.at_word("AFTER") || c_.at_word("BEFORE")) {
    s.place = c_.take().text == "AFTER" ? tp2::StorePlace::After : tp2::StorePlace::Before;
    s.place_items = c_.expect_string();
  } else if (c_.at_word("FIRST") || c_.at_word("LAST")) {
    s.place = c_.take().text == "FIRST" ? tp2::StorePlace::First : tp2::StorePlace::Last;
  }
  s.a = c_.expect_number(Tok::STRING_REF);
  s.b = c_.expect_number(Tok::STRING_REF);
  s.c = c_.expect_number(Tok::STRING_REF);
  s.flags = c_.expect_string();
  s.d = c_.expect_number(Tok::STRING_REF);
  // Rupert_the_Dye_Merchant's dyes: `... #1 ~UNLIMITED~`.
  if (c_.at(Tok::STRING) && upcase(c_.peek().text) == "UNLIMITED") {
    c_.take();
    s.unlimited = true;
  }
  return TpPatch{std::move(s)};
}

TpAction Tp2Parser::add_spell() {
  tp2::AddSpell a;
  a.file = text();
  a.type = value_unary().node;
  a.level = value_unary().node;
  a.name = text();
  a.patches = patches();
  return TpAction{std::move(a)};
}

TpAction Tp2Parser::add_sectype() {
  tp2::AddSectype a;
  a.name = text();
  a.message = message();
  return TpAction{std::move(a)};
}

}  // namespace orvex::dparser::grammar
