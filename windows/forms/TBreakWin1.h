// TBreakWin1: the breakpoint window; the lines come from the breakpoint listing.
#pragma once
#include <QWidget>

#include "windows/breakpoint_window.h"
#include "windows/forms/virtual_list.h"

class QLabel;

class TBreakWin1 final : public QWidget, public zdb::windows::breakpoint_window_view {
  Q_OBJECT
 public:
  explicit TBreakWin1(QWidget* parent = nullptr);
  ~TBreakWin1() override;

  void set_item_count(int count) override;
  QStringList visible_rows() const;

  QLabel* Header = nullptr;
  QListView* OvcVirtualListbox1 = nullptr;

 protected:
  void FormCreate();
  void FormResize();
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  zdb::forms::VirtualListModel* model_ = nullptr;
  zdb::windows::breakpoint_window_view* previous_ = nullptr;
};
