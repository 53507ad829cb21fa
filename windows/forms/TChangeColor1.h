// TChangeColor1: the colour dialog ("Change Window Colors ..."): the registered items, a 4 x 4 colour
// grid (left button foreground, right button background), the use-default boxes and a sample.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "windows/window_colors.h"

// The 16 palette colours in 4 rows of 4; marks the foreground ("FG") and background ("BG") cells.
class color_grid : public QWidget {
  Q_OBJECT
 public:
  explicit color_grid(QWidget* parent = nullptr);
  int foreground_index = -1;
  int background_index = 7;
  bool foreground_enabled = true;
  bool background_enabled = true;
  int cell_at(QPoint p) const;  // -1 outside the cells
  QSize sizeHint() const override { return {4 * 28, 4 * 28}; }
 signals:
  void mouse_down(bool left, int cell);
 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
};

class TChangeColor1 final : public QDialog, public zdb::windows::color_dialog_view {
  Q_OBJECT
 public:
  explicit TChangeColor1(QWidget* parent = nullptr);
  ~TChangeColor1() override;

  bool run_color_dialog() override;
  void color_dialog_changed() override;
  void set_row_count(int) override { color_dialog_changed(); }

  QListWidget* OvcVirtualListbox1;
  color_grid* ColorGrid1;
  QCheckBox* ForeGroundCheckbox;
  QCheckBox* BackgroundcheckBox;
  QLabel* Panel3;  // the sample
  QLabel* Label1;  // the mouse-button hint
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn4;
  QTimer* Timer1;

  void FormShow();
  void OvcVirtualListbox1Click(int row);
  void ColorGrid1MouseDown(bool left, int cell);
  void ForeGroundCheckboxClick();
  void BackgroundcheckBoxClick();
  void Timer1Timer();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn4Click();
  int width_in_chars() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  zdb::windows::color_dialog_view* previous_ = nullptr;
  bool updating_ = false;
};
