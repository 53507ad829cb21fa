// TLoadDialog1: the file-load dialog (HLOADDIALOG, HLOADALL, HLOADMAPDIALOG).
#pragma once
#include <QDialog>

#include "windows/load_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TLoadDialog1 final : public QDialog, public zdb::windows::load_dialog_view {
  Q_OBJECT
 public:
  explicit TLoadDialog1(QWidget* parent = nullptr);
  ~TLoadDialog1() override;

  bool show_load_modal() override;
  // The model's controls into the widgets and back.
  void controls_in();
  void controls_out();

  QGroupBox* GroupBox3 = nullptr;
  QRadioButton* SingleElfRadioButton = nullptr;
  QLabel* File1Label = nullptr;
  QLineEdit* File1EditBox = nullptr;
  QPushButton* File1BrowseButton = nullptr;
  QRadioButton* multielfradiobutton = nullptr;
  QLabel* File2Label = nullptr;
  QLineEdit* File2EditBox = nullptr;
  QPushButton* File2BrowseButton = nullptr;
  QLabel* File3label = nullptr;
  QLineEdit* File3Editbox = nullptr;
  QPushButton* File3BrowseButton = nullptr;
  QGroupBox* LoadOptionsGroupBox = nullptr;
  QRadioButton* BinarytoRAMradiobutton = nullptr;
  QRadioButton* BinarytoFLASHradiobutton = nullptr;
  QComboBox* File4EditBox = nullptr;
  QPushButton* File4BrowseButton = nullptr;
  QLabel* FlashAddrLabel = nullptr;
  QLineEdit* FlashAddrEditBox = nullptr;
  QCheckBox* GoTilMaincheckbox = nullptr;
  QCheckBox* KeepCFlshOpencheckbox = nullptr;
  QRadioButton* IgnoreBinaryradiobutton = nullptr;
  QLabel* Maploadwarning = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;

  void SingleElfRadioButtonClick();
  void BitBtn1Click();
  void browse(QLineEdit* edit, bool algorithm);
  void show_algorithm(const std::string& path);

 private:
  void apply_enabled();
  zdb::windows::load_dialog_view* previous_ = nullptr;
};
