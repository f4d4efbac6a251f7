#include "ui/about/about.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>

#include "ui/about/programicon.h"
#include "ui/qt/placement.h"

namespace tavolin {

TAboutBox* AboutBox = nullptr;

namespace {

// "MS Sans Serif", 8 points at 96 pixels per inch, where the system has it;
// else the desktop's sans-serif face at the same pixel size.
QFont LabelFont(bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setBold(bold);
  return font;
}

// "System", 10 points at 96 pixels per inch, or the desktop's sans-serif face.
QFont SystemFont(bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("System")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(13);
  font.setBold(bold);
  return font;
}

// The form's face: the light grey of the old button face with black text,
// the colours its black labels and its button were made for, whatever the
// desktop's palette.
const QPalette& FacePalette() {
  static const QPalette face(QColor(0xC0, 0xC0, 0xC0));
  return face;
}

// The OK button, drawn with that one palette. A palette set on a widget
// becomes a copy of its own, and the style keeps the pictures of its buttons
// by palette copy: a button with its own palette would add pictures to the
// style's cache at every showing, until the cache is full.
class FaceButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void initStyleOption(QStyleOptionButton* option) const override {
    QPushButton::initStyleOption(option);
    const QPalette::ColorGroup group = option->palette.currentColorGroup();
    option->palette = FacePalette();
    option->palette.setCurrentColorGroup(group);
  }
};

enum class Size { kFixed = 0, kAuto = 1 };
enum class Wrap { kOff = 0, kOn = 1 };

// A label with its own black "MS Sans Serif" font, its text at the top left
// and shown as plain text. A fixed-size label cuts off what does not fit; an
// auto-size one takes the extent of its caption on one line, in the font the
// system actually gives, from its stored top left corner.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const char* caption, bool bold, Size size, Wrap wrap) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(wrap == Wrap::kOn);
  label->setFont(LabelFont(bold));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  label->setText(QString::fromLatin1(caption));
  label->setGeometry(left, top, width, height);
  if (size == Size::kAuto) {
    label->resize(QFontMetrics(label->font()).size(Qt::TextSingleLine, label->text()));
  }
  return label;
}

QLabel* MakeHeading(QWidget* parent, const char* name, int left, int top, int width, int height,
                    const char* caption) {
  return MakeLabel(parent, name, left, top, width, height, caption, true, Size::kAuto, Wrap::kOn);
}

QLabel* MakeValue(QWidget* parent, const char* name, int left, int top, int width, int height) {
  return MakeLabel(parent, name, left, top, width, height, "", false, Size::kFixed, Wrap::kOn);
}

// An image whose picture is stretched to its bounds.
QLabel* MakeImage(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const QPixmap& picture) {
  auto* image = new QLabel(parent);
  image->setObjectName(QString::fromLatin1(name));
  image->setScaledContents(true);
  image->setPixmap(picture);
  image->setGeometry(left, top, width, height);
  return image;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  InitAboutResources();
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setFont(SystemFont(false));
  setPalette(FacePalette());
  setFixedSize(298, 313);

  // The controls in their stored order: name, left, top, width, height,
  // caption, then bold, size and word wrap.
  Label1 = MakeHeading(this, "Label1", 12, 152, 102, 13, "Windows Version:");
  Label2 = MakeHeading(this, "Label2", 12, 168, 77, 13, "DOS Version:");
  WinVersion = MakeValue(this, "WinVersion", 128, 152, 161, 13);
  DosVersion = MakeValue(this, "DosVersion", 128, 168, 161, 13);
  Label3 = MakeHeading(this, "Label3", 12, 184, 75, 13, "Coprocessor:");
  Coprocessor = MakeValue(this, "Coprocessor", 128, 184, 162, 13);
  Label4 = MakeHeading(this, "Label4", 12, 200, 30, 13, "CPU:");
  CPU = MakeValue(this, "CPU", 128, 200, 162, 13);
  Label5 = MakeHeading(this, "Label5", 12, 224, 77, 13, "Free Memory:");
  FreeMemory = MakeValue(this, "FreeMemory", 128, 224, 162, 13);
  Label6 = MakeHeading(this, "Label6", 12, 240, 94, 13, "Free Resources:");
  FreeResources = MakeValue(this, "FreeResources", 128, 240, 163, 13);
  Label8 = MakeHeading(this, "Label8", 12, 112, 31, 13, "User:");
  UserName = MakeValue(this, "UserName", 128, 112, 163, 13);
  Label10 = MakeHeading(this, "Label10", 12, 128, 56, 13, "Company:");
  CompanyName = MakeValue(this, "CompanyName", 128, 128, 164, 13);
  Label9 = MakeHeading(this, "Label9", 12, 256, 105, 13, "Free Disk Space:");
  FreeDisk = MakeValue(this, "FreeDisk", 128, 256, 163, 13);

  // The product block: a lowered outer and a raised inner bevel.
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);
  Panel1->setGeometry(8, 8, 281, 93);
  ProgramIcon =
      MakeImage(Panel1, "ProgramIcon", 8, 8, 32, 32, tavolin::ProgramIcon().pixmap(QSize(32, 32)));
  ProductName = MakeLabel(Panel1, "ProductName", 56, 8, 189, 13, "Product Name", true, Size::kFixed,
                          Wrap::kOff);
  Version =
      MakeLabel(Panel1, "Version", 56, 28, 217, 13, "Version", false, Size::kFixed, Wrap::kOff);
  Copyright =
      MakeLabel(Panel1, "Copyright", 8, 52, 265, 13, "Copyright", false, Size::kFixed, Wrap::kOff);
  Comments =
      MakeLabel(Panel1, "Comments", 8, 72, 265, 13, "Comments", false, Size::kFixed, Wrap::kOn);
  // Last in the panel, so it lies over the product texts that reach into it.
  IFoto = MakeImage(Panel1, "IFoto", 216, 8, 60, 75,
                    QPixmap(QStringLiteral(":/tavolin/about/ifoto.png")));

  Button1 = new FaceButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setFont(SystemFont(true));
  Button1->setGeometry(118, 280, 62, 26);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TAboutBox::Button1Click);

  // Centred on the screen by its outer frame; the stored position is not used.
  KeepCentred(this);
}

void TAboutBox::done(int result) { QDialog::done(result == kMrNone ? kMrCancel : result); }

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutBox::Button1Click() { close(); }

}  // namespace tavolin
