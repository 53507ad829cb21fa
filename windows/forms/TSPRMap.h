// TSPRMap: the SPR map window of ADDSPR / SHOWSPR.
#pragma once
#include <QWidget>

#include "windows/spr_map.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

class TSPRMap : public QWidget, public zdb::windows::spr_map_view {
  Q_OBJECT
 public:
  explicit TSPRMap(QWidget* parent = nullptr);
  ~TSPRMap() override;

  void lines_changed() override;
  void show_window() override;
  void select_line(int index, int top_index) override;

  QLabel* Hint = nullptr;
  QLabel* Headers = nullptr;
  QRadioButton* Z1Radio = nullptr;
  QRadioButton* Z0Radio = nullptr;
  QPushButton* dump_sprs_btn = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QListWidget* spr_listbox = nullptr;

  void BitBtn1Click();
  void dump_sprs_btnClick();
  void Z0RadioClick();
  void spr_listboxDblClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
