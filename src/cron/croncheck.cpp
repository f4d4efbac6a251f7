// tavolin-check: the report on a cron file, made with the program's own reader
// and scheduler.

#include "cron/croncheck.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "cron/cronengine.h"
#include "platform/editor.h"

namespace tavolin {

namespace {

// A report for a terminal keeps its last column free, as an 80-column
// terminal gets lines of 79; a terminal narrower than this is taken as this.
constexpr std::size_t kNarrowestTerminal = 20;

// The longest line for a terminal of `columns`; 0 (not a terminal): no limit.
std::size_t LineWidth(std::size_t columns) {
  return columns == 0 ? 0 : std::max(columns, kNarrowestTerminal) - 1;
}

constexpr std::string_view kIndent = "    ";
// At most this many lines are listed of a part of the file that is not read.
constexpr std::size_t kMaxListedLines = 10;
// At most this many line numbers are listed of the lone CR line ends.
constexpr std::size_t kMaxListedNumbers = 8;
// The part of the file examined beyond what the reader read.
constexpr std::size_t kMaxExamined = 16 * 1024 * 1024;

constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr std::string_view kNotepadPrefix = "notepad ";

// ---------------------------------------------------------------------------
// Text for a terminal.

// Columns that `text` takes: one for each UTF-8 character.
std::size_t Columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first `columns` characters of UTF-8 `text`.
std::string_view TakeColumns(std::string_view text, std::size_t columns) {
  std::size_t pos = 0;
  std::size_t taken = 0;
  while (pos < text.size()) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
      if (taken == columns) break;
      ++taken;
    }
    ++pos;
  }
  return text.substr(0, pos);
}

// `text` cut to `columns`, its end marked with "..."; 0: not cut.
std::string Fit(std::string_view text, std::size_t columns) {
  if (columns == 0 || Columns(text) <= columns) return std::string(text);
  return std::string(TakeColumns(text, columns > 3 ? columns - 3 : 0)) + "...";
}

// Bytes as plain text: control characters as \t, \r, \n or \xNN; bytes from
// 128 on kept where the whole text is valid UTF-8 (but for the C1 control
// characters, which a terminal may act on), else as \xNN.
std::string Printable(std::string_view bytes) {
  const bool utf8 = g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
  std::string out;
  auto hex = [&out](unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c == 127 || (c >= 128 && !utf8)) {
      hex(c);
    } else if (c == 0xC2 && i + 1 < bytes.size() &&
               static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
      hex(c);  // U+0080 to U+009F
      hex(static_cast<unsigned char>(bytes[++i]));
    } else {
      out += bytes[i];
    }
  }
  return out;
}

// Text in lines of at most `width` columns, each begun with an indent (the
// first line with `first`, the others with `next`); width 0: one line. An
// item goes to the next line when it does not fit on this one; an item
// longer than a line is broken at a blank where it can, else inside a word.
class Folder {
 public:
  Folder(std::size_t width, std::string_view first, std::string_view next)
      : width_(width), next_(next), line_(first) {}

  // Adds `item` after a blank.
  void Add(std::string_view item) {
    if (!empty_ && width_ != 0 && Columns(line_) + 1 + Columns(item) > width_) Break();
    if (!empty_) line_ += ' ';
    while (width_ != 0 && Columns(line_) + Columns(item) > width_) {
      const std::size_t used = Columns(line_);
      const std::size_t room = used < width_ ? width_ - used : 1;
      const std::string_view part = TakeColumns(item, room);
      // The last blank that ends a word within the room, if any.
      std::size_t cut = part.size();
      while (cut > 0 && !(item[cut] == ' ' && item[cut - 1] != ' ')) --cut;
      if (cut > 0) {
        line_.append(item.substr(0, cut));
        item.remove_prefix(cut);
        item.remove_prefix(std::min(item.find_first_not_of(' '), item.size()));
      } else {
        line_.append(part);
        item.remove_prefix(part.size());
      }
      Break();
      if (item.empty()) return;
    }
    line_.append(item);
    empty_ = false;
  }

  std::string Finish() {
    out_.append(line_).append("\n");
    return std::move(out_);
  }

 private:
  void Break() {
    out_.append(line_).append("\n");
    line_.assign(next_);
    empty_ = true;
  }

  std::size_t width_;
  std::string_view next_;
  std::string line_;
  std::string out_;
  bool empty_ = true;  // no item on the line yet
};

// `items` separated by blanks, in lines that begin with `indent`.
void AppendWrapped(std::string& out, const std::vector<std::string>& items,
                   std::string_view indent, std::size_t width) {
  Folder folder(width, indent, indent);
  for (const std::string& item : items) folder.Add(item);
  out.append(folder.Finish());
}

// `text` in lines of at most `width` columns, broken at blanks: the first
// line begins with `first`, the others with `next`. Width 0: one line, the
// text unchanged.
std::string Wrap(std::string_view text, std::string_view first, std::string_view next,
                 std::size_t width) {
  if (width == 0) return std::string(first).append(text).append("\n");
  Folder folder(width, first, next);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    if (!word.empty()) folder.Add(word);
  }
  return folder.Finish();
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "1, 2 and 3", at most kMaxListedNumbers of them.
std::string NumberList(const std::vector<int>& numbers) {
  std::string out;
  const std::size_t shown = std::min(numbers.size(), kMaxListedNumbers);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == numbers.size()) ? " and " : ", ";
    out += std::to_string(numbers[i]);
  }
  if (shown < numbers.size()) out += " and " + std::to_string(numbers.size() - shown) + " more";
  return out;
}

// ---------------------------------------------------------------------------
// How the launcher will take a command.

struct CommandAnalysis {
  bool editor = false;             // "notepad " and one file name
  std::vector<std::string> words;  // as the launcher splits the command
  std::string problem;             // why every launch fails; empty when it starts
};

struct Lookups {
  std::function<bool(const std::string&)> findProgram;
  std::function<bool()> findEditor;
};

// `width` 0: the report is not for a terminal, and a long program name is
// told whole.
CommandAnalysis AnalyseCommand(std::string_view command, const Lookups& lookups,
                               std::size_t width) {
  CommandAnalysis analysis;
  // The launcher gets the command as zero-terminated text.
  command = command.substr(0, command.find('\0'));
  if (command.starts_with(kNotepadPrefix)) {
    analysis.editor = true;
    analysis.words = {"notepad", std::string(command.substr(kNotepadPrefix.size()))};
    if (!lookups.findEditor()) analysis.problem = "no text editor is found for notepad";
    return analysis;
  }
  const std::string line(command);
  gint argc = 0;
  gchar** argv = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &argc, &argv, &error)) {
    const bool badQuoting = error != nullptr && error->domain == G_SHELL_ERROR &&
                            error->code == G_SHELL_ERROR_BAD_QUOTING;
    g_clear_error(&error);
    if (badQuoting) {
      analysis.problem = "an open quote or a trailing backslash: every launch fails";
    } else if (line.find_first_not_of(" \t\r\n") == std::string::npos) {
      analysis.problem = "the command is empty: every launch fails";
    } else {
      analysis.problem = "no words but a comment: every launch fails";
    }
    return analysis;
  }
  for (gint i = 0; i < argc; ++i) analysis.words.emplace_back(argv[i]);
  g_strfreev(argv);
  const std::string& program = analysis.words.front();
  if (!lookups.findProgram(program)) {
    analysis.problem = Fit(Printable(program), width == 0 ? 0 : 40) +
                       (program.find('/') != std::string::npos
                                                          ? " is not an executable file"
                                                          : " is not found on PATH");
  }
  return analysis;
}

// ---------------------------------------------------------------------------
// What the reader tells.

struct EntryNote {
  int slot = 0;
  CronFilePosition at;
  std::string token;
  std::int32_t value = 0;
  bool tokenCut = false;
  bool commandCut = false;
};

struct FailureNote {
  CronReadFailure::Kind kind = CronReadFailure::Kind::kBadInterval;
  int slot = 0;
  CronFilePosition at;
  std::string token;
  bool tokenCut = false;
  int error = 0;
};

class Recorder : public CronReadObserver {
 public:
  void OnEntry(const CronEntryRead& entry) override {
    entries.push_back({entry.slot, entry.at, std::string(entry.token), entry.value, entry.tokenCut,
                       entry.commandCut});
  }
  void OnFailure(const CronReadFailure& f) override {
    failure = FailureNote{f.kind, f.slot, f.at, std::string(f.token), f.tokenCut, f.error};
  }
  void OnCtrlZ(const CronFilePosition& at) override { ctrlZ = at; }
  void OnLoneCr(int line) override { loneCrLines.push_back(line); }
  void OnEntryLimit(const CronFilePosition& at) override { limit = at; }

  std::vector<EntryNote> entries;
  std::optional<FailureNote> failure;
  std::optional<CronFilePosition> ctrlZ;
  std::optional<CronFilePosition> limit;
  std::vector<int> loneCrLines;
};

// Keeps every byte it hands on, so that the report can show the lines the
// reader stopped in and go on reading where the reader stopped.
class RecordingSource : public ByteSource {
 public:
  explicit RecordingSource(ByteSource& source) : source_(source) {}

  ssize_t Read(void* buffer, std::size_t size) override {
    const ssize_t got = source_.Read(buffer, size);
    if (got > 0) bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(got));
    return got;
  }

  // Reads the rest of the source, up to kMaxExamined bytes in all.
  void ReadRest() {
    char chunk[65536];
    while (bytes.size() < kMaxExamined) {
      const ssize_t got = source_.Read(chunk, std::min(sizeof chunk, kMaxExamined - bytes.size()));
      if (got <= 0) return;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    truncated = true;
  }

  std::string bytes;
  bool truncated = false;  // the file goes on beyond what was examined

 private:
  ByteSource& source_;
};

// A line of the file: its number and its text without the line end.
struct FileLine {
  int number = 0;
  std::string_view text;
};

// The lines of `bytes` from `offset` on, where line `number` goes on, by the
// reader's line ends: CR, CR LF or a lone LF. Only the lines that hold a
// visible character are kept; the lone CRs met are added to `loneCrLines`.
std::vector<FileLine> TextLines(std::string_view bytes, std::size_t offset, int number,
                                std::vector<int>& loneCrLines) {
  std::vector<FileLine> lines;
  std::size_t start = offset;
  auto close = [&](std::size_t end) {
    const std::string_view text = bytes.substr(start, end - start);
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 33; })) {
      lines.push_back({number, text});
    }
  };
  for (std::size_t pos = offset; pos < bytes.size(); ++pos) {
    const char c = bytes[pos];
    if (c != kCR && c != kLF) continue;
    close(pos);
    if (c == kCR) {
      if (pos + 1 < bytes.size() && bytes[pos + 1] == kLF) {
        ++pos;
      } else if (pos + 1 < bytes.size() && bytes[pos + 1] != kCtrlZ) {
        loneCrLines.push_back(number);
      }
    }
    ++number;
    start = pos + 1;
  }
  close(bytes.size());
  return lines;
}

// The line of the file that holds `at`, without its line end.
std::string_view LineAt(std::string_view bytes, const CronFilePosition& at) {
  const std::size_t start = at.offset - static_cast<std::size_t>(at.column - 1);
  const std::size_t end = bytes.find_first_of("\r\n", at.offset);
  return bytes.substr(start, (end == std::string_view::npos ? bytes.size() : end) - start);
}

// ---------------------------------------------------------------------------
// The scheduler's tick on a copy of the table.

class SimTimer : public Timer {
 public:
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  std::uint16_t Interval() const override { return interval_; }
  void SetInterval(std::uint16_t milliseconds) override { interval_ = milliseconds; }

 private:
  bool enabled_ = false;
  std::uint16_t interval_ = 1000;
};

// Starts what the analysis of its command says it starts.
class SimLauncher : public Launcher {
 public:
  explicit SimLauncher(const std::map<std::string, bool>& starts) : starts_(starts) {}
  std::uint16_t WinExec(const char* commandLine, int /*showCommand*/) override {
    const auto found = starts_.find(commandLine);
    const bool starts = found != starts_.end() && found->second;
    return starts ? std::uint16_t{kExecStarted} : std::uint16_t{kExecFileNotFound};
  }

 private:
  const std::map<std::string, bool>& starts_;
};

// One launch the scheduler made.
struct Launch {
  int minute = 0;
  int slot = 0;
  bool started = false;
};

// Reads the slot number back from the scheduler's launch line.
class SimLog : public ActivityLog {
 public:
  void WriteLogLine(std::string_view prefix) override {
    static constexpr std::string_view kOk = "Entry ";
    static constexpr std::string_view kError = "Error launching cronfile entry ";
    Launch launch;
    launch.minute = minute;
    std::string_view rest;
    if (prefix.starts_with(kOk)) {
      launch.started = true;
      rest = prefix.substr(kOk.size());
    } else if (prefix.starts_with(kError)) {
      rest = prefix.substr(kError.size());
    } else {
      return;
    }
    for (const char c : rest) {
      if (c < '0' || c > '9') break;
      launch.slot = launch.slot * 10 + (c - '0');
    }
    launches.push_back(launch);
  }
  int minute = 0;
  std::vector<Launch> launches;
};

class SimDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& /*text*/) override {}
  void ShowError(const std::string& /*message*/) override {}
  int ConfirmClose(const std::string& /*text*/) override { return 1; }
};

// The launches of the first `minutes` ticks after a start, as the scheduler
// makes them from `loaded` (every Counter 0 after a load).
std::vector<Launch> SimulateLaunches(const CronTable& loaded, int minutes,
                                     const std::map<std::string, bool>& starts) {
  CronTable table = loaded;
  SimTimer timer;
  SimLauncher launcher(starts);
  SimLog log;
  SimDialogs dialogs;
  CommandBufferType commandBuffer{};
  const std::string noFile;
  CronEngine engine(table, timer, launcher, log, dialogs, commandBuffer, noFile);
  for (int minute = 1; minute <= minutes; ++minute) {
    log.minute = minute;
    engine.TimerMainTimer();
  }
  return log.launches;
}

// ---------------------------------------------------------------------------
// The report.

std::string When(std::int32_t interval) {
  if (interval == 0) return "never";
  if (interval == 1) return "every minute";
  if (interval < 0) return "never (interval " + std::to_string(interval) + ")";
  return "every " + std::to_string(interval) + " minutes";
}

std::string FaultText(CronTokenFault fault, std::string_view token) {
  switch (fault) {
    case CronTokenFault::kOutOfRange:
      return "is out of the 32-bit range";
    case CronTokenFault::kGluedToCommand:
      return "is a number glued to its command";
    case CronTokenFault::kCommentMark:
      return std::string(token == ";" || token == "#" || token == "//" ? "is" : "starts with") +
             " a comment mark, and the cron file has no comments";
    case CronTokenFault::kNotANumber:
      break;
  }
  return "is not a number";
}

// The length of the number at the start of a glued token.
std::size_t GluedNumberLength(std::string_view token) {
  std::size_t pos = 0;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) ++pos;
  const bool hex = pos < token.size() && token[pos] == '$';
  if (hex) ++pos;
  while (pos < token.size() && (hex ? g_ascii_isxdigit(token[pos]) : g_ascii_isdigit(token[pos]))) {
    ++pos;
  }
  return pos;
}

std::vector<std::string> FaultHint(CronTokenFault fault, std::string_view token, bool tokenCut) {
  std::vector<std::string> hint;
  switch (fault) {
    case CronTokenFault::kOutOfRange:
      hint = {"An interval lies from -2147483648 to 2147483647, or $0 to $FFFFFFFF."};
      break;
    case CronTokenFault::kGluedToCommand: {
      const std::size_t length = GluedNumberLength(token);
      hint = {"Put a blank or a tab between the number and the command: " +
              Printable(token.substr(0, length)) + " " + Printable(token.substr(length)) +
              (tokenCut ? "..." : "")};
      break;
    }
    case CronTokenFault::kCommentMark:
      hint = {"Every line that is not empty is an entry: remove the line."};
      break;
    case CronTokenFault::kNotANumber:
      hint = {"An entry begins with its interval, a whole number of minutes such as",
              "5, -1 or $1E, then a blank or a tab and its command."};
      break;
  }
  if (tokenCut)
    hint.push_back("(An interval is at most 32 characters: this is the start of a word.)");
  return hint;
}

class ReportWriter {
 public:
  ReportWriter(const CronTable& table, const Recorder& recorder, RecordingSource& recorded,
               const std::string& name, const CronCheckOptions& options)
      : table_(table),
        recorder_(recorder),
        recorded_(recorded),
        name_(name),
        options_(options),
        width_(LineWidth(options.columns)) {
    lookups_.findProgram = options.findProgram ? options.findProgram : [](const std::string& p) {
      gchar* path = g_find_program_in_path(p.c_str());
      const bool found = path != nullptr;
      g_free(path);
      return found;
    };
    lookups_.findEditor =
        options.findEditor ? options.findEditor : [] { return FindEditorProgram().has_value(); };
  }

  CronCheckReport Write() {
    const bool loaded = !recorder_.failure.has_value();
    if (loaded) {
      WriteLoaded();
    } else {
      WriteFailed();
    }
    WriteLineEnds();
    if (options_.minutes > 0) WriteMinutes(loaded);
    return {loaded ? kCheckLoads : kCheckFails, out_};
  }

 private:
  void Line(std::string_view text = {}) { out_.append(text).append("\n"); }
  // A sentence that may take more than one line.
  void Para(std::string_view text, std::string_view first = {}, std::string_view next = kIndent) {
    out_.append(Wrap(text, first, next, width_));
  }

  void WriteLoaded() {
    const std::size_t count = recorder_.entries.size();
    if (count == 0) {
      Para(name_ + " loads: no entries, so nothing is launched.");
    } else {
      Para(name_ + " loads: " + Plural(count, "entry", "entries") + ".");
      Line();
      for (const EntryNote& entry : recorder_.entries) WriteSlot(entry);
    }
    if (recorder_.ctrlZ) WriteCtrlZ(*recorder_.ctrlZ);
    if (recorder_.limit) WriteIgnored(*recorder_.limit);
  }

  void WriteFailed() {
    const FailureNote& failure = *recorder_.failure;
    Para(name_ + " does not load.");
    const std::string where =
        "Line " + std::to_string(failure.at.line) + ", column " + std::to_string(failure.at.column);
    if (failure.kind == CronReadFailure::Kind::kReadError) {
      Para(where + ": the file cannot be read: " + std::strerror(failure.error) + ".");
    } else {
      const CronTokenFault fault = ClassifyIntervalToken(failure.token);
      Para(where + ": \"" + Printable(failure.token) + "\" " + FaultText(fault, failure.token) +
           ".");
      WriteTokenLine(failure);
      for (const std::string& hint : FaultHint(fault, failure.token, failure.tokenCut)) {
        Para(hint, kIndent, kIndent);
      }
    }
    Line();
    if (recorder_.entries.empty() && !PartlyRead()) {
      Para("The failed load keeps no slots.");
      return;
    }
    Para("Slots the failed load keeps (Restart cron would run them):");
    for (const EntryNote& entry : recorder_.entries) WriteSlot(entry);
    if (PartlyRead()) WritePartlyRead();
  }

  // The failing line with the token underlined.
  void WriteTokenLine(const FailureNote& failure) {
    const std::string_view bytes = recorded_.bytes;
    const std::string_view line = LineAt(bytes, failure.at);
    const std::size_t before = static_cast<std::size_t>(failure.at.column - 1);
    // Only characters 0 to 32 come before the token on its line.
    const std::string shown = std::string(before, ' ') +
                              Printable(line.substr(before, failure.token.size())) +
                              Printable(line.substr(before + failure.token.size()));
    const std::size_t room = width_ == 0 ? 0 : width_ - kIndent.size();
    Line(std::string(kIndent) + Fit(shown, room));
    const std::string carets =
        std::string(before, ' ') + std::string(Columns(Printable(failure.token)), '^');
    Line(std::string(kIndent) + std::string(room == 0 ? carets : TakeColumns(carets, room)));
  }

  // A read error leaves in the failing slot what had been read of it.
  bool PartlyRead() const {
    if (recorder_.failure->kind != CronReadFailure::Kind::kReadError) return false;
    if (recorder_.failure->slot > MaxCronEntries) return false;
    const CronEntry& entry = table_[static_cast<std::size_t>(recorder_.failure->slot - 1)];
    return entry.Interval != 0 || entry.Command.Length() != 0;
  }

  void WritePartlyRead() {
    const int slot = recorder_.failure->slot;
    const CronEntry& entry = table_[static_cast<std::size_t>(slot - 1)];
    Para("Slot " + std::to_string(slot) + ", partly read: " + When(entry.Interval));
    WriteCommand(entry);
  }

  void WriteSlot(const EntryNote& note) {
    const CronEntry& entry = table_[static_cast<std::size_t>(note.slot - 1)];
    std::string head = "Slot " + std::to_string(note.slot) + ", line " +
                       std::to_string(note.at.line) + ": " + When(entry.Interval);
    if (note.token != std::to_string(entry.Interval)) {
      head += " (written " + Printable(note.token) + ")";
    }
    Para(head);
    WriteCommand(entry);
    if (entry.Interval == 0) Mark("never launched: the interval is 0");
    if (note.value < 0) Mark("every minute, as the interval is negative");
    if (note.tokenCut) Mark("the interval is a word's first 32 characters; the rest is command");
    if (note.commandCut)
      Mark("the command is cut at 255 characters; the rest of the line is skipped");
    const CommandAnalysis& analysis = Analysis(entry);
    if (!analysis.problem.empty()) Mark(analysis.problem);
  }

  void WriteCommand(const CronEntry& entry) {
    const CommandAnalysis& analysis = Analysis(entry);
    if (analysis.words.empty()) {
      Line(std::string(kIndent) + "(no words)");
      return;
    }
    std::vector<std::string> items;
    for (const std::string& word : analysis.words) items.push_back("[" + Printable(word) + "]");
    AppendWrapped(out_, items, kIndent, width_);
    if (analysis.editor) {
      Para("(the text editor, with the rest as one file name)", kIndent);
    }
  }

  void Mark(const std::string& text) { Para(text, "    ! ", "      "); }

  const CommandAnalysis& Analysis(const CronEntry& entry) {
    const std::string command(entry.Command.View());
    auto found = analyses_.find(command);
    if (found == analyses_.end()) {
      found = analyses_.emplace(command, AnalyseCommand(command, lookups_, width_)).first;
    }
    return found->second;
  }

  // The lines of a part of the file that the reader does not read.
  void WriteLines(const std::vector<FileLine>& lines) {
    const std::size_t shown = std::min(lines.size(), kMaxListedLines);
    for (std::size_t i = 0; i < shown; ++i) {
      Line(Fit(std::string(kIndent) + "line " + std::to_string(lines[i].number) + ": " +
                   Printable(lines[i].text),
               width_));
    }
    if (shown < lines.size()) {
      Para("... and " + Plural(lines.size() - shown, "more line", "more lines"), kIndent);
    }
    if (recorded_.truncated) Line(std::string(kIndent) + "... and more, not examined");
  }

  void WriteCtrlZ(const CronFilePosition& at) {
    WriteUnread(at.offset + 1, at.line,
                "Not read, as a Ctrl-Z (character 26) at line " + std::to_string(at.line) +
                    ", column " + std::to_string(at.column) + " ends the file:");
  }

  void WriteIgnored(const CronFilePosition& at) {
    WriteUnread(
        at.offset, at.line,
        "Not read, as the table is full after " + std::to_string(MaxCronEntries) + " entries:");
  }

  // The part of the file from `offset` on, which begins in line `line`, when
  // it holds any text: nothing but line ends there changes nothing.
  void WriteUnread(std::size_t offset, int line, const std::string& heading) {
    recorded_.ReadRest();
    std::vector<int> loneCrLines;
    const std::vector<FileLine> lines = TextLines(recorded_.bytes, offset, line, loneCrLines);
    if (lines.empty()) return;
    restLoneCrLines_.insert(restLoneCrLines_.end(), loneCrLines.begin(), loneCrLines.end());
    Line();
    Para(heading);
    WriteLines(lines);
  }

  void WriteLineEnds() {
    std::vector<int> lines = recorder_.loneCrLines;
    lines.insert(lines.end(), restLoneCrLines_.begin(), restLoneCrLines_.end());
    if (lines.empty()) return;
    Line();
    Para(std::string(lines.size() == 1 ? "Line " : "Lines ") + NumberList(lines) +
         (lines.size() == 1 ? " ends" : " end") +
         " in a lone CR (a carriage return, no line feed).");
    Para("The reader ends a line there, and so do the line numbers here;", kIndent);
    Para("an editor may show no line break.", kIndent);
  }

  void WriteMinutes(bool loaded) {
    std::map<std::string, bool> starts;
    for (const CronEntry& entry : table_) {
      const std::string command(entry.Command.View().substr(0, entry.Command.View().find('\0')));
      if (entry.Interval > 0) starts[command] = Analysis(entry).problem.empty();
    }
    Line();
    const std::string span =
        Plural(static_cast<std::size_t>(options_.minutes), "minute", "minutes");
    if (loaded) {
      Para("Launches in the first " + span + " after a start:");
    } else {
      Para("Launches in the first " + span + " after Restart cron:");
    }
    const std::vector<Launch> launches = SimulateLaunches(table_, options_.minutes, starts);
    if (launches.empty()) {
      Line(std::string(kIndent) + "none");
      return;
    }
    for (const Launch& launch : launches) {
      const CronEntry& entry = table_[static_cast<std::size_t>(launch.slot - 1)];
      std::string command = Printable(entry.Command.View());
      command.erase(command.find_last_not_of(' ') + 1);  // trailing blanks do not show
      const std::string head = std::string(kIndent) + "minute " + std::to_string(launch.minute) +
                               ", slot " + std::to_string(launch.slot) +
                               (launch.started ? "" : " (fails)") + ": ";
      Line(head + Fit(command.empty() ? "(empty)" : command,
                      width_ == 0 ? 0 : std::max(width_, head.size() + 4) - head.size()));
    }
  }

  const CronTable& table_;
  const Recorder& recorder_;
  RecordingSource& recorded_;
  const std::string& name_;
  const CronCheckOptions& options_;
  const std::size_t width_;  // the longest line; 0: no limit
  Lookups lookups_;
  std::map<std::string, CommandAnalysis> analyses_;
  std::vector<int> restLoneCrLines_;
  std::string out_;
};

const char* FileTypeName(unsigned fileType) {
  switch (fileType) {
    case S_IFDIR:
      return "a directory";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "not a regular file";
  }
}

std::string OwnerName(unsigned uid) {
  const passwd* entry = ::getpwuid(static_cast<uid_t>(uid));
  const std::string number = std::to_string(uid);
  if (entry == nullptr || entry->pw_name == nullptr) return "uid " + number;
  return std::string(entry->pw_name) + " (uid " + number + ")";
}

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string Quoted(const std::string& path) {
  gchar* quoted = g_shell_quote(path.c_str());
  std::string result(quoted);
  g_free(quoted);
  return result;
}

// Why the file cannot be checked.
CronCheckReport CannotOpen(const std::string& fileName, const CronFileOpening& opening,
                           std::size_t columns) {
  const std::string refused = "tavolin-check: " + fileName + " is not loaded: ";
  std::string text;
  switch (opening.refusal) {
    case CronFileRefusal::kNone:
      text = "tavolin-check: cannot open " + fileName + ": " + std::strerror(opening.error) + ".";
      break;
    case CronFileRefusal::kNotRegularFile:
      text = refused + "it is " + FileTypeName(opening.fileType) + ", not a regular file.";
      break;
    case CronFileRefusal::kForeignOwner:
      text = refused + "it belongs to " + OwnerName(opening.owner) +
             ", neither you nor root, and every line of it would run as you.";
      break;
    case CronFileRefusal::kWorldWritable:
      text = refused + "anyone may change it (mode " + Octal(opening.mode) +
             "), and every line of it would run as you. To load it: chmod o-w " + Quoted(fileName);
      break;
  }
  return {kCheckCannotOpen, Wrap(text, {}, kIndent, LineWidth(columns))};
}

bool ParseMinutes(std::string_view text, int& minutes) {
  if (text.empty() || text.size() > 7) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxCheckMinutes) return false;
  minutes = value;
  return true;
}

}  // namespace

CronCheckReport CheckCronSource(ByteSource& source, const std::string& name,
                                const CronCheckOptions& options) {
  RecordingSource recorded(source);
  Recorder recorder;
  CronTable table;
  ClearCronTable(table);
  LoadCronTable(recorded, table, &recorder);
  if (recorder.failure && recorder.failure->kind == CronReadFailure::Kind::kBadInterval) {
    recorded.ReadRest();  // the rest of the failing line
  }
  return ReportWriter(table, recorder, recorded, name, options).Write();
}

CronCheckReport CheckCronFile(const std::string& fileName, const CronCheckOptions& options) {
  const CronFileOpening opening = OpenCronFile(fileName);
  if (opening.fd < 0) return CannotOpen(fileName, opening, options.errorColumns);
  FdSource source(opening.fd);
  CronCheckReport report = CheckCronSource(source, fileName, options);
  ::close(opening.fd);
  return report;
}

CronTokenFault ClassifyIntervalToken(std::string_view token) {
  if (token.starts_with(';') || token.starts_with('#') || token.starts_with("//")) {
    return CronTokenFault::kCommentMark;
  }
  std::size_t pos = 0;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) ++pos;
  const bool hex = pos < token.size() && token[pos] == '$';
  if (hex) ++pos;
  const std::size_t digits = pos;
  pos = GluedNumberLength(token);
  if (pos == digits) return CronTokenFault::kNotANumber;        // no digit at all
  if (pos == token.size()) return CronTokenFault::kOutOfRange;  // digits only, yet refused
  if (!g_ascii_isalpha(token[pos])) return CronTokenFault::kNotANumber;
  // 0x10 is hexadecimal as C writes it, not a command.
  if (!hex && pos == digits + 1 && token[digits] == '0' &&
      (token[pos] == 'x' || token[pos] == 'X')) {
    return CronTokenFault::kNotANumber;
  }
  return CronTokenFault::kGluedToCommand;
}

std::string DefaultCronFileName(const std::string& executablePath) {
  const std::size_t slash = executablePath.rfind('/');
  if (slash != std::string::npos) {
    const std::string dir = executablePath.substr(0, slash + 1);
    struct stat status {};
    const std::string program = dir + "tavolin";
    if (::stat(program.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(program.c_str(), X_OK) == 0) {
      return dir + "cronfile.tab";
    }
  }
  return "cronfile.tab";
}

CronCheckCommandLine ParseCronCheckArguments(const std::vector<std::string>& arguments) {
  CronCheckCommandLine line;
  bool options = true;
  for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      line.help = true;
    } else if (options && (argument == "--minutes" || argument.starts_with("--minutes="))) {
      std::string value;
      if (argument == "--minutes") {
        if (i + 1 == arguments.size()) {
          line.error = "--minutes needs a number";
          break;
        }
        value = arguments[++i];
      } else {
        value = argument.substr(std::strlen("--minutes="));
      }
      if (!ParseMinutes(value, line.minutes)) {
        line.error = "--minutes takes a whole number from 1 to " +
                     std::to_string(kMaxCheckMinutes) + ", not '" + value + "'";
      }
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      line.error = "unknown option '" + argument + "'";
    } else if (line.file) {
      line.error = "one file at a time, not '" + *line.file + "' and '" + argument + "'";
    } else {
      line.file = argument;
    }
  }
  return line;
}

std::string CronCheckHelp() {
  return R"(Usage: tavolin-check [--minutes N] [FILE]

Tells what is wrong with a Tavolin cron file and what it will launch when.
FILE is read with Tavolin's own reader, so the two always agree. Without FILE
it reads cronfile.tab beside the tavolin program it is installed with, else
cronfile.tab in the current folder.

A file that loads: every slot with the line it came from, its interval and
its command split into words as the launcher splits them, marked with "!"
where it never launches (interval 0), launches every minute (a negative
interval), names a program not found on PATH, or was cut at 255 characters.
Then what is not read: the lines after the 20th entry, the text after a
Ctrl-Z, and where a lone CR ends a line.

A file that does not load: the line and column of the interval that does not
convert, the interval as written and why (not a number, out of the 32-bit
range, a number glued to its command, a comment mark, which the cron file
does not have), then the slots that the failed load keeps.

Options:
  --minutes N  also list the launches of the first N minutes after a start
               (N from 1 to 1000000), minute by minute and in slot order,
               as the scheduler makes them; minutes without one are left out
  --help       show this help

Programs are looked up on the PATH of tavolin-check, which may differ from the
PATH of the desktop session that starts Tavolin.

Exit status:
  0  the file loads
  1  the file does not load
  2  the file cannot be opened, or is refused: not a regular file, owned by
     someone else than you or root, or writable by others
  3  the command line is wrong
)";
}

}  // namespace tavolin
