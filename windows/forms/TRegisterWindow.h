// TRegisterWindow: the register-block window of R; keys and clicks go to the model.
#pragma once
#include <QWidget>

#include "windows/register_window.h"

class QGroupBox;
class QLabel;
class QTreeWidget;

class TRegisterWindow : public QWidget, public zdb::windows::register_window_view {
  Q_OBJECT
 public:
  explicit TRegisterWindow(QWidget* parent = nullptr);
  ~TRegisterWindow() override;

  void show_register() override;
  void rows_changed() override;
  void hide_window() override;
  void bring_forward() override;

  QTreeWidget* OvcVirtualListbox1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* ReadWriteType = nullptr;
  QLabel* ValueLabel = nullptr;

  // The key codes the model understands, from a Qt key (0: none).
  static int key_code(int qt_key, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void copy_rows();
  void show_access();
  void key(int code);
  bool hiding_ = false;
};
