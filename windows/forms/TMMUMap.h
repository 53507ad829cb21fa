// TMMUMap: the MMU (TLB) map window of SHOWMMU.
#pragma once
#include <QWidget>

#include "windows/mmu_map.h"

class QLabel;
class QListWidget;
class QPushButton;

class TMMUMap : public QWidget, public zdb::windows::mmu_map_view {
  Q_OBJECT
 public:
  explicit TMMUMap(QWidget* parent = nullptr);
  ~TMMUMap() override;

  void lines_changed() override;
  void show_window() override;

  QLabel* MMUEnabledLabel = nullptr;
  QLabel* Headers = nullptr;
  QPushButton* dump_mmu_btn = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QListWidget* mmu_listbox = nullptr;

  void BitBtn1Click();
  void dump_mmu_btnClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
