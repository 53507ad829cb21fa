#include "shell/forms/TLauterbach_UDP.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"

using zdb::forms::guarded;
namespace shell = zdb::shell;

TLauterbach_UDP::TLauterbach_UDP(QWidget* parent) : QWidget(parent) {
  setObjectName("TLauterbach_UDP");
  setWindowTitle("Lauterbach_UDP");
  auto* layout = new QVBoxLayout(this);
  Button1 = new QPushButton("Clear", this);
  Button1->setObjectName("Button1");
  ListBox1 = new QListWidget(this);
  ListBox1->setAccessibleName("Messages");
  ListBox1->setObjectName("ListBox1");
  layout->addWidget(Button1);
  layout->addWidget(ListBox1, 1);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(50);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(1);
  connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
  connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
  previous_ = shell::udp_channel_window.replace(*this);
}

TLauterbach_UDP::~TLauterbach_UDP() {
  shell::udp_channel_window.restore(previous_);
  shell::udp_channel().udp_socket.reset();  // nothing polls it any more; the program's end frees it
}

void TLauterbach_UDP::Timer1Timer() { shell::udp_timer1_tick(); }
void TLauterbach_UDP::Timer2Timer() { shell::udp_timer2_tick(); }
void TLauterbach_UDP::Button1Click() { shell::udp_clear_log(); }

void TLauterbach_UDP::log_changed() {
  const auto& log = shell::udp_channel().log;
  // Lines only come at the end and leave at the front: follow the model with the fewest changes.
  while (ListBox1->count() > int(log.size())) delete ListBox1->takeItem(0);
  if (log.empty()) return ListBox1->clear();
  while (ListBox1->count() > 0 && ListBox1->item(ListBox1->count() - 1)->text().toStdString() != log.back() &&
         ListBox1->count() >= int(log.size()))
    delete ListBox1->takeItem(0);
  for (size_t i = size_t(ListBox1->count()); i < log.size(); ++i) ListBox1->addItem(QString::fromStdString(log[i]));
  ListBox1->scrollToBottom();
}

void TLauterbach_UDP::set_timer1(bool enabled) {
  if (enabled) Timer1->start();
  else Timer1->stop();
}

void TLauterbach_UDP::set_timer2(bool enabled) {
  if (enabled) Timer2->start();
  else Timer2->stop();
}

void TLauterbach_UDP::show_window(bool visible) { setVisible(visible); }
