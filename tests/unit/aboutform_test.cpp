// The About box's stored form: its controls, their geometry and captions,
// how it closes, and what its showings leave behind. No dialog is executed:
// the form is built, filled and, where its closing or its memory is checked,
// shown without a modal loop.

#include <gtest/gtest.h>
#include <malloc.h>

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/platform/sysinfo.h"
#include "qtapp.h"
#include "ui/about/about.h"
#include "ui/about/aboutdlg.h"
#include "ui/about/programicon.h"

namespace tavolin {
namespace {

// ---------------------------------------------------------------------------
// The form

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApplication(); }
};

struct ControlRow {
  const char* name;
  const char* parent;
  int left, top, width, height;
  const char* caption;
  bool bold;
  bool autoSize;
  bool wordWrap;
};

// The stored form, in its stored order (Panel1 and its children apart).
const std::vector<ControlRow>& FormLabels() {
  static const std::vector<ControlRow> labels = {
      {"Label1", "AboutBox", 12, 152, 102, 13, "Windows Version:", true, true, true},
      {"Label2", "AboutBox", 12, 168, 77, 13, "DOS Version:", true, true, true},
      {"WinVersion", "AboutBox", 128, 152, 161, 13, "", false, false, true},
      {"DosVersion", "AboutBox", 128, 168, 161, 13, "", false, false, true},
      {"Label3", "AboutBox", 12, 184, 75, 13, "Coprocessor:", true, true, true},
      {"Coprocessor", "AboutBox", 128, 184, 162, 13, "", false, false, true},
      {"Label4", "AboutBox", 12, 200, 30, 13, "CPU:", true, true, true},
      {"CPU", "AboutBox", 128, 200, 162, 13, "", false, false, true},
      {"Label5", "AboutBox", 12, 224, 77, 13, "Free Memory:", true, true, true},
      {"FreeMemory", "AboutBox", 128, 224, 162, 13, "", false, false, true},
      {"Label6", "AboutBox", 12, 240, 94, 13, "Free Resources:", true, true, true},
      {"FreeResources", "AboutBox", 128, 240, 163, 13, "", false, false, true},
      {"Label8", "AboutBox", 12, 112, 31, 13, "User:", true, true, true},
      {"UserName", "AboutBox", 128, 112, 163, 13, "", false, false, true},
      {"Label10", "AboutBox", 12, 128, 56, 13, "Company:", true, true, true},
      {"CompanyName", "AboutBox", 128, 128, 164, 13, "", false, false, true},
      {"Label9", "AboutBox", 12, 256, 105, 13, "Free Disk Space:", true, true, true},
      {"FreeDisk", "AboutBox", 128, 256, 163, 13, "", false, false, true},
      {"ProductName", "Panel1", 56, 8, 189, 13, "Product Name", true, false, false},
      {"Version", "Panel1", 56, 28, 217, 13, "Version", false, false, false},
      {"Copyright", "Panel1", 8, 52, 265, 13, "Copyright", false, false, false},
      {"Comments", "Panel1", 8, 72, 265, 13, "Comments", false, false, true},
  };
  return labels;
}

std::vector<QString> WidgetChildNames(const QWidget* parent) {
  std::vector<QString> names;
  for (const QObject* child : parent->children()) {
    if (child->isWidgetType()) names.push_back(child->objectName());
  }
  return names;
}

TEST_F(AboutBoxTest, IsAFixedDialogCentredOnTheScreen) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), "About");
  EXPECT_EQ(box.size(), QSize(298, 313));
  EXPECT_EQ(box.minimumSize(), QSize(298, 313));
  EXPECT_EQ(box.maximumSize(), QSize(298, 313));
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.ModalResult(), kMrNone);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(box.pos(), QPoint(screen.x() + (screen.width() - 298) / 2,
                              screen.y() + (screen.height() - 313) / 2));
}

TEST_F(AboutBoxTest, HoldsEveryLabelOfTheStoredForm) {
  TAboutBox box;
  for (const ControlRow& row : FormLabels()) {
    SCOPED_TRACE(row.name);
    auto* label = box.findChild<QLabel*>(row.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget()->objectName(), row.parent);
    EXPECT_EQ(label->text(), row.caption);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->font().family(), "MS Sans Serif");
    EXPECT_EQ(label->font().pixelSize(), 11);
    EXPECT_EQ(label->font().bold(), row.bold);
    EXPECT_EQ(label->wordWrap(), row.wordWrap);
    // Text starts at the top: a wrapped text shows its first line.
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(label->pos(), QPoint(row.left, row.top));
    if (row.autoSize) {
      // The whole heading on one line, whatever face stands in for the font,
      // and clear of the values' column.
      const QFontMetrics metrics(label->font());
      EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()));
      EXPECT_GE(label->height(), metrics.height());
      EXPECT_LE(label->geometry().right(), 127);
    } else {
      EXPECT_EQ(label->size(), QSize(row.width, row.height));
    }
  }
}

TEST_F(AboutBoxTest, StoresTheControlsInTheirOrder) {
  TAboutBox box;
  EXPECT_EQ(WidgetChildNames(&box),
            (std::vector<QString>{"Label1", "Label2",      "WinVersion", "DosVersion",
                                  "Label3", "Coprocessor", "Label4",     "CPU",
                                  "Label5", "FreeMemory",  "Label6",     "FreeResources",
                                  "Label8", "UserName",    "Label10",    "CompanyName",
                                  "Label9", "FreeDisk",    "Panel1",     "Button1"}));
  // IFoto last: it lies over the product texts.
  EXPECT_EQ(WidgetChildNames(box.Panel1),
            (std::vector<QString>{"ProgramIcon", "ProductName", "Version", "Copyright", "Comments",
                                  "IFoto"}));
}

TEST_F(AboutBoxTest, HasTheProductBlockAndTheOkButton) {
  TAboutBox box;
  EXPECT_EQ(box.Panel1->geometry(), QRect(8, 8, 281, 93));
  EXPECT_EQ(box.Panel1->frameShape(), QFrame::Box);
  EXPECT_EQ(box.Panel1->frameShadow(), QFrame::Sunken);  // lowered outside, raised inside
  EXPECT_EQ(box.Panel1->lineWidth(), 1);

  EXPECT_EQ(box.ProgramIcon->geometry(), QRect(8, 8, 32, 32));
  EXPECT_TRUE(box.ProgramIcon->hasScaledContents());
  EXPECT_EQ(box.IFoto->geometry(), QRect(216, 8, 60, 75));
  EXPECT_TRUE(box.IFoto->hasScaledContents());
  EXPECT_EQ(box.IFoto->pixmap().size(), QSize(60, 75));

  EXPECT_EQ(box.Button1->geometry(), QRect(118, 280, 62, 26));
  EXPECT_EQ(box.Button1->text(), "OK");
  EXPECT_TRUE(box.Button1->isDefault());
  EXPECT_EQ(box.Button1->font().family(), "System");
  EXPECT_EQ(box.Button1->font().pixelSize(), 13);
  EXPECT_TRUE(box.Button1->font().bold());
}

TEST_F(AboutBoxTest, PictureCoversTheProductTextsThatReachIntoIt) {
  TAboutBox box;
  const QString wide(60, QChar('W'));
  for (QLabel* label : {box.ProductName, box.Version, box.Copyright, box.Comments}) {
    label->setText(wide);
  }
  const QImage panel = box.Panel1->grab().toImage();
  const QImage picture = box.IFoto->grab().toImage();
  const QRect area = box.IFoto->geometry();
  EXPECT_EQ(panel.copy(area).convertToFormat(QImage::Format_RGB32),
            picture.convertToFormat(QImage::Format_RGB32));
}

// Shown without a modal loop: what ends a modal showing also ends this one.
TEST_F(AboutBoxTest, EndsWithModalResultTwoHoweverItIsClosed) {
  const std::vector<std::pair<const char*, std::function<void(TAboutBox&)>>> closers = {
      {"OK clicked", [](TAboutBox& box) { box.Button1->click(); }},
      {"Enter",
       [](TAboutBox& box) {
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(&box, &enter);
       }},
      {"close command", [](TAboutBox& box) { box.close(); }},
  };
  for (const auto& [what, closeIt] : closers) {
    TAboutBox box;
    box.show();
    ASSERT_TRUE(box.isVisible()) << what;
    closeIt(box);
    EXPECT_FALSE(box.isVisible()) << what;
    EXPECT_EQ(box.ModalResult(), kMrCancel) << what;
  }
}

TEST_F(AboutBoxTest, EscapeLeavesItOpen) {
  TAboutBox box;
  box.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&box, &escape);
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(box.ModalResult(), kMrNone);
  box.close();
}

TEST_F(AboutBoxTest, IsFilledWithTheTextsAndTheIcon) {
  SystemInfo info;
  info.windowsVersion = VersionNumber{6, 1};
  info.winFlags = 0x0400;  // no processor class
  info.freeDiskBytes = 123000000;
  info.userName = "Jos\xc3\xa9 P\xc3\xa9rez";                                             // UTF-8
  const AboutProduct product{"Tavolin", "1.0", "Copyright \xa9 2026 us", "Write to us"};  // Latin-1

  TAboutBox box;
  FillAboutBox(box, FormatAboutTexts(product, info), ProgramIcon());
  EXPECT_EQ(box.windowTitle(), "About Tavolin");
  EXPECT_EQ(box.ProductName->text(), "Tavolin");
  EXPECT_EQ(box.Version->text(), "1.0");
  EXPECT_EQ(box.Copyright->text(), QString::fromUtf8("Copyright \xc2\xa9 2026 us"));
  EXPECT_EQ(box.Comments->text(), "Write to us");
  EXPECT_EQ(box.WinVersion->text(), "6.1");
  EXPECT_EQ(box.DosVersion->text(), "");
  EXPECT_EQ(box.Coprocessor->text(), "Present");
  EXPECT_EQ(box.CPU->text(), "");
  EXPECT_EQ(box.FreeMemory->text(), "");
  EXPECT_EQ(box.FreeDisk->text(), "123 MB");
  EXPECT_EQ(box.UserName->text(), QString::fromUtf8("Jos\xc3\xa9 P\xc3\xa9rez"));
  EXPECT_EQ(box.CompanyName->text(), "");
  EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());

  // Without an application icon the stored picture goes all the same.
  FillAboutBox(box, FormatAboutTexts(product, info), QIcon());
  EXPECT_TRUE(box.ProgramIcon->pixmap().isNull());
}

// ---------------------------------------------------------------------------
// Memory

// The bytes the process holds from the heap now, mapped blocks included.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Shown as the About command shows the form, but without its modal loop:
// made, filled, shown and painted, closed, and released once the events of
// the showing are handled.
void ShowAboutBoxes(int count) {
  SystemInfo info;
  info.windowsVersion = VersionNumber{6, 1};
  const AboutTexts texts = FormatAboutTexts({"Tavolin", "1.0", "Copyright", "Comments"}, info);
  const QIcon icon = ProgramIcon();
  for (int i = 0; i < count; ++i) {
    auto* box = new TAboutBox;
    FillAboutBox(*box, texts, icon);
    box->show();
    box->grab();
    box->close();
    QCoreApplication::processEvents();
    box->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The style keeps pictures of what it draws by palette; a form that drew
// with a new palette each time would add pictures at every showing, up to
// the style's cache limit of 10 MB. Measured in bytes, not in time.
TEST_F(AboutBoxTest, ShowingsLeaveNoMemoryBehind) {
  // Qt's own style where the desktop has none, and the one that caches; the
  // tests after this one get back the style they would have had.
  struct RestoreStyle {
    QString name;
    ~RestoreStyle() {
      if (QApplication::style()->name() != name) QApplication::setStyle(name);
    }
  } restore{QApplication::style()->name()};
  if (restore.name != "fusion") QApplication::setStyle(QStringLiteral("Fusion"));
  ASSERT_EQ(QApplication::style()->name(), "fusion");
  ShowAboutBoxes(300);
  const std::size_t after300 = HeapInUse();
  ShowAboutBoxes(600);
  const std::size_t after900 = HeapInUse();
  EXPECT_LT(after900, after300 + 256 * 1024)
      << "after 300 showings " << after300 << " bytes, after 900 " << after900;
}

TEST_F(AboutBoxTest, ProgramIconHasTheWindowSizes) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : {16, 32, 48, 64}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  }
  EXPECT_EQ(icon.pixmap(QSize(32, 32), 1.0).size(), QSize(32, 32));
}

TEST_F(AboutBoxTest, ProgramIconShowsThePngFilesPixelForPixel) {
  const QIcon icon = ProgramIcon();
  for (int size : {16, 22, 24, 32, 48, 64}) {
    const QImage png = QImage(QStringLiteral(TAVOLIN_ICON_DIR "/tavolin-%1.png").arg(size))
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(png.isNull()) << size;
    const QImage shown = icon.pixmap(QSize(size, size), 1.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(shown, png) << size;
  }
}

TEST_F(AboutBoxTest, ProgramIconIsNeverLargerThanAskedFor) {
  const QIcon icon = ProgramIcon();
  struct Case {
    QSize asked;
    QSize given;
  };
  for (const Case& c : {Case{{20, 20}, {20, 20}},    // cut down from 22
                        Case{{40, 32}, {32, 32}},    // the smaller side
                        Case{{128, 128}, {64, 64}},  // the largest, not blown up
                        Case{{0, 0}, {0, 0}}}) {
    EXPECT_EQ(icon.pixmap(c.asked, 1.0).size(), c.given) << c.asked.width();
    EXPECT_EQ(icon.actualSize(c.asked), c.given) << c.asked.width();
  }
}

}  // namespace
}  // namespace tavolin
