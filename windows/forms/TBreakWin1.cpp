#include "windows/forms/TBreakWin1.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/forms/window_placement.h"
#include "shell/forms/form_guard.h"
#include "platform/forms/fixed_font.h"

namespace win = zdb::windows;

TBreakWin1::TBreakWin1(QWidget* parent) : QWidget(parent) {
  setObjectName("TBreakWin1");
  setWindowTitle(win::breakpoint_window_caption);
  const QFont fixed = zdb::platform::fixed_pitch_font();
  Header = new QLabel(win::breakpoint_window_header, this);
  Header->setObjectName("Header");
  Header->setFont(fixed);
  Header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // a narrow window just cuts it
  OvcVirtualListbox1 = new QListView(this);
  OvcVirtualListbox1->setObjectName("OvcVirtualListbox1");
  OvcVirtualListbox1->setAccessibleName("Breakpoints");
  OvcVirtualListbox1->setFont(fixed);
  OvcVirtualListbox1->setUniformItemSizes(true);
  model_ = new zdb::forms::VirtualListModel([](int row) { return win::breakpoint_window_item(row); }, this);
  OvcVirtualListbox1->setModel(model_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  layout->addWidget(Header);
  layout->addWidget(OvcVirtualListbox1);
  // The list's inside narrows when its vertical scroll bar appears, without the window being resized.
  OvcVirtualListbox1->viewport()->installEventFilter(this);
  resize(520, 140);
  FormCreate();
}

TBreakWin1::~TBreakWin1() {
  win::breakpoint_window_form.restore(previous_);
  win::breakpoint_window().breakpoint_window_lines.clear();
}

void TBreakWin1::FormCreate() {
  win::breakpoint_window().breakpoint_window_lines.clear();
  previous_ = win::breakpoint_window_form.replace(*this);
  FormResize();
  zdb::shell::window_placement_record p = zdb::forms::placement_of(this);
  zdb::shell::read_window_placement(zdb::shell::app_state.desktop_file_name, "BREAKWIN", p, true);
  zdb::forms::apply_placement(this, p, "BREAKWIN");
}

void TBreakWin1::FormResize() {
  const int was = win::breakpoint_window().columns;
  // Rows as wide as the list's inside, not its frame and scroll bar: a wider row would need a horizontal bar.
  win::breakpoint_window().columns = zdb::platform::columns_fitting(
      OvcVirtualListbox1->viewport()->width() - 2 * zdb::platform::item_text_margin(OvcVirtualListbox1),
      OvcVirtualListbox1->font());
  // Rows of another width: the list measures them again (its scroll range follows the widest row).
  if (win::breakpoint_window().columns != was) model_->set_count(model_->rowCount());
  model_->repaint_rows();
}

void TBreakWin1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  zdb::forms::guarded([&] { FormResize(); });
}

bool TBreakWin1::eventFilter(QObject* watched, QEvent* e) {
  if (watched == OvcVirtualListbox1->viewport() && e->type() == QEvent::Resize) zdb::forms::guarded([&] { FormResize(); });
  return QWidget::eventFilter(watched, e);
}

void TBreakWin1::keyPressEvent(QKeyEvent* e) {
  zdb::forms::guarded([&] {
    const QString t = e->text();
    if (t.size() == 1 && t[0].unicode() < 128) {
      char c = char(t[0].unicode());
      zdb::shell::redirect_key_to_command_window(c);
    }
  });
}

void TBreakWin1::set_item_count(int count) {
  model_->set_count(count);
  OvcVirtualListbox1->viewport()->update();
}

QStringList TBreakWin1::visible_rows() const {
  QStringList rows;
  for (int r = 0; r < model_->rowCount(); ++r) rows << model_->data(model_->index(r), Qt::DisplayRole).toString();
  return rows;
}
