#pragma once
// The program's modal boxes. The cron file reader and the log reach them
// through this interface so that unit tests can stand in for them; the main
// window uses the real ones.

#include <string>

namespace tavolin {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The plain message box: no icon, caption "tavolin", one button "&OK".
  // Returns when the user has closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // The error box: critical icon, caption "Tavolin", text `message` + ".".
  virtual void ShowError(const std::string& message) = 0;
  // The close confirmation: caption "Information", information icon,
  // "&OK" (default, result 1) and "&Cancel" (Esc and close, result 2).
  virtual int ConfirmClose(const std::string& text) = 0;
};

// QMessageBox for each of them, modal and centred on the primary screen by
// its outer frame.
class QtDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& message) override;
  int ConfirmClose(const std::string& text) override;
};

// The one real instance, used by the handler guard and the main window.
Dialogs& SystemDialogs();

}  // namespace tavolin
