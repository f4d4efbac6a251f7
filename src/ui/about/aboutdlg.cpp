/*
 * Formats product texts and system figures as strings and shows them in a modal form. Execute
 * creates the form, FormatAboutTexts turns the product and the SystemInfo into an AboutTexts
 * without touching a widget, and FillAboutBox copies that into the labels. A missing figure
 * travels as an empty optional, becomes an empty string and leaves its label alone. Cutting and
 * conversion to QString both ask IsValidUtf8 how to read the bytes. The global AboutBox is set
 * once the form exists and cleared when Execute ends, by return or exception.
 */
#include "ui/about/aboutdlg.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QString>

#include "ui/about/about.h"
#include "ui/qt/qtdialogs.h"

namespace tavolin {

namespace {

// Bytes after the first in a UTF-8 character have the top bits 10: 0xA9 & 0xC0 is 0x80, while a
// lead byte such as 0xC3 gives 0xC0.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    // These bounds apply to the second byte only; later bytes need just the continuation bits.
    // Four lead bytes narrow them: after 0xE0 or 0xF0 a lower second byte would be an overlong
    // form, after 0xED a higher one a surrogate, and after 0xF4 a higher one a value above
    // U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Refuses a character cut short at the end, and must come before the loop that reads text[i +
    // k]. The loop condition keeps i below the size, so the subtraction cannot wrap. A lone 0xC3
    // at the end leaves 1 byte with extra 1, and 1 <= 1 fails.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (next < low || next > high) : !IsContinuation(next)) return false;
    }
    i += extra + 1;
  }
  return true;
}

// At most `maxLength` characters of `text`: characters of UTF-8 text, bytes
// of any other.
std::string Cut(std::string_view text, std::size_t maxLength) {
  if (!IsValidUtf8(text)) return std::string(text.substr(0, maxLength));
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only lead bytes are counted, and the cut falls at the first lead byte past the limit, so the
    // last kept character retains all its bytes. For 61 C3 A9 62 and a limit of 2, the count
    // reaches 2 at C3, A9 is skipped, and 62 ends the result after 3 bytes.
    if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
    if (count == maxLength) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

QString ToQString(const std::string& text) {
  const auto size = static_cast<qsizetype>(text.size());
  // Latin-1 gives every byte a character, so text that is not UTF-8 still shows without
  // replacement marks.
  return IsValidUtf8(text) ? QString::fromUtf8(text.data(), size)
                           : QString::fromLatin1(text.data(), size);
}

}  // namespace

std::string FormatVersion(const std::optional<VersionNumber>& version) {
  if (!version) return {};
  return std::to_string(version->major) + "." + std::to_string(version->minor);
}

std::string FormatCoprocessor(std::uint32_t winFlags) {
  return (winFlags & kWinFlagCoprocessor) != 0 ? "Present" : "Not Present";
}

std::string FormatCpu(std::uint32_t winFlags) {
  std::string cpu;
  if ((winFlags & kWinFlagCpu486) != 0) cpu = "486";
  if ((winFlags & kWinFlagCpu386) != 0) cpu = "386";
  if ((winFlags & kWinFlagCpu286) != 0) cpu = "286";
  return cpu;
}

std::string FormatFreeMemory(const std::optional<std::int64_t>& bytes) {
  if (!bytes) return {};
  // The unit is 1000 bytes, not 1024: 1048576 bytes give "1048 KB".
  return std::to_string(*bytes / 1000) + " KB";
}

std::string FormatFreeResources(const std::optional<unsigned>& percent) {
  if (!percent) return {};
  return std::to_string(*percent) + "%";
}

std::string FormatFreeDisk(const std::optional<std::int64_t>& bytes) {
  if (!bytes) return {};
  return std::to_string(*bytes / 1000000) + " MB";
}

std::string FormatRegistered(const std::optional<std::string>& text) {
  if (!text) return {};
  // Without a zero character find returns npos, and substr then takes the whole text. Cutting here
  // first means bytes behind the zero have no say in whether Cut counts characters or bytes.
  const std::string_view upToZero = std::string_view(*text).substr(0, text->find('\0'));
  return Cut(upToZero, kMaxRegisteredLength);
}

AboutTexts FormatAboutTexts(const AboutProduct& product, const SystemInfo& info) {
  AboutTexts texts;
  texts.ProductName = Cut(product.ProductName, kMaxTextLength);
  texts.Version = Cut(product.Version, kMaxTextLength);
  texts.Copyright = Cut(product.Copyright, kMaxTextLength);
  texts.Comments = Cut(product.Comments, kMaxTextLength);
  // The prefix counts towards the limit: a name of 255 characters keeps its first 249 in the
  // caption.
  texts.Caption = Cut("About " + texts.ProductName, kMaxTextLength);
  texts.WinVersion = FormatVersion(info.windowsVersion);
  texts.DosVersion = FormatVersion(info.dosVersion);
  texts.Coprocessor = FormatCoprocessor(info.winFlags);
  texts.CPU = FormatCpu(info.winFlags);
  texts.FreeMemory = FormatFreeMemory(info.freeMemoryBytes);
  texts.FreeResources = FormatFreeResources(info.freeResourcesPercent);
  texts.FreeDisk = FormatFreeDisk(info.freeDiskBytes);
  texts.UserName = FormatRegistered(info.userName);
  texts.CompanyName = FormatRegistered(info.companyName);
  return texts;
}

void FillAboutBox(TAboutBox& form, const AboutTexts& texts, const QIcon& icon) {
  // The four product labels are set even from empty texts, because the form creates them with
  // placeholder captions such as "Product Name" that would otherwise stay visible.
  form.ProductName->setText(ToQString(texts.ProductName));
  form.Version->setText(ToQString(texts.Version));
  form.Copyright->setText(ToQString(texts.Copyright));
  form.Comments->setText(ToQString(texts.Comments));
  form.setWindowTitle(ToQString(texts.Caption));
  // A value label the figures leave empty keeps its stored (empty) caption.
  const auto fill = [](QLabel* label, const std::string& text) {
    if (!text.empty()) label->setText(ToQString(text));
  };
  fill(form.WinVersion, texts.WinVersion);
  fill(form.DosVersion, texts.DosVersion);
  fill(form.Coprocessor, texts.Coprocessor);
  fill(form.CPU, texts.CPU);
  fill(form.FreeMemory, texts.FreeMemory);
  fill(form.FreeResources, texts.FreeResources);
  fill(form.FreeDisk, texts.FreeDisk);
  fill(form.UserName, texts.UserName);
  fill(form.CompanyName, texts.CompanyName);
  // The stored picture is replaced, also by nothing when there is no icon.
  form.ProgramIcon->setPixmap(icon.pixmap(form.ProgramIcon->size(), form.devicePixelRatioF()));
}

bool TAboutBoxDlg::Execute() {
  // The form is released however this call ends: after the showing, or when
  // a step before it raises.
  class Release {
   public:
    explicit Release(TAboutBox* form) : form_(form) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() {
      // The QPointer is null if the form was already destroyed, for instance along with its parent
      // window, so it is not deleted twice. deleteLater leaves the actual deletion to the event
      // loop, so the form can outlive this call briefly although AboutBox is already null.
      if (form_) form_->deleteLater();
      AboutBox = nullptr;
    }

   private:
    QPointer<TAboutBox> form_;
  };

  // The owner's window, while it is on screen, keeps the form above it
  // (the form stays centred on the screen), as it keeps the boxes; a
  // component without one uses the active window, if any.
  QWidget* over = BoxParentFor(qobject_cast<const QWidget*>(parent()));
  if (over == nullptr) over = QApplication::activeWindow();
  AboutBox = new TAboutBox(over);
  const QPointer<TAboutBox> form = AboutBox;
  // Declared right after the form is made, so that an exception from reading the figures, filling
  // the form or showing it still releases it.
  const Release release(AboutBox);

  const AboutProduct product{ProductName, Version, Copyright, Comments};
  FillAboutBox(*form, FormatAboutTexts(product, ReadSystemInfo()), QApplication::windowIcon());
  const int result = form->exec();
  return result == kMrOk;
}

}  // namespace tavolin
