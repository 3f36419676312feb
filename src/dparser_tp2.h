#pragma once
// The abstract syntax of TP2 installer scripts and of the installed-components log,
// and the two parser entries that build them from the D/TP2/TRA token stream.
// Every list keeps source order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tlk.h"
#include "util.h"
#include "var.h"

namespace orvex {

// Nodes of the same fields and another meaning are one template with the kind as its
// parameter (tp2::If and tp2::Unless, tp2::WriteByte and tp2::WriteLong, ...).

// ---- Conditions of the COPY family and of APPEND / APPEND_COL ----------------------

namespace tp2 {
enum class TextTest { If, Unless };
// IF text and UNLESS text.
template <TextTest T>
struct TextCondition {
  static constexpr TextTest test = T;
  std::string text;
  bool operator==(const TextCondition&) const = default;
};
using If = TextCondition<TextTest::If>;
using Unless = TextCondition<TextTest::Unless>;
struct IfSizeIs {
  int32_t size = 0;
  bool operator==(const IfSizeIs&) const = default;
};
struct IfEval {
  TpExpr condition;
  bool operator==(const IfEval&) const = default;
};
}  // namespace tp2

using TpCondition = std::variant<tp2::If, tp2::Unless, tp2::IfSizeIs, tp2::IfEval>;

// ---- Nodes of the later language shared by actions and patches ------------------------

struct TpPatch;
struct TpAction;

namespace tp2 {

// A string of the later language where an action or a patch takes a name, a path, a
// pattern or a text: its variables are substituted `rounds` times when it is used (a
// quoted string once, a bare word never, and once more for each EVAL before it).
struct Text {
  std::string text;
  int rounds = 1;
  // Written between "%" signs: the value of the variable of that name when one is set,
  // else the name itself.
  bool variable = false;
  bool operator==(const Text&) const = default;
};

// Where a value is stored: a variable (its name a Text) or an array element
// $name(key ...), which is the variable name_key_... .
struct VarRef {
  Text name;
  std::vector<TpExpr> keys;
  bool element = false;
  bool operator==(const VarRef&) const = default;
};

enum class AssignOp { Set, Add, Sub, Mul, Div, BitAnd, BitOr };
// SET, OUTER_SET, "name = value" without SET and the compound forms (+=, -=, ++x ...).
struct Assign {
  VarRef target;
  AssignOp op = AssignOp::Set;
  TpExpr value;
  bool local = false;  // LOCAL_SET: the variable is the running macro's own
  bool operator==(const Assign&) const = default;
};

// SPRINT, TEXT_SPRINT and their OUTER_ forms: the text, or a translation's text.
struct Sprint {
  VarRef target;
  Text text;
  std::optional<Box<StringRef>> message;  // @n, #n: the string's text instead
  bool local = false;                       // LOCAL_SPRINT: the running macro's own
  std::optional<TpExpr> element;           // $name(key ...): that element's text instead
  std::optional<TpExpr> at;                // (AT value): the text of translation @value instead
  bool operator==(const Sprint&) const = default;
};

// TO_UPPER and TO_LOWER name (and their ACTION_ forms).
struct ChangeCase {
  VarRef target;
  bool upper = true;
  bool operator==(const ChangeCase&) const = default;
};

// ACTION_DEFINE_ARRAY / PATCH_DEFINE_ARRAY name BEGIN value ... END.
struct DefineArray {
  Text name;
  std::vector<Text> values;
  bool operator==(const DefineArray&) const = default;
};
struct AssocEntry {
  std::vector<Text> keys;
  Text value;
  bool operator==(const AssocEntry&) const = default;
};
// ..._DEFINE_ASSOCIATIVE_ARRAY name BEGIN key [, key ...] => value ... END.
struct DefineAssocArray {
  Text name;
  std::vector<AssocEntry> entries;
  bool operator==(const DefineAssocArray&) const = default;
};
struct ClearArray {
  Text name;
  bool operator==(const ClearArray&) const = default;
};
// SORT_ARRAY_INDICES name [NUMERICALLY | LEXICOGRAPHICALLY].
struct SortArrayIndices {
  Text name;
  bool numerically = true;
  bool operator==(const SortArrayIndices&) const = default;
};

enum class NoticeKind { Print, Warn, Fail, Log };
// PATCH_PRINT, PATCH_WARN, PATCH_FAIL, PATCH_LOG and the action WARN and LOG.
struct Notice {
  NoticeKind kind = NoticeKind::Print;
  StringRef message;
  bool operator==(const Notice&) const = default;
};
// SILENT and VERBOSE: the installer's own messages go to the log only, or again to
// the console too.
struct Quiet {
  bool silent = true;
  bool operator==(const Quiet&) const = default;
};
// ACTION_RERAISE and PATCH_RERAISE, in a case of a TRY: the failure caught goes on.
struct Reraise {
  bool operator==(const Reraise&) const = default;
};
// CLEAR_EVERYTHING: the variables and arrays the run has set are forgotten.
struct ClearEverything {
  bool operator==(const ClearEverything&) const = default;
};

// FOR (init; test; step) BEGIN body END and OUTER_FOR: every part a list of statements.
template <class Body>
struct For {
  std::vector<Body> init;
  std::optional<TpExpr> test;  // none: true
  std::vector<Body> step;
  std::vector<Body> body;
  bool operator==(const For&) const = default;
};
// OUTER_WHILE, and WHILE in a file of the later language.
template <class Body>
struct Loop {
  TpExpr test;
  std::vector<Body> body;
  bool operator==(const Loop&) const = default;
};
// ACTION_FOR_EACH / PATCH_FOR_EACH var IN value ... BEGIN body END.
template <class Body>
struct ForEach {
  VarRef variable;
  std::vector<Text> values;
  std::vector<Body> body;
  bool operator==(const ForEach&) const = default;
};
// ACTION_PHP_EACH / PATCH_PHP_EACH array AS key [, key ...] => value BEGIN body END.
template <class Body>
struct PhpEach {
  Text array;
  std::vector<VarRef> keys;
  VarRef value;
  std::vector<Body> body;
  bool operator==(const PhpEach&) const = default;
};
template <class Body>
struct MatchCase {
  std::vector<TpExpr> values;
  std::optional<TpExpr> when;
  std::vector<Body> body;
  bool operator==(const MatchCase&) const = default;
};
// ACTION_MATCH / PATCH_MATCH value WITH case ... [DEFAULT body] END.
template <class Body>
struct Match {
  TpExpr subject;
  std::vector<MatchCase<Body>> cases;
  std::vector<Body> otherwise;
  bool operator==(const Match&) const = default;
};
// ACTION_TRY / PATCH_TRY body WITH case ... [DEFAULT body] END: the cases match
// ERROR_MESSAGE, the text of the error the body failed with.
template <class Body>
struct Try {
  std::vector<Body> body;
  std::vector<MatchCase<Body>> cases;
  std::vector<Body> otherwise;
  bool has_default = false;  // DEFAULT written, though it may hold no statement
  bool operator==(const Try&) const = default;
};

enum class Routine { ActionFunction, PatchFunction, ActionMacro, PatchMacro };
struct IntParameter {
  std::string name;
  TpExpr value;
  bool operator==(const IntParameter&) const = default;
};
struct StrParameter {
  std::string name;
  Text value;
  bool operator==(const StrParameter&) const = default;
};
// RET caller = callee (or RET name: the same name on both sides).
struct Returned {
  std::string caller;
  std::string callee;
  bool operator==(const Returned&) const = default;
};
struct FunctionBody {
  Routine kind = Routine::ActionFunction;
  std::string name;
  std::vector<IntParameter> int_vars;  // with their defaults
  std::vector<StrParameter> str_vars;
  std::vector<std::string> rets;
  std::vector<std::string> ret_arrays;
  std::vector<TpAction> actions;  // action functions and macros
  std::vector<TpPatch> patches;   // patch functions and macros
  // Defined where TpAction and TpPatch are complete types.
  bool operator==(const FunctionBody&) const;
};
// DEFINE_ACTION_FUNCTION, DEFINE_PATCH_FUNCTION, DEFINE_ACTION_MACRO, DEFINE_PATCH_MACRO.
// The body is shared with the run's table of functions, which may outlive the file.
struct DefineFunction {
  std::shared_ptr<const FunctionBody> function;
  bool operator==(const DefineFunction& o) const { return *function == *o.function; }
};
// LAF, LPF, LAM, LPM and their long spellings.
struct Launch {
  Routine kind = Routine::ActionFunction;
  Text name;
  std::vector<IntParameter> int_args;
  std::vector<StrParameter> str_args;
  std::vector<Returned> rets;
  std::vector<Returned> ret_arrays;
  bool operator==(const Launch&) const = default;
};

// INCLUDE and REINCLUDE file ... (among actions), PATCH_INCLUDE file ... (among patches).
struct Include {
  std::vector<Text> files;
  bool again = false;  // REINCLUDE: read the files anew
  bool operator==(const Include&) const = default;
};
// LOAD_TRA file ...: the files' translations join those of the component.
struct LoadTra {
  std::vector<Text> files;
  bool operator==(const LoadTra&) const = default;
};
// <<<<<<<< name ... >>>>>>>>: a file the file actions find by its name.
struct Inlined {
  Text name;
  std::string contents;
  bool operator==(const Inlined&) const = default;
};
// ACTION_BASH_FOR directory regexp BEGIN body END: the body once per file of the
// directory whose name matches, with the BASH_FOR_ variables set.
struct BashFor {
  Text directory;
  Text pattern;
  std::vector<TpAction> body;
  bool operator==(const BashFor&) const = default;
};

// ---- Strings and symbols of the later language ----

// A string reference of the later language: an early form (`ref`), or (AT value), the
// translation whose number the value gives.
struct LaterMessage {
  StringRef ref;
  std::optional<TpExpr> at;
  bool operator==(const LaterMessage&) const = default;
};
// SAY offset (AT value); SAY_EVALUATED offset message, whose literal text has its
// variables substituted first.
struct SayLater {
  TpExpr offset;
  LaterMessage message;
  bool evaluated = false;
  bool operator==(const SayLater&) const = default;
};
// STRING_SET_EVALUATE index message: the entry the value names becomes the message,
// its literal text with its variables substituted.
struct StringSetEvaluate {
  TpExpr index;
  LaterMessage message;
  bool operator==(const StringSetEvaluate&) const = default;
};
// STRING_SET with more than one pair, or with USING tra ...: the STRING_SET action of
// each, the USING files' translations in force for them alone.
struct StringSetList {
  std::vector<TpAction> sets;
  std::vector<Text> using_tra;
  bool operator==(const StringSetList&) const = default;
};
// WITH_TRA file ... BEGIN body END (PATCH_WITH_TRA among patches): the body runs with
// the files' translations added to those in force, and they end with it.
template <class Body>
struct WithTra {
  std::vector<Text> files;
  std::vector<Body> body;
  bool operator==(const WithTra&) const = default;
};
// GET_STRREF index variable (ACTION_GET_STRREF among actions): the text of that entry.
struct GetStrref {
  TpExpr index;
  VarRef target;
  bool operator==(const GetStrref&) const = default;
};
// READ_STRREF offset variable [ELSE text] and READ_STRREF_S: the text, or the sound,
// of the entry whose index the 4 bytes at the offset hold.
enum class StrrefPart { Text, Sound };
struct ReadStrref {
  TpExpr offset;
  VarRef target;
  StrrefPart part = StrrefPart::Text;
  std::optional<Text> otherwise;
  bool operator==(const ReadStrref&) const = default;
};
// LOOKUP_IDS_SYMBOL_OF_INT variable ids value: the symbol of the value in NAME.IDS.
struct LookupIdsSymbol {
  VarRef target;
  Text ids;
  TpExpr value;
  bool operator==(const LookupIdsSymbol&) const = default;
};
// CLEAR_IDS_MAP: the IDS tables are read again when next needed.
struct ClearIdsMap {
  bool operator==(const ClearIdsMap&) const = default;
};
// ADD_JOURNAL [EXISTING] [TITLE (message)] entry ... [USING tra ...], a kind word
// (QUEST, DONE_QUEST, INFO, USER) standing before the entries it applies to.
enum class JournalEntryKind { Quest, DoneQuest, Info, User };
struct JournalText {
  LaterMessage text;
  JournalEntryKind kind = JournalEntryKind::Quest;
  bool operator==(const JournalText&) const = default;
};
struct AddJournal {
  bool existing = false;  // the title is a quest the game has
  std::optional<LaterMessage> title;
  std::vector<JournalText> entries;
  std::vector<Text> using_tra;
  bool operator==(const AddJournal&) const = default;
};

}  // namespace tp2

// ---- Patches ------------------------------------------------------------------------

namespace tp2 {

// Writes a string-table index (4 bytes) at the offset.
struct Say {
  TpExpr offset;
  StringRef message;
  bool operator==(const Say&) const = default;
};
// Replaces every occurrence of the text by the message's string-table index.
struct Replace {
  std::string regexp;
  StringRef message;
  bool operator==(const Replace&) const = default;
};
struct ReplaceTextually {
  std::string regexp;
  std::string replacement;
  bool operator==(const ReplaceTextually&) const = default;
};

enum class BlockMatch { Literal, Regexp };
// REPLACE_BCS_BLOCK (literal) and REPLACE_BCS_BLOCK_REGEXP: file names of the old and
// the new block.
template <BlockMatch M>
struct BcsBlock {
  static constexpr BlockMatch match = M;
  std::string old_file;
  std::string new_file;
  bool operator==(const BcsBlock&) const = default;
};
using ReplaceBcsBlock = BcsBlock<BlockMatch::Literal>;
using ReplaceBcsBlockRegexp = BcsBlock<BlockMatch::Regexp>;

struct ApplyBcsPatch {
  std::string patch_file;
  bool operator==(const ApplyBcsPatch&) const = default;
};

enum class FieldWidth { Byte = 1, Short = 2, Long = 4 };
// WRITE_BYTE, WRITE_SHORT, WRITE_LONG offset value; WRITE_SBYTE, WRITE_SSHORT,
// WRITE_SLONG take a signed value.
template <FieldWidth W>
struct WriteField {
  static constexpr FieldWidth width = W;
  TpExpr offset;
  TpExpr value;
  bool is_signed = false;
  bool operator==(const WriteField&) const = default;
};
using WriteByte = WriteField<FieldWidth::Byte>;
using WriteShort = WriteField<FieldWidth::Short>;
using WriteLong = WriteField<FieldWidth::Long>;

enum class ReadKind { Ascii, Byte, Short, Long };
// READ_ASCII, READ_BYTE, READ_SHORT, READ_LONG offset variable [ELSE value]; READ_ASCII
// may end with a width, `(n)`, and NULL; READ_SBYTE, READ_SSHORT, READ_SLONG read a
// signed number.
template <ReadKind K>
struct ReadField {
  static constexpr ReadKind kind = K;
  TpExpr offset;
  std::string variable;
  std::optional<TpExpr> width = std::nullopt;  // READ_ASCII's n bytes, zero bytes kept
  bool to_null = false;         // NULL: cut before the first zero byte
  std::optional<TpExpr> otherwise = std::nullopt;  // ELSE: the value outside the file
  bool is_signed = false;
  bool operator==(const ReadField&) const = default;
};
using ReadAscii = ReadField<ReadKind::Ascii>;
using ReadByte = ReadField<ReadKind::Byte>;
using ReadShort = ReadField<ReadKind::Short>;
using ReadLong = ReadField<ReadKind::Long>;

// WRITE_ASCII (evaluate false) and WRITE_EVALUATED_ASCII or WRITE_ASCIIE (evaluate
// true), with the field's width (`#n` or `(n)`) when one is given.
struct WriteAscii {
  TpExpr offset;
  std::string text;
  bool evaluate = false;
  std::optional<TpExpr> width = std::nullopt;
  bool terminate = false;  // WRITE_ASCIIT, WRITE_ASCII_TERMINATE: a zero byte ends the text
  bool operator==(const WriteAscii&) const = default;
};

enum class ByteEdit { Insert, Delete };
// INSERT_BYTES and DELETE_BYTES offset count.
template <ByteEdit E>
struct EditBytes {
  static constexpr ByteEdit edit = E;
  TpExpr offset;
  TpExpr count;
  bool operator==(const EditBytes&) const = default;
};
using InsertBytes = EditBytes<ByteEdit::Insert>;
using DeleteBytes = EditBytes<ByteEdit::Delete>;

// EVALUATE_BUFFER: the installer's variables substituted in the whole buffer.
struct EvaluateBuffer {
  bool operator==(const EvaluateBuffer&) const = default;
};

// SET name = value
struct SetVar {
  std::string name;
  TpExpr value;
  bool operator==(const SetVar&) const = default;
};

struct While {
  TpExpr condition;
  std::vector<TpPatch> body;
  bool operator==(const While&) const = default;
};

struct Set2daEntry {
  TpExpr row;
  TpExpr column;
  TpExpr required_columns;
  std::string value;
  bool operator==(const Set2daEntry&) const = default;
};

struct PatchGam {
  std::string creature;
  std::string area;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PatchGam&) const = default;
};

// ADD_STORE_ITEM [+] item a b c flags d: a, b, c and d are the #numbers as written.
// GET_OFFSET_ARRAY name offset offset_width count count_width index index_width
// entry_width: the array of the offsets of a table's entries in the buffer: the table
// starts at the value read at `offset` (offset_width bytes), holds the value read at
// `count` entries, from entry number read at `index` (none for an index width of 0),
// each entry_width bytes long.
// GET_OFFSET_ARRAY2 name parent ...: the same with the count and index fields at
// their offsets from `parent`, the offset of an entry of another table.
struct GetOffsetArray {
  Text name;
  std::vector<TpExpr> fields;  // the seven numbers, in the written order
  std::optional<TpExpr> parent = std::nullopt;
  bool operator==(const GetOffsetArray&) const = default;
};

// The patches of 2DA tables of the later language. Rows are counted as
// SET_2DA_ENTRY counts them, among the lines with at least `required` items.
enum class Table2daOp {
  CountRows,       // COUNT_2DA_ROWS required variable
  CountCols,       // COUNT_2DA_COLS variable
  ReadEntry,       // READ_2DA_ENTRY row column required variable
  ReadEntriesNow,  // READ_2DA_ENTRIES_NOW table required
  ReadEntryFormer, // READ_2DA_ENTRY_FORMER table row column variable
  SetEntryLater,   // SET_2DA_ENTRY_LATER table row column value
  SetEntriesNow,   // SET_2DA_ENTRIES_NOW table required
  InsertRow,       // INSERT_2DA_ROW row required value
  RemoveRow,       // REMOVE_2DA_ROW row required
  PrettyPrint,     // PRETTY_PRINT_2DA
};
struct Table2da {
  Table2daOp op = Table2daOp::PrettyPrint;
  Text table;                   // the name of a table read or set in one pass
  std::vector<TpExpr> numbers;  // row, column and required count, as the form has them
  Text variable;                // the variable set
  Text value;                   // the text written
  std::optional<TpExpr> element = std::nullopt;  // or the array element whose value it is
  bool operator==(const Table2da&) const = default;
};

struct PatchIf {
  TpExpr condition;
  std::vector<TpPatch> then_patches;
  std::vector<TpPatch> else_patches;
  bool operator==(const PatchIf&) const = default;
};

// Where ADD_STORE_ITEM puts a new entry: LAST (also when nothing is written), FIRST,
// or AFTER / BEFORE the first of a list of items that the store sells.
enum class StorePlace { Last, First, After, Before };

struct AddStoreItem {
  bool overwrite = false;  // "+" written: an entry for the same item is replaced
  std::string item;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  std::string flags;
  int32_t d = 0;
  StorePlace place = StorePlace::Last;
  std::string place_items = {};  // AFTER and BEFORE: the items, separated by blanks
  bool unlimited = false;   // ~UNLIMITED~ after the last number: never sold out
  bool operator==(const AddStoreItem&) const = default;
};

// ---- Game structures (the patches of creatures, stores and areas) ----

// ADD_CRE_ITEM and REPLACE_CRE_ITEM item charges charges charges flags slots [EQUIP]
// [TWOHANDED].
struct CreItem {
  bool replace = false;
  Text item;
  std::vector<TpExpr> charges;  // three
  Text flags;
  Text slots;  // slot names separated by blanks
  bool equip = false;
  bool two_handed = false;
  bool operator==(const CreItem&) const = default;
};
// The lists of a creature that REMOVE_ patches empty.
enum class CreList { Items, KnownSpells, MemorizedSpells };
// REMOVE_CRE_ITEM, REMOVE_KNOWN_SPELL, REMOVE_MEMORIZED_SPELL names; their S forms
// (REMOVE_CRE_ITEMS ...) take no names and remove every entry.
template <CreList L>
struct RemoveFromCre {
  static constexpr CreList list = L;
  std::vector<Text> names;
  bool all = false;
  bool operator==(const RemoveFromCre&) const = default;
};
using RemoveCreItems = RemoveFromCre<CreList::Items>;
using RemoveKnownSpells = RemoveFromCre<CreList::KnownSpells>;
using RemoveMemorizedSpells = RemoveFromCre<CreList::MemorizedSpells>;
// ADD_KNOWN_SPELL spell level type and ADD_MEMORIZED_SPELL spell level type [(count)];
// the level is the field's, counted from 0 (#0 for first-level spells).
struct CreSpell {
  bool memorized = false;
  Text spell;
  TpExpr level;
  Text type;
  TpExpr count;  // memorised copies, 1 when not written
  bool operator==(const CreSpell&) const = default;
};
// SET_BG2_PROFICIENCY proficiency stars: the proficiency a number or a STATS.IDS name.
struct SetProficiency {
  Text proficiency;
  TpExpr stars;
  bool operator==(const SetProficiency&) const = default;
};
// REMOVE_STORE_ITEM items.
struct RemoveStoreItem {
  std::vector<Text> items;
  bool operator==(const RemoveStoreItem&) const = default;
};
// ADD_MAP_NOTE x y colour text: a note on an area's map.
struct AddMapNote {
  TpExpr x;
  TpExpr y;
  Text colour;
  StringRef text;
  bool operator==(const AddMapNote&) const = default;
};

// ---- Inner buffers, text patches with patterns, scripts inside a patch ----

// How a text patch of the later language finds its text: as a pattern (the default)
// or as written (EXACT_MATCH), letter case counted (CASE_SENSITIVE, the default) or
// not (CASE_INSENSITIVE).
struct Search {
  bool exact = false;
  bool ignore_case = false;
  bool operator==(const Search&) const = default;
};
// REPLACE_TEXTUALLY of the later language: every match replaced by the text, its
// variables substituted and its \n groups filled in.
struct ReplaceRegexp {
  Search search;
  Text pattern;
  Text replacement;
  bool operator==(const ReplaceRegexp&) const = default;
};
// REPLACE_EVALUATE pattern BEGIN patches END replacement: for each match, MATCH0 ..
// MATCHn set, the patches run, then the replacement's variables substituted.
struct ReplaceEvaluate {
  Search search;
  Text pattern;
  std::vector<TpPatch> body;
  Text replacement;
  bool operator==(const ReplaceEvaluate&) const = default;
};
// COUNT_REGEXP_INSTANCES pattern variable: the number of matches in the buffer.
struct CountRegexpInstances {
  Search search;
  Text pattern;
  VarRef variable;
  bool operator==(const CountRegexpInstances&) const = default;
};
// INNER_ACTION BEGIN actions END: actions run in the middle of a patch.
struct InnerAction {
  std::vector<TpAction> actions;
  // Defined where TpAction is a complete type.
  bool operator==(const InnerAction&) const;
};
// INNER_PATCH text BEGIN patches END (and OUTER_PATCH among actions): the patches run
// on a buffer that holds the text; with a variable to save into (INNER_PATCH_SAVE,
// OUTER_PATCH_SAVE) the patched buffer becomes its value.
struct InnerPatch {
  Text text;
  std::optional<VarRef> save;
  std::vector<TpPatch> patches;
  bool operator==(const InnerPatch&) const = default;
};
// INNER_PATCH_FILE resource BEGIN patches END: the patches run on a copy of a game
// resource, which is not written.
struct InnerPatchFile {
  Text resource;
  std::vector<TpPatch> patches;
  bool operator==(const InnerPatchFile&) const = default;
};
// DECOMPILE_AND_PATCH BEGIN patches END: a compiled script or dialogue turned into
// its text, the patches run on the text, the text compiled back.
struct DecompileAndPatch {
  std::vector<TpPatch> patches;
  bool operator==(const DecompileAndPatch&) const = default;
};
// REPLACE_BCS_BLOCK of the later language: [EVALUATE_BUFFER] [CASE_SENSITIVE |
// CASE_INSENSITIVE] old new, the two files compiled first when they are BAF sources,
// their variables substituted first with EVALUATE_BUFFER.
struct ReplaceScriptBlock {
  Search search;
  bool evaluate = false;
  Text old_file;
  Text new_file;
  bool operator==(const ReplaceScriptBlock&) const = default;
};
enum class ScriptForm { BcsToBaf, BafToBcs, DlgToD, DToDlg };
// DECOMPILE_BCS_TO_BAF, COMPILE_BAF_TO_BCS, DECOMPILE_DLG_TO_D, COMPILE_D_TO_DLG.
struct ConvertScript {
  ScriptForm form = ScriptForm::BcsToBaf;
  bool operator==(const ConvertScript&) const = default;
};

// APPEND_FILE [TEXT] file [EVALUATE_BUFFER]: the file's bytes added at the end of the
// buffer; TEXT starts them on a line of their own, EVALUATE_BUFFER substitutes their
// variables first.
struct AppendFile {
  Text file;
  bool text = false;
  bool evaluate = false;
  bool operator==(const AppendFile&) const = default;
};

enum class Zlib { Compress, Decompress };
// COMPRESS_REPLACE_FILE offset length level and DECOMPRESS_REPLACE_FILE offset length
// size: the whole buffer becomes the zlib stream of the bytes [offset, offset + length)
// (compressed at level 0 to 9), or what the stream there inflates to (exactly size
// bytes).
template <Zlib Z>
struct ReplaceZlib {
  static constexpr Zlib direction = Z;
  TpExpr offset;
  TpExpr length;
  TpExpr level_or_size;
  bool operator==(const ReplaceZlib&) const = default;
};
using CompressReplaceFile = ReplaceZlib<Zlib::Compress>;
using DecompressReplaceFile = ReplaceZlib<Zlib::Decompress>;
// DECOMPRESS_INTO_VAR offset length size variable: the variable gets what the zlib
// stream of the bytes [offset, offset + length) inflates to (exactly size bytes); the
// buffer stays as it is.
struct DecompressIntoVar {
  TpExpr offset;
  TpExpr length;
  TpExpr size;
  Text variable;
  bool operator==(const DecompressIntoVar&) const = default;
};

}  // namespace tp2

struct TpPatch {
  std::variant<tp2::Say, tp2::Replace, tp2::ReplaceTextually, tp2::ReplaceBcsBlock,
               tp2::ReplaceBcsBlockRegexp, tp2::ApplyBcsPatch, tp2::WriteByte, tp2::WriteShort,
               tp2::WriteLong, tp2::ReadAscii, tp2::ReadByte, tp2::ReadShort, tp2::ReadLong,
               tp2::WriteAscii, tp2::InsertBytes, tp2::DeleteBytes, tp2::SetVar, tp2::While,
               tp2::Set2daEntry, tp2::PatchGam, tp2::AddStoreItem,
               // The later language's.
               tp2::Assign, tp2::Sprint, tp2::ChangeCase, tp2::DefineArray,
               tp2::DefineAssocArray, tp2::ClearArray, tp2::SortArrayIndices, tp2::Notice,
               tp2::Quiet, tp2::PatchIf, tp2::For<TpPatch>, tp2::Loop<TpPatch>,
               tp2::ForEach<TpPatch>, tp2::PhpEach<TpPatch>, tp2::Match<TpPatch>,
               tp2::Try<TpPatch>, tp2::Launch, tp2::Include, tp2::EvaluateBuffer,
               tp2::GetOffsetArray, tp2::Table2da,
               tp2::ReplaceRegexp, tp2::ReplaceEvaluate, tp2::CountRegexpInstances,
               tp2::InnerAction, tp2::InnerPatch, tp2::InnerPatchFile, tp2::DecompileAndPatch,
               tp2::ConvertScript, tp2::ReplaceScriptBlock,
               tp2::AppendFile, tp2::CompressReplaceFile, tp2::DecompressReplaceFile, tp2::DecompressIntoVar,
               tp2::SayLater, tp2::WithTra<TpPatch>, tp2::GetStrref, tp2::ReadStrref,
               tp2::LookupIdsSymbol,
               tp2::CreItem, tp2::RemoveCreItems, tp2::RemoveKnownSpells, tp2::RemoveMemorizedSpells, tp2::CreSpell, tp2::SetProficiency, tp2::RemoveStoreItem, tp2::AddMapNote, tp2::Reraise>
      node;
  bool operator==(const TpPatch&) const = default;
};

// ---- ACTION_IF predicates -------------------------------------------------------

struct TpPredicate;

namespace tp2 {
enum class Junction { And, Or };
// left AND right, left OR right.
template <Junction J>
struct PredJunction {
  static constexpr Junction junction = J;
  Box<TpPredicate> left;
  Box<TpPredicate> right;
  bool operator==(const PredJunction&) const = default;
};
using PredAnd = PredJunction<Junction::And>;
using PredOr = PredJunction<Junction::Or>;
struct PredNot {
  Box<TpPredicate> operand;
  bool operator==(const PredNot&) const = default;
};
struct FileMd5 {
  std::string file;
  std::string digest;
  bool operator==(const FileMd5&) const = default;
};
struct FileExists {
  std::string file;
  bool operator==(const FileExists&) const = default;
};
struct FileExistsInGame {
  std::string resource;
  bool operator==(const FileExistsInGame&) const = default;
};
struct FileSize {
  std::string file;
  int32_t size = 0;
  bool operator==(const FileSize&) const = default;
};
struct FileContains {
  std::string file;
  std::string regexp;
  bool operator==(const FileContains&) const = default;
};

// The later language's condition: any value expression, true when not 0.
struct PredValue {
  TpExpr value;
  bool operator==(const PredValue&) const = default;
};
}  // namespace tp2

struct TpPredicate {
  std::variant<tp2::PredAnd, tp2::PredOr, tp2::PredNot, tp2::FileMd5, tp2::FileExists,
               tp2::FileExistsInGame, tp2::FileSize, tp2::FileContains, tp2::PredValue>
      node;
  bool operator==(const TpPredicate&) const = default;
};

// ---- Actions ------------------------------------------------------------------------

struct CopyPair {
  std::string source;
  std::string destination;
  bool operator==(const CopyPair&) const = default;
};

// COPY, COPY_EXISTING, COPY_EXISTING_REGEXP.
struct CopySpec {
  bool from_game = false;  // the sources are game resources
  bool regexp = false;     // the sources are patterns over the game's resource names
  // COPY: the sources are file-name patterns. COPY_EXISTING_REGEXP: the patterns
  // also find the files of override that the index does not list.
  bool glob = false;
  std::vector<CopyPair> pairs;
  std::vector<TpPatch> patches;
  std::vector<TpCondition> conditions;
  bool backup = true;  // false when "+" was written
  // IF_EXISTS written at the end: a source that is not there is skipped.
  bool if_exists = false;
  // BUT_ONLY_IF_IT_CHANGES (or BUT_ONLY) written at the end: a file whose patched
  // bytes equal the bytes read is not written.
  bool only_if_changed = false;
  // "-" written after the keyword (COPY -, COPY_EXISTING -): the files are patched for
  // what the patches set, and nothing is written.
  bool write = true;
  bool operator==(const CopySpec&) const = default;
};

// The strings of an ADD_KIT statement, in statement order.
struct KitSpec {
  std::string name;  // the kit's row name
  std::string claswep_line;
  std::string weapprof_values;
  std::string abclasrq_line;
  std::string abclsmod_line;
  std::string abdcdsrq_line;
  std::string abdcscrq_line;
  std::string alignmnt_line;
  std::string dualclas_line;
  std::string clab_file;
  std::string kit_tables;
  std::string kitlist_tail;
  std::string luabbr_abbreviation;
  std::vector<std::string> stweap_values;  // split at blanks and tabs, "$" -> ""
  StringRef lower;
  StringRef mixed;
  StringRef help;
  bool operator==(const KitSpec&) const = default;
};

struct TpAction;

namespace tp2 {

struct Copy {
  CopySpec spec;
  bool operator==(const Copy&) const = default;
};
struct CopyRandom {
  std::vector<std::string> files;
  std::vector<TpPatch> patches;
  bool operator==(const CopyRandom&) const = default;
};
struct RandomSeed {
  int32_t seed = 0;
  bool operator==(const RandomSeed&) const = default;
};
struct Compile {
  std::vector<std::string> files;  // files or directories
  std::vector<std::string> using_tra;
  // EVALUATE_BUFFER (or EVAL) anywhere among the files: each file's text has the
  // installer's variables substituted before it is compiled.
  SourceVariables variables = SourceVariables::AsWritten;
  bool operator==(const Compile&) const = default;
};
struct Mkdir {
  std::vector<std::string> directories;
  bool operator==(const Mkdir&) const = default;
};
enum class FileRule { Require, Forbid };
// REQUIRE_FILE and FORBID_FILE file message.
template <FileRule R>
struct FileCheck {
  static constexpr FileRule rule = R;
  std::string file;
  StringRef message;
  bool operator==(const FileCheck&) const = default;
};
using RequireFile = FileCheck<FileRule::Require>;
using ForbidFile = FileCheck<FileRule::Forbid>;
struct Append {
  std::string file;
  std::string text;
  std::vector<TpCondition> conditions;
  bool operator==(const Append&) const = default;
};
struct AppendCol {
  std::string file;
  std::vector<std::string> values;  // "$" written -> ""
  std::vector<TpCondition> conditions;
  bool operator==(const AppendCol&) const = default;
};
// Built by ADD_KIT only: sets column `column` (from 0) of every line.
struct SetCol {
  std::string file;
  std::vector<std::string> values;
  int32_t column = 0;
  bool operator==(const SetCol&) const = default;
};

enum class ExtendPlace { Top, Bottom };
// EXTEND_TOP, EXTEND_BOTTOM and their _REGEXP forms (regexp set).
template <ExtendPlace P>
struct Extend {
  static constexpr ExtendPlace place = P;
  bool regexp = false;
  std::string target;  // the game script extended
  std::string source;  // the mod's script file
  std::vector<TpPatch> patches;
  std::vector<std::string> using_tra;
  bool evaluate = false;  // EVALUATE_BUFFER written: the source's variables substituted
  bool operator==(const Extend&) const = default;
};
using ExtendTop = Extend<ExtendPlace::Top>;
using ExtendBottom = Extend<ExtendPlace::Bottom>;

enum class CommandTime { Exit, InteractiveExit, Uninstall, InteractiveUninstall };
// AT_EXIT, AT_INTERACTIVE_EXIT, AT_UNINSTALL and AT_INTERACTIVE_UNINSTALL command.
template <CommandTime T>
struct AtCommand {
  static constexpr CommandTime time = T;
  std::string command;
  bool operator==(const AtCommand&) const = default;
};
using AtExit = AtCommand<CommandTime::Exit>;
using AtInteractiveExit = AtCommand<CommandTime::InteractiveExit>;
using AtUninstall = AtCommand<CommandTime::Uninstall>;
using AtInteractiveUninstall = AtCommand<CommandTime::InteractiveUninstall>;
struct AddKit {
  Box<KitSpec> kit;  // boxed: the largest action would make every action as large
  bool operator==(const AddKit&) const = default;
};
struct AddMusic {
  std::string name;
  std::string file;
  bool operator==(const AddMusic&) const = default;
};
struct StringSet {
  std::string text;  // the string to find, or an index
  StringRef message;
  bool operator==(const StringSet&) const = default;
};
enum class MessageEffect { Fail, Print };
// FAIL message and PRINT message.
template <MessageEffect E>
struct Message {
  static constexpr MessageEffect effect = E;
  StringRef message;
  bool operator==(const Message&) const = default;
};
using Fail = Message<MessageEffect::Fail>;
using Print = Message<MessageEffect::Print>;
struct ActionIf {
  TpPredicate predicate;
  std::vector<TpAction> then_actions;
  std::vector<TpAction> else_actions;  // empty without ELSE
  bool operator==(const ActionIf&) const = default;
};
struct UninstallAction {
  std::string tp2_file;
  int32_t component = 0;
  bool operator==(const UninstallAction&) const = default;
};

// ADD_SPELL file type level name patches: the spell copied under a new number of its
// type and level, the number added to SPELL.IDS under the name.
struct AddSpell {
  Text file;
  TpExpr type;  // 1 priest, 2 wizard, 3 innate, 4 class
  TpExpr level;
  Text name;
  std::vector<TpPatch> patches;
  bool operator==(const AddSpell&) const = default;
};
// ADD_PROJECTILE file: the projectile copied into override and given the next number of
// PROJECTL.IDS and MISSILE.IDS.
struct AddProjectile {
  Text file;
  bool operator==(const AddProjectile&) const = default;
};
// ADD_SECTYPE name message: a secondary type of spells, the next row of MSECTYPE.2DA.
struct AddSectype {
  Text name;
  StringRef message;
  bool operator==(const AddSectype&) const = default;
};

// ---- File actions of the later language ----

struct FilePair {
  Text from;
  Text to;
  bool operator==(const FilePair&) const = default;
};
// MOVE [+] (from to)*: each file (or folder) renamed; into a folder that exists when
// `to` is one. "+" takes no backup.
struct MoveFiles {
  bool backup = true;
  std::vector<FilePair> pairs;
  bool operator==(const MoveFiles&) const = default;
};
// DELETE [+] file*: files, or folders with everything in them.
struct DeleteFiles {
  bool backup = true;
  std::vector<Text> files;
  bool operator==(const DeleteFiles&) const = default;
};
// CREATE type [VERSION version] resource patch*: a new resource of the type in
// override, patched as COPY patches.
struct Create {
  Text type;
  std::optional<Text> version;
  Text resource;
  std::vector<TpPatch> patches;
  bool operator==(const Create&) const = default;
};
// APPEND_OUTER [+] file text [KEEP_CRLF]: a line added to a file of the folder (not a
// game resource).
struct AppendOuter {
  bool backup = true;
  Text file;
  Text text;
  bool keep_line_ends = false;
  bool operator==(const AppendOuter&) const = default;
};
// DISABLE_FROM_KEY resource*: the index stops listing NAME.EXT.
struct DisableFromKey {
  std::vector<Text> resources;
  bool operator==(const DisableFromKey&) const = default;
};
// MAKE_BIFF name BEGIN (folder pattern)* END: data/NAME.bif of the files of each
// folder whose names the pattern matches, listed in CHITIN.KEY.
struct MakeBiff {
  Text name;
  std::vector<FilePair> sources;  // from: the folder, to: the pattern
  bool operator==(const MakeBiff&) const = default;
};
// AT_NOW [variable] command [EXACT] and AT_INTERACTIVE_NOW: the command runs when the
// action does; the variable receives its exit status. EXACT hands the command over as
// written ("\" kept).
struct AtNow {
  bool interactive_only = false;
  std::optional<Text> status_variable;
  Text command;
  bool exact = false;
  bool operator==(const AtNow&) const = default;
};

}  // namespace tp2

// In the order of the engine's dispatch.
struct TpAction {
  std::variant<tp2::Copy, tp2::CopyRandom, tp2::RandomSeed, tp2::Compile, tp2::Mkdir,
               tp2::RequireFile, tp2::ForbidFile, tp2::Append, tp2::AppendCol, tp2::SetCol,
               tp2::ExtendTop, tp2::ExtendBottom, tp2::AtExit, tp2::AtInteractiveExit,
               tp2::AtUninstall, tp2::AtInteractiveUninstall, tp2::AddKit, tp2::AddMusic,
               tp2::StringSet, tp2::Fail, tp2::Print, tp2::ActionIf, tp2::UninstallAction,
               // The later language's.
               tp2::Assign, tp2::Sprint, tp2::ChangeCase, tp2::DefineArray,
               tp2::DefineAssocArray, tp2::ClearArray, tp2::SortArrayIndices, tp2::Notice,
               tp2::Quiet, tp2::For<TpAction>, tp2::Loop<TpAction>, tp2::ForEach<TpAction>,
               tp2::PhpEach<TpAction>, tp2::Match<TpAction>, tp2::Try<TpAction>,
               tp2::DefineFunction, tp2::Launch, tp2::Include, tp2::Inlined, tp2::BashFor,
               tp2::LoadTra, tp2::InnerPatch,
               tp2::MoveFiles, tp2::DeleteFiles, tp2::Create, tp2::AppendOuter,
               tp2::DisableFromKey, tp2::MakeBiff, tp2::AtNow,
               tp2::StringSetEvaluate, tp2::StringSetList, tp2::WithTra<TpAction>, tp2::GetStrref,
               tp2::ClearIdsMap, tp2::AddJournal,
               tp2::AddSpell, tp2::AddProjectile, tp2::AddSectype, tp2::Reraise,
               tp2::ClearEverything>
      node;
  bool operator==(const TpAction&) const = default;
};

// ---- File flags, components, languages, the file --------------------------------------

namespace tp2 {
struct AskEveryComponent {
  bool operator==(const AskEveryComponent&) const = default;
};
struct AutoTra {
  std::string directory;
  bool operator==(const AutoTra&) const = default;
};
// Parsed and kept; the engine does not use it.
struct MenuStyle {
  std::string style;
  bool operator==(const MenuStyle&) const = default;
};
// Actions run before every component's own actions.
struct Always {
  std::vector<TpAction> actions;
  bool operator==(const Always&) const = default;
};
// Parsed and kept: Orvex's IF_EVAL has no old behaviour for a mod to opt out of.
struct NoIfEvalBug {
  bool operator==(const NoIfEvalBug&) const = default;
};

struct Deprecated {
  StringRef message;
  bool operator==(const Deprecated&) const = default;
};
struct RequireComponent {
  std::string tp2_file;
  int32_t component = 0;
  StringRef message;
  bool operator==(const RequireComponent&) const = default;
};
// The component is offered only while the predicate holds.
struct RequirePredicate {
  TpPredicate predicate;
  StringRef message;
  bool operator==(const RequirePredicate&) const = default;
};
// The component is not offered while that component is installed.
struct ForbidComponent {
  std::string tp2_file;
  TpExpr component;  // its number, or ID_OF_LABEL
  StringRef message;
  bool operator==(const ForbidComponent&) const = default;
};
// DESIGNATED n: the component's number, in the log and the backup folders.
struct Designated {
  int32_t number = 0;
  bool operator==(const Designated&) const = default;
};
// LABEL name: a name that ID_OF_LABEL turns into the component's number.
struct Label {
  std::string name;
  bool operator==(const Label&) const = default;
};
// GROUP name: the heading the component is listed under; kept, not used.
struct Group {
  StringRef name;
  bool operator==(const Group&) const = default;
};
// SUBCOMPONENT title [predicate] and FORCED_SUBCOMPONENT title [predicate]: the
// components of one title are the choices of one question, of which one is installed;
// a forced question has no "no" while none of its choices is installed. A choice is
// offered only while its predicate holds.
struct Subcomponent {
  StringRef title;
  std::optional<TpPredicate> condition;
  bool forced = false;
  bool operator==(const Subcomponent&) const = default;
};
}  // namespace tp2

using TpFlag = std::variant<tp2::AskEveryComponent, tp2::AutoTra, tp2::MenuStyle, tp2::Always,
                            tp2::NoIfEvalBug>;
using ComponentFlag =
    std::variant<tp2::Deprecated, tp2::RequireComponent, tp2::RequirePredicate,
                 tp2::ForbidComponent, tp2::Designated, tp2::Label, tp2::Group, tp2::Subcomponent>;

struct TpLanguage {
  std::string name;       // shown to the user
  std::string directory;  // put in place of "%s" in USING and AUTO_TRA names
  std::vector<std::string> tra_files;
  bool operator==(const TpLanguage&) const = default;
};

struct TpComponent {
  StringRef name;
  std::vector<TpAction> actions;
  std::vector<ComponentFlag> flags;
  bool operator==(const TpComponent&) const = default;
};

struct TpFile {
  std::string backup;
  std::string author;
  // SUPPORT in place of AUTHOR: where problems are reported (a web address, mostly);
  // author is then empty.
  std::optional<std::string> support;
  std::optional<std::string> version;  // VERSION, written to the debug log
  std::vector<std::string> readme;     // README files in the order written
  std::vector<TpFlag> flags;
  std::vector<TpLanguage> languages;
  std::vector<TpComponent> components;
  std::vector<std::string> allow_missing;  // upper-cased
  // Written in the later language (it uses a word, a symbol or a string form the
  // early language does not have): its patches run in their written order, with no
  // read pass, and its strings are substituted in every name, path and pattern.
  bool later = false;
  // The inlined files of the text, wherever they stand, registered when the run starts.
  std::vector<tp2::Inlined> inlined;
  bool operator==(const TpFile&) const = default;
};

// One line of the installed-components log, as written (file name not upper-cased).
struct LogLine {
  std::string tp2_file;
  int32_t language = 0;
  int32_t component = 0;
  std::optional<std::string> name;
  bool operator==(const LogLine&) const = default;
};

// ---- Component numbers ----------------------------------------------------------------

// A component's number: its DESIGNATED number, else one more than the number of the
// component before it (0 for the first). Without DESIGNATED the numbers are the
// positions in the file; no two components of a file have the same number.
int32_t next_component_number(const TpComponent& component,
                              const std::vector<int32_t>& numbers_before);
// The numbers of the file's components, in file order.
std::vector<int32_t> component_numbers(const TpFile& tp);
// The component with that number; none when the file has none.
const TpComponent* find_component(const TpFile& tp, int32_t number);
// The number of the component with that LABEL; none when no component has it.
std::optional<int32_t> find_label(const TpFile& tp, std::string_view label);

// ---- Parser entries -----------------------------------------------------------------

// Deepest nesting of expressions, predicates, WHILE and ACTION_IF blocks accepted;
// deeper input is a parse error rather than a stack overflow.
constexpr int max_tp2_nesting = 100;

namespace dparser {

struct TextHooks;

// Entry 3: a TP2 text, read inside the current parsing context (parse_file pushes
// it), its string references placed through the hooks. Syntax errors, unknown
// characters and malformed integers give the positional report and raise
// ParseFailure.
TpFile parse_tp2_text(std::string_view text, const TextHooks& hooks);
// Entry 4: the text of the installed-components log.
std::vector<LogLine> parse_log_text(std::string_view text);

// Whether a TP2 text is written in the later language: it holds a symbol or a string
// form of the later dialect, or a bare word of the later language's statements and
// values. A text with a lexical error before any such token counts as early.
bool uses_later_language(std::string_view text);

// A file INCLUDEd among actions (.tpa, .tph) or among patches (.tpp), always read as
// the later language; its inlined files are added to `inlined`.
std::vector<TpAction> parse_action_file_text(std::string_view text, const TextHooks& hooks,
                                             std::vector<tp2::Inlined>& inlined);
std::vector<TpPatch> parse_patch_file_text(std::string_view text, const TextHooks& hooks,
                                           std::vector<tp2::Inlined>& inlined);

}  // namespace dparser

}  // namespace orvex
