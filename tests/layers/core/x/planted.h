// Planted: what tests/layers' check must find in the core (14 lines) and
// what it must let pass. Never compiled.
#include <QWidget>
#include <QtCore/qglobal.h>
#include "qtdialogs.h"
#include "moc_planted.cpp"
#include "planted.moc"
#include <xcb/xcb.h>
#  include <wayland-client.h>
#include <X11/Xlib.h>
#include "ui/qt/placement.h"
#include "check/croncheck.h"
class Planted {
  Q_OBJECT
 signals:
 public slots:
  void f() {
    emit changed();
  }
};
// Allowed:
#include <queue>
#include <sys/socket.h>
#include "core/cron/crontable.h"
// #include <QWidget> in a comment, and Q_OBJECT named in one
