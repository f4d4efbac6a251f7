// tavolin-check: the report on a cron file, from the reader's notes.

#include "check/checkreport.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "check/checkcommand.h"
#include "check/checkfault.h"
#include "check/checkpreview.h"
#include "check/checktext.h"

namespace tavolin::check {

namespace {

// At most this many lines are listed of a part of the file that is not read.
constexpr std::size_t kMaxListedLines = 10;

// The failing line shows at most this many columns before its token.
constexpr std::size_t kMaxLead = 64;

// The words for an interval as the table holds it, used for loaded slots and for a partly read
// one.
std::string When(std::int32_t interval) {
  if (interval == 0) return "never";
  if (interval == 1) return "every minute";
  if (interval < 0) return "never (interval " + std::to_string(interval) + ")";
  return "every " + std::to_string(interval) + " minutes";
}

// Builds one report in out_, from top to bottom. The table and the notes are only read, but the
// recorded source may be read further, which is why it is not const. The references are kept, not
// copied, so what they refer to must outlive the writer.
class ReportWriter {
 public:
  ReportWriter(const CronTable& table, const Recorder& recorder, RecordingSource& recorded,
               const std::string& name, const CronCheckOptions& options)
      : table_(table),
        recorder_(recorder),
        recorded_(recorded),
        name_(name),
        options_(options),
        width_(LineWidth(options.columns)),
        lookups_(LookupsOf(options)) {}

  CronCheckReport Write() {
    const bool loaded = !recorder_.failure.has_value();
    if (loaded) {
      WriteLoaded();
    } else {
      WriteFailed();
    }
    // Has to follow the loaded or failed part: showing the unread rest of the file is what fills
    // restLoneCrLines_, and the lone CRs found there belong in this list too.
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

  // The Ctrl-Z and entry limit notes are looked at even when there are no entries, since a Ctrl-Z
  // at the start can hide a whole file.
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

  // Called only when the recorder holds a failure, as it is dereferenced at once. A read error has
  // no faulty token to explain, so only the other kinds get the token line and the hints.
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
    // Entries recorded before the failure stay in the table, and so may part of the failing slot;
    // the short answer is right only when neither is there.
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
    // The offset is that of the token, so this view starts with the token and not with the start
    // of the line; what came before it is rebuilt from the column.
    const std::string_view line = RestOfLine(recorded_.From(failure.at.offset));
    // Only characters 0 to 32 come before the token on its line, shown as
    // blanks; a longer run than kMaxLead (a file of blanks, say) as "..."
    // and the blanks of its end, and its column is told above.
    const std::size_t before = std::min(static_cast<std::size_t>(failure.at.column - 1), kMaxLead);
    // At column 5 the lead is 4 blanks. At column 101 it is cut to 64 columns, "..." and 61
    // blanks; the three characters replaced are there, because a cut lead is exactly kMaxLead
    // long.
    std::string lead(before, ' ');
    if (before < static_cast<std::size_t>(failure.at.column - 1)) lead.replace(0, 3, "...");
    // The token and the rest are made printable separately, so that an escaped byte widens the
    // token here just as it widens the carets below. The min keeps substr within the line when
    // fewer bytes are at hand than the token has.
    const std::string shown = lead + Printable(line.substr(0, failure.token.size())) +
                              Printable(line.substr(std::min(failure.token.size(), line.size())));
    // A limited width is at least 19, as LineWidth raises narrow terminals; 0 has to stay 0, which
    // Fit takes as no limit.
    const std::size_t room = width_ == 0 ? 0 : width_ - kIndent.size();
    Line(std::string(kIndent) + Fit(shown, room));
    const std::string carets =
        std::string(before, ' ') + std::string(Columns(Printable(failure.token)), '^');
    // TakeColumns has no such meaning for 0 and would return nothing, so the unlimited case is
    // handled here. The carets are cut without "...", unlike the line above them.
    Line(std::string(kIndent) + std::string(room == 0 ? carets : TakeColumns(carets, room)));
  }

  // A read error leaves in the failing slot what had been read of it.
  bool PartlyRead() const {
    if (recorder_.failure->kind != CronReadFailure::Kind::kReadError) return false;
    // The failing slot may be one past the last, when the table was already full; this check must
    // come before the table is indexed.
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

  // Takes the interval and the command from the table, which is what the scheduler works with, and
  // the line and spelling from the note. The remarks follow the command, one for each condition
  // that holds.
  void WriteSlot(const EntryNote& note) {
    const CronEntry& entry = table_[static_cast<std::size_t>(note.slot - 1)];
    std::string head = "Slot " + std::to_string(note.slot) + ", line " +
                       std::to_string(note.at.line) + ": " + When(entry.Interval);
    // Shows the user's spelling when it differs from the plain number: a token 05 loaded as 5 adds
    // "(written 05)".
    if (note.token != std::to_string(entry.Interval)) {
      head += " (written " + Printable(note.token) + ")";
    }
    Para(head);
    WriteCommand(entry);
    if (entry.Interval == 0) Mark("never launched: the interval is 0");
    if (note.value < 0) Mark("every minute, as the interval is negative");
    if (note.tokenCut) Mark("the interval is a word's first 32 characters; the rest is command");
    if (note.commandCut) Mark("the command is cut at 255 characters: it is never launched");
    // WriteCommand has already asked for this analysis, so it comes from the map here.
    const CommandAnalysis& analysis = Analysis(entry);
    if (!analysis.problem.empty()) Mark(analysis.problem);
    for (const std::string& told : analysis.notes) Mark(told);
  }

  void WriteCommand(const CronEntry& entry) {
    const CommandAnalysis& analysis = Analysis(entry);
    if (analysis.words.empty()) {
      Line(std::string(kIndent) + "(no words)");
      return;
    }
    std::vector<std::string> items;
    // The brackets show where each word begins and ends, which matters for words that hold blanks
    // or are empty.
    for (const std::string& word : analysis.words) items.push_back("[" + Printable(word) + "]");
    AppendWrapped(out_, items, kIndent, width_);
    if (analysis.editor) {
      Para("(the text editor, with the rest as one file name)", kIndent);
    }
  }

  void Mark(const std::string& text) { Para(text, "    ! ", "      "); }

  // Keeps one analysis for each command text, so slots that share a command, and the preview that
  // asks at every launch, do not repeat the work. The text alone can be the key because lookups_
  // and width_ do not change. References into a std::map stay valid when more entries are added.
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
    // With 14 lines, 10 are listed and this adds "... and 4 more lines".
    if (shown < lines.size()) {
      Para("... and " + Plural(lines.size() - shown, "more line", "more lines"), kIndent);
    }
    if (recorded_.truncated) Line(std::string(kIndent) + "... and more, not examined");
  }

  void WriteCtrlZ(const CronFilePosition& at) {
    // One byte is added to step over the Ctrl-Z itself. The line number stays, as a Ctrl-Z does
    // not end a line.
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
    // Must come before From: reading on appends to the buffer the views point into, and the lines
    // collected here are such views, still in use in WriteLines.
    recorded_.ReadRest();
    std::vector<int> loneCrLines;
    // From has already skipped to the offset, so TextLines starts at 0.
    const std::vector<FileLine> lines = TextLines(recorded_.From(offset), 0, line, loneCrLines);
    if (lines.empty()) return;
    restLoneCrLines_.insert(restLoneCrLines_.end(), loneCrLines.begin(), loneCrLines.end());
    Line();
    Para(heading);
    WriteLines(lines);
  }

  void WriteLineEnds() {
    // The reader's notes come first and the unread part lies after them in the file, so the
    // numbers stay in file order.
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

  // Runs the table as it stands, also after a failed load; the heading then speaks of Restart
  // cron, because that is what would run the kept slots.
  void WriteMinutes(bool loaded) {
    Line();
    const std::string span =
        Plural(static_cast<std::size_t>(options_.minutes), "minute", "minutes");
    if (loaded) {
      Para("Launches in the first " + span + " after a start:");
    } else {
      Para("Launches in the first " + span + " after Restart cron:");
    }
    const std::vector<Launch> launches =
        PreviewLaunches(table_, options_.minutes, [this](const CronEntry& entry) {
          // Decides only whether a launch is marked "(fails)"; a launch that starts nothing is
          // still listed at its minute.
          return !entry.CommandCut && Analysis(entry).problem.empty();
        });
    if (launches.empty()) {
      Line(std::string(kIndent) + "none");
      return;
    }
    for (const Launch& launch : launches) {
      const CronEntry& entry = table_[static_cast<std::size_t>(launch.slot - 1)];
      const std::string command = ShownCommand(entry.Command.View());
      const std::string head = std::string(kIndent) + "minute " + std::to_string(launch.minute) +
                               ", slot " + std::to_string(launch.slot) +
                               (launch.started ? "" : " (fails)") + ": ";
      // The command gets what the head leaves of the line, but never less than 4 columns, so it
      // shows at least one character before "..." and never reaches 0, which Fit takes as no
      // limit. With width 19 and a head of 30, max gives 34 and leaves 4; with width 79 and a head
      // of 22, 57 are left.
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
  const Lookups lookups_;
  std::map<std::string, CommandAnalysis> analyses_;
  // Lone CRs in the part the reader did not read, gathered by WriteUnread for WriteLineEnds.
  std::vector<int> restLoneCrLines_;
  std::string out_;
};

}  // namespace

// The writer lives only for this call, so the references it holds cannot outlast the arguments;
// the report returned has its own copy of the text.
CronCheckReport WriteReport(const CronTable& table, const Recorder& recorder,
                            RecordingSource& recorded, const std::string& name,
                            const CronCheckOptions& options) {
  return ReportWriter(table, recorder, recorded, name, options).Write();
}

}  // namespace tavolin::check
