// TTrace_window1: the trace history's window (SHOWTRACE, F7), oldest record first, newest last.
#pragma once
#include <QDialog>

#include "ppc/trace_history.h"

class QListWidget;

class TTrace_window1 : public QDialog {
  Q_OBJECT
 public:
  explicit TTrace_window1(QWidget* parent = nullptr);

  // Fills the list and shows the window: modally with someone to answer it; offscreen it stays
  // open without waiting (a script must go on) and stderr says so.
  void show_trace(const zdb::ppc::trace_disassembler& disasm);
  // Fills the list as the window opens it (the characters and lines that fit decide the layout).
  void fill(const zdb::ppc::trace_disassembler& disasm);

  QListWidget* ListBox1 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
