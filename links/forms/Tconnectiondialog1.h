// Tconnectiondialog1: the connection dialog. It copies links::connection_dialog_record into its widgets;
// the model decides what every button and list does. While it exists and somebody can answer, it is the
// connection dialog's view.
#pragma once
#include <QDialog>

#include "links/connection_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Tconnectiondialog1 : public QDialog, public zdb::links::connection_dialog_view {
 public:
  explicit Tconnectiondialog1(QWidget* parent = nullptr);
  ~Tconnectiondialog1() override;

  int show_modal(bool may_connect) override;
  void setVisible(bool visible) override;
  void fit_choices();
  void show_lpt_address_dialog() override;
  void show_ip_dialog() override;
  void repaint() override;

  void FormShow();
  void FormClose(int result);
  void PCPortChange();
  void DebugInterfaceTypeChange();
  void Button1Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Advanced_ButtonClick();
  void RelayCheckBoxClick();
  void custom_trim_checkboxClick();
  void custom_trim_editboxExit();

  QLabel* error_label;
  QComboBox* CpuTargetType;
  QLabel* CpuTargetTypeValueLabel;
  QComboBox* DebugInterfaceType;
  QLabel* DebugInterfaceTypeValueLabel;
  QComboBox* PCPort;
  QLabel* PortValueInterfaceLabel;
  QLabel* HelpFAQLink;
  QLabel* scanninglabel;
  QPushButton* Button4;
  QPushButton* Button5;
  QComboBox* ComboBox_pci_delay;
  QLabel* label_pci_delay;
  QLabel* Label2_pci_delay;
  QLineEdit* edit_io_delay_cnt;
  QLabel* label_io_delay_cnt;
  QCheckBox* reset_delay_checkbox;
  QLineEdit* reset_delay_edit;
  QGroupBox* PowerGroupBox;
  QCheckBox* RelayCheckBox;
  QCheckBox* PowerOffOnExitCheckbox;
  QComboBox* VoltageComboBox;
  QCheckBox* custom_trim_checkbox;
  QLineEdit* custom_trim_editbox;
  QCheckBox* Show_dialog_checkbox;
  QPushButton* Button1;
  QPushButton* Button3;
  QPushButton* Button2;
  QPushButton* Advanced_Button;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void copy_model();
  void read_widgets();
  bool syncing_ = false;
  bool closing_ = false;
  zdb::links::connection_dialog_view* previous_ = nullptr;
  bool replaced_ = false;
};
