#pragma once
// Unit About: the About form. A fixed 298 x 313 dialog with the product block
// (program icon, product texts, a picture) on a raised panel and labelled
// lines of system information under it, in black on a light grey face
// whatever the desktop's palette. It computes nothing: the About-box
// component fills it. OK, Enter and the title bar's close end it, always with
// modal result 2.

#include <QDialog>

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace tavolin {

// Modal results in the numbering of the old toolkit. A dialog ended without a
// result of its own (closed) ends with kMrCancel.
enum TModalResult : int {
  kMrNone = 0,
  kMrOk = 1,
  kMrCancel = 2,
};

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // Created hidden and centred on the primary screen. `parent` only places
  // the dialog over that window; it does not centre it there.
  explicit TAboutBox(QWidget* parent = nullptr);

  // The result the last showing ended with; kMrNone before the first.
  int ModalResult() const { return result(); }

  // Closing without a result sets kMrCancel, as closing a modal form does.
  void done(int result) override;

  // The controls, in the order of the stored form; children created later
  // are drawn over earlier ones.
  QLabel* Label1;
  QLabel* Label2;
  QLabel* WinVersion;
  QLabel* DosVersion;
  QLabel* Label3;
  QLabel* Coprocessor;
  QLabel* Label4;
  QLabel* CPU;
  QLabel* Label5;
  QLabel* FreeMemory;
  QLabel* Label6;
  QLabel* FreeResources;
  QLabel* Label8;
  QLabel* UserName;
  QLabel* Label10;
  QLabel* CompanyName;
  QLabel* Label9;
  QLabel* FreeDisk;
  QFrame* Panel1;
  QLabel* ProgramIcon;  // an image: the pixmap fills its bounds
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QLabel* Comments;
  QLabel* IFoto;  // an image: the pixmap fills its bounds
  QPushButton* Button1;

 protected:
  // Esc does not close the form: only OK, Enter and the close command do.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Button1Click();
};

// The form the About-box component has made and not yet released.
extern TAboutBox* AboutBox;

}  // namespace tavolin
