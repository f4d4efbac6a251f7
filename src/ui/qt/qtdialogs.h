#pragma once
// The real modal boxes (dialogs.h) in the toolkit.

#include <QPointer>
#include <QWidget>
#include <string>
#include <utility>

#include "core/platform/dialogs.h"

namespace tavolin {

// QMessageBox for each of them, modal and centred on the primary screen by
// its outer frame. Once the owner window is on screen, every box is its
// child: transient for it, so that the window manager or compositor keeps
// the box above the window and places it over it. Before that (a start-up
// refusal, a box raised before the window is shown), and while the window
// is minimised, a box has no parent.
class QtDialogs : public Dialogs {
 public:
  // `caption`: the plain message box's caption, the executable's name.
  explicit QtDialogs(std::string caption) : caption_(std::move(caption)) {}
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& message) override;
  int ConfirmClose(const std::string& text) override;

  // The window the boxes belong to; it may go away before the boxes do.
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // The parent of a box shown now: the owner while it is on screen and not
  // minimised, else none.
  QWidget* BoxParent() const;

 private:
  const std::string caption_;
  QPointer<QWidget> owner_;
};

// The window a box shown now belongs to: `owner`'s window while it is on
// screen and not minimised, else none.
QWidget* BoxParentFor(const QWidget* owner);

// The one real instance, passed to the main window and its guards. The
// executable's name for its caption is read at the first call, which the
// program entry makes as it starts: once the package is upgraded under a
// running copy, the system names its executable "tavolin (deleted)".
QtDialogs& SystemDialogs();

}  // namespace tavolin
