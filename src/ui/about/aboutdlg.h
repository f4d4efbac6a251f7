#pragma once
// Unit Aboutdlg: the About-box component. A window holds one and sets its four
// product texts; Execute shows them with the system figures of the moment in
// a new About form (unit About), modally, and releases the form afterwards.

#include <QIcon>
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/sysinfo.h"

namespace tavolin {

class TAboutBox;

struct AboutProduct {
  std::string ProductName;
  std::string Version;
  std::string Copyright;
  std::string Comments;
};

// Every text Execute puts into the form. An empty text leaves the label as
// the form stores it for the value labels: empty.
struct AboutTexts {
  std::string Caption;
  std::string ProductName;
  std::string Version;
  std::string Copyright;
  std::string Comments;
  std::string WinVersion;
  std::string DosVersion;
  std::string Coprocessor;
  std::string CPU;
  std::string FreeMemory;
  std::string FreeResources;
  std::string FreeDisk;
  std::string UserName;
  std::string CompanyName;
};

// The longest text a label shows, and the longest registered user or company
// name (what the old 30-character buffer held).
inline constexpr std::size_t kMaxTextLength = 255;
inline constexpr std::size_t kMaxRegisteredLength = 29;

// "3.10", "6.22": major, ".", minor, in decimal; empty without a version.
std::string FormatVersion(const std::optional<VersionNumber>& version);
// "Present" with the coprocessor bit, else "Not Present".
std::string FormatCoprocessor(std::uint32_t winFlags);
// "486", "386", "286" tested in this order, the last that holds winning;
// empty when no class bit is set.
std::string FormatCpu(std::uint32_t winFlags);
// Bytes / 1000 (truncating toward zero) + " KB"; empty without a figure.
std::string FormatFreeMemory(const std::optional<std::int64_t>& bytes);
// Percentage + "%"; empty without a figure.
std::string FormatFreeResources(const std::optional<unsigned>& percent);
// Bytes / 1000000 (truncating toward zero) + " MB"; -1 gives "0 MB".
std::string FormatFreeDisk(const std::optional<std::int64_t>& bytes);
// Up to the first zero character and at most 29 characters (a character of
// UTF-8 text is never split); empty without a text.
std::string FormatRegistered(const std::optional<std::string>& text);

// The whole form's texts for the product and the figures.
AboutTexts FormatAboutTexts(const AboutProduct& product, const SystemInfo& info);

// Puts the texts into the form and a copy of `icon` into its ProgramIcon.
// Texts are taken as UTF-8 where they are valid UTF-8, else as Latin-1.
void FillAboutBox(TAboutBox& form, const AboutTexts& texts, const QIcon& icon);

class TAboutBoxDlg : public QObject {
  Q_OBJECT

 public:
  // `parent`: the owner; when it is a widget, the form is shown transient
  // for its window.
  explicit TAboutBoxDlg(QObject* parent = nullptr) : QObject(parent) {}

  // The product texts, empty until the owner sets them. Texts longer than
  // 255 characters are shown cut there.
  std::string ProductName;
  std::string Version;
  std::string Copyright;
  std::string Comments;

  // Shows a new About form modally with the product texts and the system
  // figures read now, then releases the form (also when a step raises, the
  // error going on to the caller). True when the form ended with modal
  // result 1; the About form always ends with 2.
  bool Execute();
};

}  // namespace tavolin
