/*
 * Shows a text in a QMessageBox and holds the caller until the user has answered. Each box goes
 * the same way: BoxParent gives its parent as it is built, KeepCentred takes charge of its
 * position, then exec runs it. SystemDialogs hands out one shared instance.
 */
#include "ui/qt/qtdialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "core/platform/exepath.h"
#include "ui/qt/placement.h"

namespace tavolin {

namespace {

QString FromLatin1(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QWidget* BoxParentFor(const QWidget* owner) {
  // A window manager hides the transients of a minimised window with it: a
  // box raised by a tick while the window is minimised stands on its own, so
  // that it is seen.
  if (owner == nullptr || !owner->isVisible() || owner->isMinimized()) return nullptr;
  // An owner nested inside another widget works too: the box gets the top-level window around it.
  return owner->window();
}

QWidget* QtDialogs::BoxParent() const { return BoxParentFor(owner_); }

void QtDialogs::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption_), FromLatin1(text),
                  QMessageBox::NoButton, BoxParent());
  QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  KeepCentred(&box);
  box.exec();
}

// Adds the full stop itself, so a message comes without one: "Disk full" is shown as "Disk full."
void QtDialogs::ShowError(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavolin"), FromLatin1(message + "."),
                  QMessageBox::Ok, BoxParent());
  KeepCentred(&box);
  box.exec();
}

int QtDialogs::ConfirmClose(const std::string& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), FromLatin1(text),
                  QMessageBox::NoButton, BoxParent());
  QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);
  KeepCentred(&box);
  box.exec();
  // Escape and closing the box count as Cancel, so 1 means that OK was chosen and anything else
  // gives 2.
  return box.clickedButton() == ok ? 1 : 2;
}

QtDialogs& SystemDialogs() {
  static QtDialogs dialogs(ExecutableBaseName());
  return dialogs;
}

}  // namespace tavolin
