// Taskupdate_bdmtetherbox1: the firmware update dialog. It shows the offer, starts the run 100 ms
// after it shows, and copies the run's steps and end state into its labels; while it exists it is the
// program's firmware update dialog.
#pragma once
#include <QDialog>

#include "links/firmware_update.h"

class QLabel;
class QPushButton;
class QTimer;

class Taskupdate_bdmtetherbox1 : public QDialog,
                                 public zdb::links::UpdateStatusSink,
                                 public zdb::links::FirmwareUpdateDialog {
 public:
  explicit Taskupdate_bdmtetherbox1(QWidget* parent = nullptr);
  ~Taskupdate_bdmtetherbox1() override;

  // Steps 2 and 4 of the offer: the versions and the unit's picture.
  void set_offer(const zdb::links::update_offer& offer, zdb::links::usb_cable_packets* packets);
  void FormShow();
  void CflshTimerTimer();
  void FlashYesButtonClick();

  void update_status(const std::string& text) override;
  void update_status_refresh(const std::string& text) override;
  void update_busy() override;
  void update_failed() override;
  void update_succeeded(const std::string& new_version_text) override;
  void show_modal(const zdb::links::update_offer& offer, zdb::links::usb_cable_packets* packets) override;

  QLabel* interfacedetectedlabel;
  QLabel* Label2;
  QLabel* currentfirmwarelabel;
  QLabel* Label3;
  QLabel* updatefirmwarelabel;
  QLabel* Label1;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* StatusLabel;
  QLabel* image_usb_cable;
  QLabel* Image_VortexaMax;
  QLabel* image_vortexapro;
  QLabel* Image_parallel_cable;
  QPushButton* FlashYesButton;
  QPushButton* FlashNoButton;
  QPushButton* flashokbutton;
  QTimer* CflshTimer;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void set_colour(const QColor& c);
  zdb::links::update_offer offer_;
  zdb::links::usb_cable_packets* packets_ = nullptr;
  zdb::links::FirmwareUpdateDialog* previous_ = nullptr;
};
