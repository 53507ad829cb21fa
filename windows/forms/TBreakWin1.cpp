#include "windows/forms/TBreakWin1.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/command_window.h"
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
  OvcVirtualListbox1->setFont(fixed);
  OvcVirtualListbox1->setUniformItemSizes(true);
  model_ = new zdb::forms::VirtualListModel([](int row) { return win::breakpoint_window_item(row); }, this);
  OvcVirtualListbox1->setModel(model_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  layout->addWidget(Header);
  layout->addWidget(OvcVirtualListbox1);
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
}

void TBreakWin1::FormResize() {
  const QFontMetrics fm(OvcVirtualListbox1->font());
  win::breakpoint_window().columns = (OvcVirtualListbox1->width() - 2) / std::max(1, fm.horizontalAdvance('1'));
  model_->repaint_rows();
}

void TBreakWin1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  zdb::forms::guarded([&] { FormResize(); });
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
