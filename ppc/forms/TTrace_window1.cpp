#include "ppc/forms/TTrace_window1.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/forms/fixed_font.h"

TTrace_window1::TTrace_window1(QWidget* parent) : QDialog(parent) {
  setObjectName("TTrace_window1");
  setWindowTitle("Trace Window");
  ListBox1 = new QListWidget(this);
  ListBox1->setAccessibleName("Trace");
  ListBox1->setObjectName("ListBox1");
  // A fixed-pitch font keeps the marks in one column.
  ListBox1->setFont(zdb::platform::fixed_pitch_font());
  ListBox1->setUniformItemSizes(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListBox1);
  resize(560, 400);
  connect(this, &QDialog::finished, this, [this] { ListBox1->clear(); });
}

void TTrace_window1::fill(const zdb::ppc::trace_disassembler& disasm) {
  const QFontMetrics fm(ListBox1->font());
  const int char_width = std::max(1, fm.horizontalAdvance('1'));
  const int item_height = std::max(1, fm.height());
  // The viewport is sized only once shown; the frame's inside less the scroll bar is the same.
  const QRect inside = ListBox1->contentsRect();
  const int width = (inside.width() - ListBox1->verticalScrollBar()->sizeHint().width()) / char_width;
  const int lines_that_fit = inside.height() / item_height;
  const auto view = zdb::ppc::show_trace_view(disasm, width, lines_that_fit);
  ListBox1->setUpdatesEnabled(false);
  ListBox1->clear();
  for (const auto& line : view.lines) ListBox1->addItem(QString::fromStdString(line));
  ListBox1->setUpdatesEnabled(true);
  if (view.selected >= 0) ListBox1->setCurrentRow(view.selected);
  if (view.top_is_last)
    ListBox1->scrollToItem(ListBox1->item(ListBox1->count() - 1), QAbstractItemView::PositionAtTop);
  else
    ListBox1->scrollToTop();
}

void TTrace_window1::show_trace(const zdb::ppc::trace_disassembler& disasm) {
  ensurePolished();
  if (!isVisible()) layout()->activate();
  fill(disasm);
  if (QGuiApplication::platformName() == "offscreen") {
    std::fprintf(stderr, "Trace Window: nobody to close it offscreen, shown without waiting.\n");
    show();
    return;
  }
  exec();
}

void TTrace_window1::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    done(1);
    return;
  }
  QDialog::keyPressEvent(e);
}
