// tavolin-check: the report on a cron file, made with the program's own
// opening of the file, its reader and its scheduler step.

#include "check/croncheck.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/checkreading.h"
#include "check/checkreport.h"
#include "check/checktext.h"
#include "core/cron/cronfile.h"

namespace tavolin {

namespace check {
namespace {

// Turns a cron file into report text and an exit status. CheckCronFile opens the file through
// OpenCronFile; a negative descriptor leads to CannotOpen, which words the reason, while an open
// one is read through CheckCronSource. There LoadCronTable fills the table as the recorder and the
// recording source keep what happened on the way, and WriteReport makes the text from all three.
std::string OwnerName(unsigned uid) {
  const passwd* entry = ::getpwuid(static_cast<uid_t>(uid));
  const std::string number = std::to_string(uid);
  // A uid without an account, as on files from another system, is shown by number alone: "uid
  // 1234".
  if (entry == nullptr || entry->pw_name == nullptr) return "uid " + number;
  return std::string(entry->pw_name) + " (uid " + number + ")";
}

// At least four octal digits, zero-padded: a mode of 438 gives "0666".
std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// Quotes the path so that the chmod command in the message stays one argument even with blanks or
// quotes in the name. GLib allocates the quoted text, so it is copied before g_free releases it.
std::string Quoted(const std::string& path) {
  gchar* quoted = g_shell_quote(path.c_str());
  std::string result(quoted);
  g_free(quoted);
  return result;
}

// Why the file cannot be checked.
CronCheckReport CannotOpen(const std::string& fileName, const CronFileOpening& opening,
                           const CronCheckOptions& options) {
  const std::string refused = "tavolin-check: " + fileName + " is not loaded: ";
  std::string text;
  switch (opening.refusal) {
    case CronFileRefusal::kNone:
      // No rule refused the file here: the system call failed, and opening.error holds its errno.
      text = "tavolin-check: cannot open " + fileName + ": " + std::strerror(opening.error) + ".";
      if (opening.error == ENOENT && options.madeAtStart) {
        text += " Tavolin makes an empty one when it starts.";
      }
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
    case CronFileRefusal::kUnsafeFolder:
      text = refused + opening.folderProblem +
             ", and whoever may change the folder may change the file, and every line of it "
             "would run as you.";
      break;
  }
  // Folded to the width of standard error, since main writes a report of this status there.
  return {kCheckCannotOpen, Wrap(text, {}, kIndent, LineWidth(options.errorColumns))};
}

}  // namespace
}  // namespace check

CronCheckReport CheckCronSource(ByteSource& source, const std::string& name,
                                const CronCheckOptions& options) {
  check::RecordingSource recorded(source);
  check::Recorder recorder;
  CronTable table;
  ClearCronTable(table);
  LoadCronTable(recorded, table, &recorder);
  // After a bad interval the remainder of that line is still unread, so it is read here for
  // WriteReport to have the line whole.
  if (recorder.failure && recorder.failure->kind == CronReadFailure::Kind::kBadInterval) {
    recorded.ReadRest();  // the rest of the failing line
  }
  return check::WriteReport(table, recorder, recorded, name, options);
}

CronCheckReport CheckCronFile(const std::string& fileName, const CronCheckOptions& options) {
  const CronFileOpening opening = OpenCronFile(fileName, options.privateFolder);
  if (opening.fd < 0) return check::CannotOpen(fileName, opening, options);
  FdSource source(opening.fd);
  // The descriptor must stay open during this call, which reads from it; it is closed once the
  // report is built.
  CronCheckReport report = CheckCronSource(source, fileName, options);
  ::close(opening.fd);
  return report;
}

}  // namespace tavolin
