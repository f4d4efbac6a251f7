#pragma once
// The program's modal boxes. The cron file reader, the log and the main
// window reach them through this interface so that unit tests can stand in
// for them; the real ones are in qtdialogs.h.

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

}  // namespace tavolin
