// TTermwin1: the serial terminal that a run shows while the serial port is open; it closes at the stop,
// on its button or on F1. The screen and the port belong to the model (windows/terminal_window.h).
#pragma once
#include <QDialog>
#include <QWidget>

#include "windows/terminal_window.h"

class QPushButton;
class QTimer;

namespace zdb::forms {

// The terminal grid: yellow on navy in a fixed-pitch font, a blinking cursor, typed keys to the port.
class terminal_grid : public QWidget {
  Q_OBJECT
 public:
  explicit terminal_grid(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  int paints() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key for the target

 private:
  QTimer* blink_ = nullptr;
  bool cursor_on_ = true;
  int paints_ = 0;
};

}  // namespace zdb::forms

class TTermwin1 : public QDialog, public zdb::windows::terminal_window_view {
  Q_OBJECT
 public:
  explicit TTermwin1(QWidget* parent = nullptr);
  ~TTermwin1() override;

  void show_modal() override;
  void close_window() override;
  void screen_changed() override;

  zdb::forms::terminal_grid* Terminal1 = nullptr;
  QWidget* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* ReadTimer = nullptr;  // takes what the port has waiting

  void FormCreate();
  void FormShow();
  void FormHide();
  void Timer1Timer();
  void ReadTimerTimer();
  void Button1Click();
  void FormKeyUp(int key);

  // The grid's rows as shown (tests and snapshots).
  QStringList visible_rows() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void reject() override;  // Esc or the title bar's close: a stop like the button
  void keyReleaseEvent(QKeyEvent* e) override;
};
