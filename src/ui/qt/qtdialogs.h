#pragma once
// The real modal boxes (dialogs.h) in the toolkit.

#include <string>
#include <utility>

#include "core/platform/dialogs.h"

namespace tavolin {

// QMessageBox for each of them, modal and centred on the primary screen by
// its outer frame.
class QtDialogs : public Dialogs {
 public:
  // `caption`: the plain message box's caption, the executable's name.
  explicit QtDialogs(std::string caption) : caption_(std::move(caption)) {}
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& message) override;
  int ConfirmClose(const std::string& text) override;

 private:
  const std::string caption_;
};

// The one real instance, passed to the main window and its guards. The
// executable's name for its caption is read at the first call, which the
// program entry makes as it starts: once the package is upgraded under a
// running copy, the system names its executable "tavolin (deleted)".
Dialogs& SystemDialogs();

}  // namespace tavolin
