// The file actions of the later language (MOVE, DELETE, CREATE, APPEND_OUTER,
// DISABLE_FROM_KEY, MAKE_BIFF, AT_NOW) and its patches over whole files (APPEND_FILE,
// COMPRESS_REPLACE_FILE, DECOMPRESS_REPLACE_FILE), as real mods write them.

#include "dparser_tp2_parser.h"

namespace orvex::dparser::grammar {

tp2::MoveFiles Tp2Parser::move_files() {
  tp2::MoveFiles m;
  m.backup = !c_.accept(Tok::PLUS);
  while (at_plain_string() || at_word("EVAL")) {
    tp2::FilePair pair;
    pair.from = text();
    pair.to = text();
    m.pairs.push_back(std::move(pair));
  }
  return m;
}

tp2::DeleteFiles Tp2Parser::delete_files() {
  tp2::DeleteFiles d;
  d.backup = !c_.accept(Tok::PLUS);
  d.files = texts();
  return d;
}

// CREATE spl dw-null, CREATE ~ITM~ VERSION ~V1  ~ ~name~, CREATE EFF VERSION "V2.0" ~name~.
tp2::Create Tp2Parser::create() {
  tp2::Create c;
  c.type = text();
  if (c_.accept(Tok::VERSION)) c.version = text();
  c.resource = text();
  c.patches = patches();
  return c;
}

tp2::AppendOuter Tp2Parser::append_outer() {
  tp2::AppendOuter a;
  a.backup = !c_.accept(Tok::PLUS);
  a.file = text();
  a.text = text();
  a.keep_line_ends = accept_word("KEEP_CRLF");
  return a;
}

tp2::MakeBiff Tp2Parser::make_biff() {
  tp2::MakeBiff m;
  m.name = text();
  c_.expect(Tok::BEGIN);
  while (!c_.accept(Tok::END)) {
    tp2::FilePair source;
    source.from = text();
    source.to = text();
    m.sources.push_back(std::move(source));
  }
  return m;
}

// AT_NOW ~command~, AT_NOW rc ~command~ (rc: a bare word before the command), and
// either with EXACT after it.
tp2::AtNow Tp2Parser::at_now(bool interactive_only) {
  tp2::AtNow a;
  a.interactive_only = interactive_only;
  if (c_.peek().is_bare_word() && c_.kind(1) == Tok::STRING) a.status_variable = text();
  a.command = text();
  a.exact = accept_word("EXACT");
  return a;
}

TpPatch Tp2Parser::append_file() {
  tp2::AppendFile a;
  if (at_word("TEXT") && c_.kind(1) == Tok::STRING) {
    c_.take();
    a.text = true;
  }
  a.file = text();
  a.evaluate = accept_word("EVALUATE_BUFFER");
  return TpPatch{std::move(a)};
}

TpPatch Tp2Parser::replace_zlib(tp2::Zlib direction) {
  TpExpr offset = value_unary().node;
  TpExpr length = value_unary().node;
  TpExpr third = value_unary().node;
  if (direction == tp2::Zlib::Compress)
    return TpPatch{tp2::CompressReplaceFile{std::move(offset), std::move(length), std::move(third)}};
  return TpPatch{tp2::DecompressReplaceFile{std::move(offset), std::move(length), std::move(third)}};
}

TpPatch Tp2Parser::decompress_into_var() {
  tp2::DecompressIntoVar d;
  d.offset = value_unary().node;
  d.length = value_unary().node;
  d.size = value_unary().node;
  d.variable = text();
  return TpPatch{std::move(d)};
}

}  // namespace orvex::dparser::grammar
