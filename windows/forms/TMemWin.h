// TMemWin: a memory window (two are created) over windows/memory_window.h, on a virtual list box whose
// row count spans the whole address space.
#pragma once
#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QWidget>

#include "windows/forms/VirtualListBox.h"
#include "windows/forms/form_hint.h"
#include "windows/memory_window.h"

class TMemWin : public QWidget, public zdb::windows::memory_window_view {
 public:
  explicit TMemWin(QWidget* parent = nullptr);
  ~TMemWin() override;

  zdb::forms::VirtualListBox* VListbox1;
  QWidget* buttonbar1;
  QRadioButton* Z1Radio;
  QRadioButton* Z0Radio;
  QMenu* PopupMenu1;
  QAction* SetBaseAddress1;
  QAction* ShowasHEXandASCII1;
  QAction* ShowasHEXOnly1;
  QAction* Help1;

  zdb::windows::memory_window_record& model() { return *model_; }
  void FormCreate();
  void FormResize();
  void FormDblClick();
  void VListbox1MouseMove();
  void set_memory_window_color(int item, uint32_t foreground, uint32_t background);

  // memory_window_view
  int list_client_width() override;
  int list_client_height() override;
  double char_width() override;
  int row_height() override { return VListbox1->row_height(); }
  bool visible() override { return isVisible(); }
  void state_changed() override;
  void repaint_rows() override { VListbox1->repaint_rows(); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;

 private:
  zdb::windows::memory_window_record* model_ = nullptr;
  bool syncing_ = false;
  zdb::forms::form_hint_window hint_window_;
};
