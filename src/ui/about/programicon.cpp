#include "ui/about/programicon.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstdint>
#include <iterator>

// Q_INIT_RESOURCE declares the registration function of about.qrc, which
// lives in the global namespace, so it must be used outside any namespace.
static void RegisterAboutResources() { Q_INIT_RESOURCE(about); }

namespace tavolin {

namespace {

struct StoredIcon {
  int size;
  const std::uint32_t* pixels;  // size x size, premultiplied ARGB
};

// kIcon16 ... and kStoredIcons, smallest first: window managers ask for
// small sizes; the desktop entry takes the larger ones from the icon theme.
#include "programicon_data.inc"

// The stored size for a request: the smallest that covers it, else the largest.
const StoredIcon& BestFor(const QSize& size) {
  const int wanted = qMax(size.width(), size.height());
  for (const StoredIcon& icon : kStoredIcons) {
    if (icon.size >= wanted) return icon;
  }
  return kStoredIcons[std::size(kStoredIcons) - 1];
}

class ProgramIconEngine final : public QIconEngine {
 public:
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    if (size.isEmpty()) return {};
    const StoredIcon& stored = BestFor(size);
    // The image only points at the stored pixels; the pixmap is the one copy.
    const QImage image(reinterpret_cast<const uchar*>(stored.pixels), stored.size, stored.size,
                       stored.size * 4, QImage::Format_ARGB32_Premultiplied);
    QPixmap pixmap = QPixmap::fromImage(image);
    // As every icon: never larger than asked for, and no bigger made.
    if (stored.size > size.width() || stored.size > size.height()) {
      pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = qMin(qMin(size.width(), size.height()), BestFor(size).size);
    return {side, side};
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const StoredIcon& icon : kStoredIcons) sizes.append(QSize(icon.size, icon.size));
    return sizes;
  }

  QString key() const override { return QStringLiteral("tavolin-program-icon"); }
  QIconEngine* clone() const override { return new ProgramIconEngine; }
  bool isNull() override { return false; }
};

}  // namespace

void InitAboutResources() {
  static const bool registered = (RegisterAboutResources(), true);
  (void)registered;
}

QIcon ProgramIcon() { return QIcon(new ProgramIconEngine); }

}  // namespace tavolin
