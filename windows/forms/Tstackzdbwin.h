// Tstackzdbwin: the stack window over the stack rows of windows/memory_window.h.
#pragma once
#include <QWidget>

#include "windows/forms/VirtualListBox.h"
#include "windows/memory_window.h"

class Tstackzdbwin : public QWidget, public zdb::windows::stack_window_view {
 public:
  explicit Tstackzdbwin(QWidget* parent = nullptr);
  ~Tstackzdbwin() override;

  zdb::forms::VirtualListBox* Listbox1;
  int repaints = 0;  // rows repainted since creation

  void FormCreate();
  void set_stack_window_color(int item, uint32_t foreground, uint32_t background);

  // stack_window_view
  int row_count() override;
  int row_width() override;
  bool visible() override { return isVisible(); }
  void repaint_row(int row) override;

 protected:
  void resizeEvent(QResizeEvent*) override;
};
