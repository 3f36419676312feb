// The later language's patches of fields and tables: WRITE_ASCIIT and
// WRITE_ASCII_TERMINATE, the signed reads and writes, ELSE after a READ, the offset
// arrays with their named tables, and the 2DA patches.

#include "dparser_tp2_parser.h"
#include "offsets.h"

namespace orvex::dparser::grammar {

TpPatch Tp2Parser::write_ascii_terminated() {
  TpPatch p = write_ascii(AsciiText::Evaluated);
  std::get<tp2::WriteAscii>(p.node).terminate = true;
  return p;
}

// ELSE value after a READ's variable: the value is one operand (a number, a string,
// a name or a parenthesised expression), so that READ_ASCII's width may follow.
std::optional<TpExpr> Tp2Parser::read_otherwise() {
  if (!later_ || !c_.accept(Tok::ELSE)) return std::nullopt;
  return value_unary().node;
}

template <class Patch>
TpPatch Tp2Parser::signed_read() {
  Patch p;
  p.offset = expression();
  p.variable = c_.expect_string();
  p.otherwise = read_otherwise();
  p.is_signed = true;
  return TpPatch{std::move(p)};
}
template TpPatch Tp2Parser::signed_read<tp2::ReadByte>();
template TpPatch Tp2Parser::signed_read<tp2::ReadShort>();
template TpPatch Tp2Parser::signed_read<tp2::ReadLong>();

template <class Patch>
TpPatch Tp2Parser::signed_write() {
  Patch p;
  p.offset = expression();
  p.value = expression();
  p.is_signed = true;
  return TpPatch{std::move(p)};
}
template TpPatch Tp2Parser::signed_write<tp2::WriteByte>();
template TpPatch Tp2Parser::signed_write<tp2::WriteShort>();
template TpPatch Tp2Parser::signed_write<tp2::WriteLong>();

// GET_OFFSET_ARRAY name (table | seven numbers); GET_OFFSET_ARRAY2 name parent (table
// | seven numbers). A table's name stands for its seven numbers.
TpPatch Tp2Parser::offset_array(OffsetArrayKind kind) {
  tp2::GetOffsetArray g;
  g.name = text();
  if (kind == OffsetArrayKind::OfParent) g.parent = value_unary().node;
  const Token& t = c_.peek();
  if (t.is_bare_word()) {
    if (std::optional<offsets::OffsetTable> table = offsets::find_offset_table(t.text)) {
      c_.take();
      for (int32_t n : table->fields()) g.fields.push_back(TpExpr{expr::Value{std::to_string(n)}});
      return TpPatch{std::move(g)};
    }
  }
  for (int k = 0; k < 7; ++k) g.fields.push_back(value_unary().node);
  return TpPatch{std::move(g)};
}

TpPatch Tp2Parser::table_2da(tp2::Table2daOp op) {
  using Op = tp2::Table2daOp;
  tp2::Table2da t;
  t.op = op;
  auto numbers = [&](int n) {
    for (int k = 0; k < n; ++k) t.numbers.push_back(expression());
  };
  // The text written, or an array element ($name(key ...)) that holds it.
  auto value = [&] {
    if (c_.at(Tok::DOLLAR))
      t.element = value_primary().node;
    else
      t.value = text();
  };
  switch (op) {
    case Op::CountRows: numbers(1); t.variable = text(); break;
    case Op::CountCols: t.variable = text(); break;
    case Op::ReadEntry: numbers(3); t.variable = text(); break;
    case Op::ReadEntriesNow:
    case Op::SetEntriesNow: t.table = text(); numbers(1); break;
    case Op::ReadEntryFormer: t.table = text(); numbers(2); t.variable = text(); break;
    case Op::SetEntryLater: t.table = text(); numbers(2); value(); break;
    case Op::InsertRow: numbers(2); value(); break;
    case Op::RemoveRow: numbers(2); break;
    case Op::PrettyPrint: break;
  }
  return TpPatch{std::move(t)};
}

}  // namespace orvex::dparser::grammar
