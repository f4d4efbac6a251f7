#pragma once
// The one QApplication of the unit test binary, made on first use. Tests that
// need widgets call TestApplication() first; none creates an application of
// its own, so the kinds never clash. It runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise, and it lives until the process ends.

#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>

namespace tavolin::testing {

inline QApplication& TestApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    auto* app = qobject_cast<QApplication*>(existing);
    if (app == nullptr) qFatal("a test made a QCoreApplication; widgets need TestApplication()");
    return *app;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tavolin_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: widgets of a failed test may outlive any static object.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace tavolin::testing
