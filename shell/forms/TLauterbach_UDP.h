// TLauterbach_UDP: the UDP remote run-control channel's window and log; hidden until SYNCH shows it.
#pragma once
#include <QWidget>

#include "shell/udp_channel.h"

class QListWidget;
class QPushButton;
class QTimer;

class TLauterbach_UDP final : public QWidget, public zdb::shell::udp_channel_view {
 public:
  explicit TLauterbach_UDP(QWidget* parent = nullptr);
  ~TLauterbach_UDP() override;

  QListWidget* ListBox1;
  QPushButton* Button1;
  QTimer* Timer1;
  QTimer* Timer2;

  void Timer1Timer();
  void Timer2Timer();
  void Button1Click();

  // udp_channel_view
  bool runs_timers() override { return true; }
  void log_changed() override;
  void set_timer1(bool enabled) override;
  void set_timer2(bool enabled) override;
  void show_window(bool visible) override;

 private:
  zdb::shell::udp_channel_view* previous_ = nullptr;
};
