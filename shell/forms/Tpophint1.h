// Tpophint1: the debug hint popup, a frameless navy tool window with yellow text; the model is
// shell/hint_popup.h.
#pragma once
#include <QWidget>

#include "shell/hint_popup.h"

class QLabel;
class QTimer;

class Tpophint1 : public QWidget, public zdb::shell::hint_popup_view {
 public:
  explicit Tpophint1(QWidget* parent = nullptr);
  ~Tpophint1() override;

  QLabel* Panel2;
  QTimer* Timer1;
  QTimer* Timer2;

  void FormCreate();
  void Timer1Timer();
  void Timer2Timer();

  // hint_popup_view
  void cursor_pos(int& x, int& y) override;
  void screen_size(int& width, int& height) override;
  void text_size(const std::string& text, int& width, int& height) override;
  bool popup_visible() override { return isVisible(); }
  void show_popup(const std::string& text, int left, int top, int width, int height) override;
  void hide_popup() override { hide(); }
  void set_timer1(bool on, int interval_ms) override;
  void set_timer2(bool on, int interval_ms) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void set_colors(uint32_t foreground, uint32_t background);
};
