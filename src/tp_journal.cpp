#include "tp_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <utility>

#include "arch.h"
#include "dc.h"
#include "stats.h"
#include "tp_run.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace journal {

namespace {

// ---- Fields -----------------------------------------------------------------------------

bool escaped_byte(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '%'; }

// Blanks separate fields and line feeds end records, so escaping both keeps a text within its
// field; escaping "%" makes the result reversible. "a b%" becomes "a%20b%25". Bytes from 0x80 up
// are written as they are.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (escaped_byte(static_cast<unsigned char>(c)))
      out += format("%%%02X", static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

// A text: "-" stands for the empty text, and a text's own leading "-" is escaped.
std::string text_field(std::string_view text) {
  // The text "-x" is written "%2Dx", so a bare "-" in the journal can only mean the empty text.
  if (text.empty()) return "-";
  std::string out = escape(text);
  return out[0] == '-' ? "%2D" + out.substr(1) : out;
}

// An optional text: "-" when absent, else "=" and the text.
std::string optional_field(const std::optional<std::string>& text) {
  // A lone "=" is a text that is present but empty, which must stay distinct from an absent one.
  return text ? "=" + escape(*text) : "-";
}

// Used for writing and, through Fields::kind, for reading, so the two cannot disagree on a word.
const char* kind_word(RestoreKind kind) {
  switch (kind) {
    case RestoreKind::Rollback:
      return "rollback";
    case RestoreKind::Temporary:
      return "temporary";
    case RestoreKind::Target:
      return "target";
  }
  return "";
}

// The blank-separated fields of one record line; every reading fails on a field that
// is missing or malformed.
class Fields {
 public:
  // Empty pieces are kept, so that a doubled or trailing blank shows up as a malformed line
  // instead of being skipped. "a  b" gives three fields, the middle one empty. The fields are
  // views into the line, which must outlive this object.
  explicit Fields(std::string_view line) {
    size_t start = 0;
    while (start <= line.size()) {
      size_t blank = line.find(' ', start);
      if (blank == std::string_view::npos) blank = line.size();
      fields_.push_back(line.substr(start, blank - start));
      start = blank + 1;
    }
  }

  // Also rejects an empty field; an empty text is written "-", so an empty field cannot come from
  // record_line.
  std::string_view word() {
    if (next_ >= fields_.size() || fields_[next_].empty()) throw Failure("missing field");
    return fields_[next_++];
  }

  std::string text() {
    std::string_view field = word();
    return field == "-" ? std::string() : unescape(field);
  }

  std::optional<std::string> optional_text() {
    std::string_view field = word();
    if (field == "-") return std::nullopt;
    if (field[0] != '=') throw Failure("malformed optional text");
    return unescape(field.substr(1));
  }

  template <class Int>
  Int number() {
    if (std::optional<Int> value = parse_decimal<Int>(word())) return *value;
    throw Failure("malformed number");
  }

  RestoreKind kind() {
    std::string_view field = word();
    for (RestoreKind kind : {RestoreKind::Rollback, RestoreKind::Temporary, RestoreKind::Target})
      if (field == kind_word(kind)) return kind;
    throw Failure("unknown restore kind");
  }

  void expect_end() const {
    if (next_ != fields_.size()) throw Failure("extra fields");
  }

 private:
  static std::string unescape(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] != '%') {
        out += field[i];
        continue;
      }
      // Exactly two hexadecimal digits are required. The range is cut at the end of the field, so
      // "%2" at its end stops short of i + 3 and fails, as does "%2G".
      unsigned value = 0;
      auto [end, error] = std::from_chars(field.data() + i + 1,
                                          field.data() + std::min(i + 3, field.size()), value, 16);
      if (error != std::errc() || end != field.data() + i + 3) throw Failure("malformed escape");
      out += static_cast<char>(value);
      // Together with the loop's own step this passes over the three characters of the escape.
      i += 2;
    }
    return out;
  }

  std::vector<std::string_view> fields_;
  size_t next_ = 0;
};

Record parse_record(std::string_view line) {
  Fields f(line);
  std::string_view keyword = f.word();
  Record record = FilesRestored{};
  if (keyword == "install") {
    InstallBegun r;
    r.tp2_file = f.text();
    r.backup = f.text();
    r.component = f.number<int32_t>();
    record = r;
  } else if (keyword == "restore") {
    RestoreBegun r;
    r.kind = f.kind();
    r.tp2_file = f.text();
    r.backup = f.text();
    r.component = f.number<int32_t>();
    r.language = f.number<int32_t>();
    r.name = f.optional_text();
    record = r;
  } else if (keyword == "restored") {
    record = FileRestored{f.number<uint64_t>()};
  } else if (keyword == "files") {
    record = FilesRestored{};
  } else if (keyword == "ended") {
    record = RestoreEnded{};
  } else if (keyword == "tables") {
    StringTables r;
    r.male = f.text();
    r.female = f.text();
    record = r;
  } else if (keyword == "string") {
    StringQueued r;
    r.index = f.number<Strref>();
    r.text.text = f.text();
    r.text.sound = f.text();
    r.text.female_text = f.text();
    r.text.female_sound = f.text();
    record = r;
  } else if (keyword == "temporary") {
    Temporary r;
    r.entry.status = LogStatus::Temporarily_Uninstalled;
    r.entry.tp2_file = f.text();
    r.entry.language = f.number<int32_t>();
    r.entry.component = f.number<int32_t>();
    r.entry.component_name = f.optional_text();
    r.installed_before = f.number<uint64_t>();
    record = r;
  } else if (keyword == "placing") {
    record = FilesPlacing{};
  } else if (keyword == "commit") {
    Committed r;
    r.log_digest = f.text();
    r.temporaries = f.number<uint64_t>();
    r.strings_through = f.number<Strref>();
    record = r;
  } else {
    throw Failure("unknown record");
  }
  f.expect_end();
  return record;
}

}  // namespace

std::string record_line(const Record& record) {
  std::string line = std::visit(
      Overloaded{
          [](const InstallBegun& r) {
            return format("install %s %s %d", text_field(r.tp2_file).c_str(),
                          text_field(r.backup).c_str(), r.component);
          },
          [](const RestoreBegun& r) {
            return format("restore %s %s %s %d %d %s", kind_word(r.kind),
                          text_field(r.tp2_file).c_str(), text_field(r.backup).c_str(), r.component,
                          r.language, optional_field(r.name).c_str());
          },
          [](const FileRestored& r) { return "restored " + std::to_string(r.index); },
          [](const FilesRestored&) { return std::string("files"); },
          [](const RestoreEnded&) { return std::string("ended"); },
          [](const StringTables& r) {
            return "tables " + text_field(r.male) + " " + text_field(r.female);
          },
          [](const StringQueued& r) {
            return format("string %d %s %s %s %s", r.index, text_field(r.text.text).c_str(),
                          text_field(r.text.sound).c_str(), text_field(r.text.female_text).c_str(),
                          text_field(r.text.female_sound).c_str());
          },
          [](const Temporary& r) {
            return format("temporary %s %d %d %s %llu", text_field(r.entry.tp2_file).c_str(),
                          r.entry.language, r.entry.component,
                          optional_field(r.entry.component_name).c_str(),
                          static_cast<unsigned long long>(r.installed_before));
          },
          [](const FilesPlacing&) { return std::string("placing"); },
          [](const Committed& r) {
            return format("commit %s %llu %d", text_field(r.log_digest).c_str(),
                          static_cast<unsigned long long>(r.temporaries), r.strings_through);
          },
      },
      record);
  return line + "\n";
}

ReadJournal read_journal(std::string_view text) {
  size_t end = text.find('\n');
  if (end == std::string_view::npos ||
      (text.substr(0, end) != header && text.substr(0, end) != header_in_place))
    throw Failure("it is not an installer journal");
  ReadJournal read;
  read.files_waited = text.substr(0, end) == header;
  for (size_t start = end + 1; (end = text.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    try {
      read.records.push_back(parse_record(text.substr(start, end - start)));
    } catch (const Failure&) {
      read.damaged = true;
      break;
    }
  }
  return read;
}

namespace {

// The commit at records[at] with its temporaries, when the records before it are the
// temporaries it counts.
std::optional<std::vector<Temporary>> commit_temporaries(const std::vector<Record>& records,
                                                         size_t at) {
  const auto& commit = std::get<Committed>(records[at]);
  // Keeps the unsigned subtraction below from wrapping round. A commit at index 5 that counts 2
  // needs temporaries at indexes 3 and 4.
  if (commit.temporaries > at) return std::nullopt;
  std::vector<Temporary> temporaries;
  for (size_t k = at - commit.temporaries; k < at; ++k) {
    const auto* t = std::get_if<Temporary>(&records[k]);
    if (!t) return std::nullopt;
    temporaries.push_back(*t);
  }
  return temporaries;
}

// The TP2 file is compared by base name without regard to case, so the same component is found
// under another path. Language and name do not take part.
bool same_restore(const RestoreBegun& a, const RestoreBegun& b) {
  return a.kind == b.kind && a.backup == b.backup && a.component == b.component &&
         upcase(base_name(a.tp2_file)) == upcase(base_name(b.tp2_file));
}

bool rolls_back(const RestoreBegun& restore, const InstallBegun& install) {
  return restore.kind == RestoreKind::Rollback && restore.backup == install.backup &&
         restore.component == install.component &&
         upcase(base_name(restore.tp2_file)) == upcase(base_name(install.tp2_file));
}

// The steps of the records after the last commit that counts. A restore begun again
// (a recovery resuming it) or a rollback of a begun install takes the place of the
// earlier step, keeping the earlier one's place in the order.
// The restore begun at records[at], with the progress the records after it note up to
// the next install or restore.
ResumedRestore restore_from(const std::vector<Record>& records, size_t at) {
  // Progress notes carry no component of their own; they belong to the nearest restore begun
  // before them, which is why the scan ends at the next install or restore.
  ResumedRestore resumed{std::get<RestoreBegun>(records[at]), {}, false};
  for (size_t k = at + 1; k < records.size() && !resumed.ended; ++k) {
    const Record& record = records[k];
    if (std::holds_alternative<InstallBegun>(record) ||
        std::holds_alternative<RestoreBegun>(record))
      break;
    // The record holds an index and the progress a count: "restored 4" means 5 files are done. The
    // maximum keeps the count from falling if a lower index follows.
    if (const auto* restored = std::get_if<FileRestored>(&record))
      resumed.progress.files_done =
          std::max(resumed.progress.files_done, static_cast<size_t>(restored->index) + 1);
    resumed.progress.files_finished |= std::holds_alternative<FilesRestored>(record);
    resumed.ended = std::holds_alternative<RestoreEnded>(record);
  }
  return resumed;
}

// The steps of the records after the last commit that counts. A restore begun again
// (a recovery resuming it) or a rollback of a begun install takes the place of the
// earlier step, keeping the earlier one's place in the order.
std::vector<RecoveryStep> uncommitted_steps(const std::vector<Record>& records, size_t from) {
  std::vector<RecoveryStep> steps;
  std::optional<size_t> last_install;  // the step of the latest install record
  for (size_t k = from; k < records.size(); ++k) {
    if (const auto* install = std::get_if<InstallBegun>(&records[k])) {
      last_install = steps.size();
      steps.emplace_back(UndoneInstall{*install});
      continue;
    }
    // An install's commit is written once its backups are on the disk, just before
    // its new files go into place.
    // So is a placing record, written before a step that changes the folder itself.
    if ((std::holds_alternative<Committed>(records[k]) ||
         std::holds_alternative<FilesPlacing>(records[k])) &&
        last_install)
      if (auto* undone = std::get_if<UndoneInstall>(&steps[*last_install])) undone->placed = true;
    const auto* restore = std::get_if<RestoreBegun>(&records[k]);
    if (!restore) continue;
    auto earlier = std::find_if(steps.begin(), steps.end(), [&](const RecoveryStep& step) {
      if (const auto* r = std::get_if<ResumedRestore>(&step))
        return !r->ended && same_restore(r->restore, *restore);
      return rolls_back(*restore, std::get<UndoneInstall>(step).install);
    });
    ResumedRestore resumed = restore_from(records, k);
    if (earlier != steps.end())
      if (const auto* undone = std::get_if<UndoneInstall>(&*earlier))
        resumed.placed = undone->placed;
    // A restore begun again goes on from where the earlier one got, also when it was
    // stopped before it noted that progress again.
    if (const auto* r = earlier == steps.end() ? nullptr : std::get_if<ResumedRestore>(&*earlier)) {
      resumed.progress.files_done = std::max(resumed.progress.files_done, r->progress.files_done);
      resumed.progress.files_finished |= r->progress.files_finished;
      resumed.placed = r->placed;
    }
    if (earlier == steps.end())
      steps.emplace_back(std::move(resumed));
    else
      *earlier = std::move(resumed);
  }
  return steps;
}

}  // namespace

RecoveryPlan plan_recovery(const std::vector<Record>& records, std::string_view disk_log_text,
                           bool files_waited) {
  RecoveryPlan plan;
  std::string digest = md5_hex(disk_log_text);
  std::optional<size_t> counted;
  for (size_t k = records.size(); k-- > 0 && !counted;) {
    const auto* commit = std::get_if<Committed>(&records[k]);
    if (!commit || commit->log_digest != digest) continue;
    if (std::optional<std::vector<Temporary>> temporaries = commit_temporaries(records, k)) {
      counted = k;
      plan.temporaries = std::move(*temporaries);
    }
  }
  for (const Record& record : records)
    if (const auto* tables = std::get_if<StringTables>(&record)) plan.tables = *tables;
  if (counted) {
    Strref through = std::get<Committed>(records[*counted]).strings_through;
    std::map<Strref, StringQueued> strings;
    for (size_t k = 0; k < *counted; ++k)
      if (const auto* s = std::get_if<StringQueued>(&records[k]); s && s->index <= through)
        strings[s->index] = *s;
    for (auto& [index, s] : strings) plan.strings.push_back(std::move(s));
  }
  plan.steps = uncommitted_steps(records, counted ? *counted + 1 : 0);
  if (!files_waited)
    for (RecoveryStep& step : plan.steps) {
      if (auto* undone = std::get_if<UndoneInstall>(&step)) undone->placed = true;
      if (auto* resumed = std::get_if<ResumedRestore>(&step)) resumed->placed = true;
    }
  return plan;
}

namespace {

// The place of the newest installed entry of the component.
std::optional<size_t> find_installed_entry(const std::vector<LogEntry>& log,
                                           const std::string& tp2_file, int32_t component) {
  // Searches from the end, so that of several installed entries for one component the latest is
  // found.
  for (size_t k = log.size(); k-- > 0;)
    if (log[k].status == LogStatus::Installed && same_component(log[k], tp2_file, component))
      return k;
  return std::nullopt;
}

}  // namespace

std::vector<LogEntry> recovered_log(std::vector<LogEntry> log, const RecoveryPlan& plan) {
  for (const RecoveryStep& step : plan.steps) {
    const auto* r = std::get_if<ResumedRestore>(&step);
    // Restores that had already ended count here too, since the log on disk may predate them.
    // Rollbacks change no entry.
    if (!r || r->restore.kind == RestoreKind::Rollback) continue;
    if (std::optional<size_t> k =
            find_installed_entry(log, r->restore.tp2_file, r->restore.component))
      log[*k].status = r->restore.kind == RestoreKind::Target ? LogStatus::Permanently_Uninstalled
                                                              : LogStatus::Temporarily_Uninstalled;
  }
  std::vector<LogEntry> out;
  uint64_t installed = 0;
  auto temporary = plan.temporaries.begin();
  for (const LogEntry& entry : log) {
    // Puts each temporary back in its old place. With entries A and B and a temporary T that had 1
    // installed entry before it, the result is A, T, B. An entry counts as installed here even if
    // the loop above has just changed its status, because the places were recorded before that.
    for (; temporary != plan.temporaries.end() && temporary->installed_before <= installed;
         ++temporary)
      out.push_back(temporary->entry);
    out.push_back(entry);
    ++installed;  // every entry read back from the log was installed
  }
  // The temporaries that stood behind the last installed entry.
  for (; temporary != plan.temporaries.end(); ++temporary) out.push_back(temporary->entry);
  return out;
}

}  // namespace journal

// ---- Journaling a run ---------------------------------------------------------------------

namespace {

struct JournalState {
  int fd = -1;  // the journal, open for appending
  off_t size = 0;  // its length: every record written whole
  bool unsynced = false;  // records written since the journal was last synced
  // The log text and the temporaries of the last commit.
  std::optional<std::string> committed_text;
  std::vector<journal::Temporary> committed_temporaries;
  // The count is also the place in the pending list from which the next commit goes on.
  size_t journaled_strings = 0;  // of the pending strings
  // The highest string index recorded so far, or -1 when there is none.
  Strref strings_through = -1;
  bool tables_journaled = false;
};

JournalState& journal_state() {
  static JournalState s;
  return s;
}

// Room kept on the disk beyond the journal's end, so that the records of taking a
// component back (a few bytes per file) can be written when the disk has filled up.
constexpr off_t journal_reserve = 256 * 1024;

// Keeps journal_reserve bytes allocated past the journal's end (its length stays). A
// file system that cannot allocate ahead is used as it is; one without the room fails
// the step that is about to begin.
void reserve_journal_room() {
  JournalState& j = journal_state();
  if (::fallocate(j.fd, FALLOC_FL_KEEP_SIZE, j.size, journal_reserve) == 0 ||
      errno == EOPNOTSUPP || errno == ENOSYS)
    return;
  throw Failure(format("cannot write [%s]: %s", journal_file, std::strerror(errno)));
}

// A record that cannot be written whole is cut off again, so that the journal still
// ends with a whole line for the records that follow.
void append(const journal::Record& record) {
  JournalState& j = journal_state();
  std::string line = journal::record_line(record);
  try {
    write_exact(line.size(), j.fd, line.data(), journal_file);
  } catch (const Failure&) {
    struct stat st {};
    if (::fstat(j.fd, &st) != 0 || (st.st_size > j.size && ::ftruncate(j.fd, j.size) != 0))
      ::close(std::exchange(j.fd, -1));
    throw;
  }
  j.size += static_cast<off_t>(line.size());
  j.unsynced = true;
}

// The records written so far reach the disk: the steps that rely on them may follow.
void sync_journal() {
  JournalState& j = journal_state();
  if (j.fd < 0 || !j.unsynced) return;
  if (::fdatasync(j.fd) != 0)
    throw Failure(format("cannot sync [%s]: %s", journal_file, std::strerror(errno)));
  j.unsynced = false;
}

// Opens the journal for appending, beginning it with its header when it is new.
void open_journal() {
  JournalState& j = journal_state();
  if (j.fd >= 0) return;
  std::string native = arch::resolve_path(journal_file);
  auto before = arch::parent_state(native);
  j.fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (j.fd < 0) throw Failure(format("cannot open [%s]: %s", journal_file, std::strerror(errno)));
  arch::note_created(native, before);
  struct stat st {};
  if (::fstat(j.fd, &st) != 0)
    throw Failure(format("cannot open [%s]: %s", journal_file, std::strerror(errno)));
  j.size = st.st_size;
  if (j.size == 0) {
    std::string line = std::string(journal::header) + "\n";
    write_exact(line.size(), j.fd, line.data(), journal_file);
    j.size = static_cast<off_t>(line.size());
    if (::fdatasync(j.fd) != 0)
      throw Failure(format("cannot sync [%s]: %s", journal_file, std::strerror(errno)));
    sync_folder_of(native);
  }
}

// For progress notes, which are simply dropped when no journal was begun.
void append_if_open(const journal::Record& record) {
  if (journal_state().fd >= 0) append(record);
}

// The temporarily uninstalled entries of the log with their places.
std::vector<journal::Temporary> temporaries_of(const std::vector<LogEntry>& log) {
  // Notes for each temporary how many installed entries stand before it, the number by which
  // recovered_log puts it back. Permanently uninstalled entries are not counted.
  std::vector<journal::Temporary> temporaries;
  uint64_t installed = 0;
  for (const LogEntry& entry : log) {
    if (entry.status == LogStatus::Installed) ++installed;
    if (entry.status == LogStatus::Temporarily_Uninstalled)
      temporaries.push_back({entry, installed});
  }
  return temporaries;
}

// The strings queued since the last commit, when the run writes them to tables.
void journal_new_strings() {
  JournalState& j = journal_state();
  const tp::State& s = tp::state();
  // With no table to write to, the strings stay out of the journal and strings_through is left as
  // it was.
  if (s.male_table_out.empty() && s.female_table_out.empty()) return;
  if (!j.tables_journaled) {
    append(journal::StringTables{s.male_table_out, s.female_table_out});
    j.tables_journaled = true;
  }
  const dc::State& strings = dc::state();
  // Starts behind the strings recorded by earlier calls, so a string is not written twice within
  // one journal state.
  for (; j.journaled_strings < strings.pending_strings.size(); ++j.journaled_strings) {
    const LiteralText& text = strings.pending_strings[j.journaled_strings];
    Strref index = strings.pending_index.at(text);
    append(journal::StringQueued{index, text});
    j.strings_through = std::max(j.strings_through, index);
  }
}

}  // namespace

void journal_install(const std::string& tp2_file, const std::string& backup, int32_t component) {
  open_journal();
  reserve_journal_room();
  append(journal::InstallBegun{tp2_file, backup, component});
  sync_journal();
}

void journal_restore(RestoreKind kind, const std::string& tp2_file, const std::string& backup,
                     const LogEntry& entry) {
  open_journal();
  if (kind != RestoreKind::Rollback) reserve_journal_room();
  append(journal::RestoreBegun{kind, tp2_file, backup, entry.component, entry.language,
                               entry.component_name});
  sync_journal();
}

void journal_file_restored(size_t index) {
  append_if_open(journal::FileRestored{index});
  sync_journal();
}
void journal_forget_strings(size_t kept) {
  JournalState& j = journal_state();
  j.journaled_strings = std::min(j.journaled_strings, kept);
  j.strings_through = std::min(j.strings_through, dc::state().next_strref - 1);
}

void journal_files_restored() {
  append_if_open(journal::FilesRestored{});
  sync_journal();
}
void journal_restore_ended() { append_if_open(journal::RestoreEnded{}); }

void place_component_files_now() {
  make_writes_durable();
  append_if_open(journal::FilesPlacing{});
  sync_journal();
  put_pending_files_in_place();
}

void commit_log(bool force) {
  time_section("saving the log", [&] {
    JournalState& j = journal_state();
    const std::vector<LogEntry>& log = tp::installed_log();
    std::string text = log_text(log);
    std::vector<journal::Temporary> temporaries = temporaries_of(log);
    bool changed =
        !j.committed_text || *j.committed_text != text || temporaries != j.committed_temporaries;
    bool placing = has_pending_files();
    if (!changed && !force && !placing) return;
    // The component's backups, uninstall list and new files reach the disk before the
    // commit that lets its new files go into place; they go there before the log
    // that names the component can reach the disk.
    if (placing) make_writes_durable();
    if (j.fd >= 0 && (changed || placing)) {
      journal_new_strings();
      for (const journal::Temporary& t : temporaries) append(t);
      append(journal::Committed{md5_hex(text), temporaries.size(), j.strings_through});
    }
    sync_journal();
    if (placing) put_pending_files_in_place();
    write_log_file(text, placing);
    j.committed_text = std::move(text);
    j.committed_temporaries = std::move(temporaries);
  });
}

void save_log() {
  for (const LogEntry& e : tp::installed_log())
    if (e.status == LogStatus::Temporarily_Uninstalled)
      log_and_print(
          "Internal Error: saving a log with temporarily uninstalled module [%s] %d %d %s\n",
          e.tp2_file.c_str(), e.language, e.component, tilde_name(e.component_name).c_str());
  commit_log(true);
}

void finish_journal() {
  JournalState& j = journal_state();
  if (j.fd < 0) return;
  if (!temporaries_of(tp::installed_log()).empty()) return;
  // The string tables and the log the journal covered are on the disk before it goes.
  make_writes_durable();
  ::close(j.fd);
  j.fd = -1;
  ::unlink(arch::resolve_path(journal_file).c_str());
  j.committed_text.reset();
  j.committed_temporaries.clear();
}

void restart_journal(std::string committed_text, Strref strings_through) {
  reset_journal();
  open_journal();
  JournalState& j = journal_state();
  j.committed_text = std::move(committed_text);
  j.strings_through = strings_through;
}

void journal_resumed_restore(const journal::RestoreBegun& restore,
                             const RestoreProgress& progress) {
  append(restore);
  if (progress.files_done > 0) append(journal::FileRestored{progress.files_done - 1});
  if (progress.files_finished) append(journal::FilesRestored{});
  sync_journal();
}

// Closes the journal but leaves the file in place, unlike finish_journal, so its records can still
// be read or added to.
void reset_journal() {
  JournalState& j = journal_state();
  if (j.fd >= 0) ::close(j.fd);
  j = JournalState{};
}

}  // namespace orvex
