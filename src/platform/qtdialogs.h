#pragma once
// The real modal boxes (dialogs.h) in the toolkit.

#include <string>

#include "platform/dialogs.h"

namespace tavolin {

// QMessageBox for each of them, modal and centred on the primary screen by
// its outer frame.
class QtDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& message) override;
  int ConfirmClose(const std::string& text) override;
};

// The one real instance, passed to the main window and its guards.
Dialogs& SystemDialogs();

}  // namespace tavolin
