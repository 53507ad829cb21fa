#include "links/forms/Taskupdate_bdmtetherbox1.h"
#include "shell/forms/nobody_to_answer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace links = zdb::links;

Taskupdate_bdmtetherbox1::Taskupdate_bdmtetherbox1(QWidget* parent) : QDialog(parent) {
  setObjectName("askupdate_bdmtetherbox1");
  setWindowTitle("Updating firmware of QVN Interface...");
  setModal(true);
  setAutoFillBackground(true);

  interfacedetectedlabel =
      new QLabel("Interface hardware detected with old firmware. Updating...      (Please Wait)", this);
  Label2 = new QLabel("Current Firmware:", this);
  currentfirmwarelabel = new QLabel("0.00", this);
  Label3 = new QLabel("Update Firmware:", this);
  updatefirmwarelabel = new QLabel("0.00", this);
  Label1 = new QLabel("Original Firmware:", this);
  Label4 = new QLabel("0.00", this);
  Label5 = new QLabel("Software Version:", this);
  Label6 = new QLabel("0.00", this);
  StatusLabel = new QLabel(this);
  StatusLabel->setMinimumWidth(420);
  image_usb_cable = new QLabel("USB cable", this);
  Image_VortexaMax = new QLabel("Programmer", this);
  image_vortexapro = new QLabel("Programmer", this);
  Image_parallel_cable = new QLabel("Parallel cable", this);
  FlashYesButton = new QPushButton("&Yes", this);
  FlashYesButton->setDefault(true);
  FlashNoButton = new QPushButton("&No", this);
  flashokbutton = new QPushButton("&OK", this);
  flashokbutton->hide();
  CflshTimer = new QTimer(this);
  CflshTimer->setInterval(100);
  CflshTimer->setSingleShot(false);

  auto* grid = new QGridLayout;
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(currentfirmwarelabel, 0, 1);
  grid->addWidget(Label3, 1, 0);
  grid->addWidget(updatefirmwarelabel, 1, 1);
  grid->addWidget(Label1, 2, 0);
  grid->addWidget(Label4, 2, 1);
  grid->addWidget(Label5, 3, 0);
  grid->addWidget(Label6, 3, 1);
  auto* pictures = new QVBoxLayout;
  for (QLabel* p : {image_usb_cable, Image_VortexaMax, image_vortexapro, Image_parallel_cable}) pictures->addWidget(p);
  auto* middle = new QHBoxLayout;
  middle->addLayout(pictures);
  middle->addLayout(grid, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FlashYesButton);
  buttons->addWidget(FlashNoButton);
  buttons->addWidget(flashokbutton);
  auto* main = new QVBoxLayout(this);
  main->addWidget(interfacedetectedlabel);
  main->addLayout(middle);
  main->addWidget(StatusLabel);
  main->addLayout(buttons);

  connect(FlashYesButton, &QPushButton::clicked, this, [this] { FlashYesButtonClick(); });
  connect(FlashNoButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(flashokbutton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(CflshTimer, &QTimer::timeout, this, [this] { CflshTimerTimer(); });
  previous_ = links::firmware_update_dialog.replace(*this);
}

Taskupdate_bdmtetherbox1::~Taskupdate_bdmtetherbox1() {
  links::firmware_update_dialog.restore(previous_);
}

void Taskupdate_bdmtetherbox1::set_offer(const links::update_offer& offer, links::usb_cable_packets* packets) {
  offer_ = offer;
  packets_ = packets;
  currentfirmwarelabel->setText(QString::fromStdString(offer.current_text));
  updatefirmwarelabel->setText(QString::fromStdString(offer.new_text));
  image_usb_cable->setVisible(offer.kind == links::update_kind_cable);
  Image_VortexaMax->setVisible(offer.kind == links::update_kind_programmer);
  image_vortexapro->hide();
  Image_parallel_cable->hide();
}

void Taskupdate_bdmtetherbox1::show_modal(const links::update_offer& offer, links::usb_cable_packets* packets) {
  set_offer(offer, packets);
  if (zdb::forms::nobody_to_answer(windowTitle().toStdString(), "the update not started")) return;
  exec();
}

void Taskupdate_bdmtetherbox1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void Taskupdate_bdmtetherbox1::FormShow() {
  for (QLabel* l : {Label1, Label4, Label5, Label6}) l->hide();
  CflshTimer->start();
}

void Taskupdate_bdmtetherbox1::CflshTimerTimer() {
  CflshTimer->stop();
  FlashYesButtonClick();
}

void Taskupdate_bdmtetherbox1::FlashYesButtonClick() {
  if (links::firmware_update_run(offer_, *this, packets_).run() == links::update_result::succeeded)
    done(QDialog::Accepted);  // the OK button's result
}

void Taskupdate_bdmtetherbox1::update_status(const std::string& text) {
  StatusLabel->setText(QString::fromStdString(text));
  StatusLabel->repaint();
}

void Taskupdate_bdmtetherbox1::update_status_refresh(const std::string& text) {
  update_status(text);
  repaint();
}

void Taskupdate_bdmtetherbox1::set_colour(const QColor& c) {
  QPalette p = palette();
  p.setColor(QPalette::Window, c);
  setPalette(p);
}

void Taskupdate_bdmtetherbox1::update_busy() {
  set_colour(QPalette().color(QPalette::Button));
  FlashYesButton->hide();
  FlashNoButton->hide();
  repaint();
}

void Taskupdate_bdmtetherbox1::update_failed() {
  set_colour(QColor(0x80, 0, 0));
  flashokbutton->hide();
  interfacedetectedlabel->setText("Firmware update failed. Retry?");
  FlashYesButton->show();
  FlashNoButton->show();
  repaint();
}

void Taskupdate_bdmtetherbox1::update_succeeded(const std::string& new_version_text) {
  set_colour(QColor(0, 0x80, 0));
  currentfirmwarelabel->setText(QString::fromStdString(new_version_text));
  interfacedetectedlabel->setText("Firmware update successful.");
  repaint();
}
