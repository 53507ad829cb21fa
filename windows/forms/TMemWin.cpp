#include "windows/forms/TMemWin.h"

#include <QContextMenuEvent>
#include <cmath>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/window_placement.h"
#include "shell/hint_popup.h"
#include "windows/forms/color_value.h"
#include "windows/window_colors.h"
#include "platform/forms/fixed_font.h"

using zdb::forms::guarded;
namespace win = zdb::windows;

namespace {

// The hint popup asks at a screen position; the window of that number answers for its list.
void memory_hint_provider(int x, int y, int32_t window, int32_t, int32_t, std::string& text) {
  text.clear();
  win::memory_window_record* w = win::memory_window(window);
  auto* form = w ? dynamic_cast<TMemWin*>(w->view) : nullptr;
  if (!form) return;
  const QPoint at = form->VListbox1->viewport()->mapFromGlobal(QPoint(x, y));
  text = win::memory_window_hint_text(*w, at.x(), at.y());
}

}  // namespace

TMemWin::TMemWin(QWidget* parent)
    : QWidget(parent), hint_window_(this, [this] { return model_ ? model_->caption : std::string(); }) {
  setObjectName("TMemWin");
  buttonbar1 = new QWidget(this);
  buttonbar1->setObjectName("buttonbar1");
  auto* bar = new QHBoxLayout(buttonbar1);
  bar->setContentsMargins(2, 1, 2, 1);
  Z1Radio = new QRadioButton("Z1", buttonbar1);
  Z1Radio->setObjectName("Z1Radio");
  Z1Radio->setChecked(true);
  Z0Radio = new QRadioButton("Z0", buttonbar1);
  Z0Radio->setObjectName("Z0Radio");
  bar->addWidget(Z1Radio);
  bar->addWidget(Z0Radio);
  bar->addStretch();
  buttonbar1->hide();
  for (QRadioButton* r : {Z1Radio, Z0Radio})
    connect(r, &QRadioButton::clicked, this, [this, r] {
      guarded([&] {
        if (!syncing_) win::memory_core_click(*model_, r == Z1Radio);
      });
    });
  VListbox1 = new zdb::forms::VirtualListBox(this);
  VListbox1->setObjectName("VListbox1");
  VListbox1->setAccessibleName("Memory");
  VListbox1->setFont(zdb::platform::fixed_pitch_font());
  VListbox1->set_row_height(std::max(15, QFontMetrics(VListbox1->font()).height()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buttonbar1);
  layout->addWidget(VListbox1);
  PopupMenu1 = new QMenu(this);
  SetBaseAddress1 = PopupMenu1->addAction("&Set Base Address");
  PopupMenu1->addSeparator();
  ShowasHEXandASCII1 = PopupMenu1->addAction("Show as HEX and &ASCII");
  ShowasHEXOnly1 = PopupMenu1->addAction("Show as &HEX Only");
  PopupMenu1->addSeparator();
  Help1 = PopupMenu1->addAction("&Help...");
  ShowasHEXandASCII1->setCheckable(true);
  ShowasHEXOnly1->setCheckable(true);
  connect(SetBaseAddress1, &QAction::triggered, this, [this] { guarded([&] { win::SetBaseAddress1Click(*model_); }); });
  connect(ShowasHEXandASCII1, &QAction::triggered, this, [this] { guarded([&] { win::show_memory_ascii(*model_, true); }); });
  connect(ShowasHEXOnly1, &QAction::triggered, this, [this] { guarded([&] { win::show_memory_ascii(*model_, false); }); });
  connect(Help1, &QAction::triggered, this, [] { guarded([] { win::open_window_help(); }); });
  VListbox1->get_item = [this](int64_t row) {
    return QString::fromStdString(win::memory_row(*model_, static_cast<uint64_t>(row)));
  };
  VListbox1->top_index_changed = [this](int64_t top) {
    if (!syncing_) win::memory_top_index_changed(*model_, static_cast<uint64_t>(top));
  };
  VListbox1->mouse_down = [this](int x, int y) {
    model_->click_x = x;
    model_->click_y = y;
  };
  VListbox1->double_clicked = [this] { FormDblClick(); };
  VListbox1->mouse_move = [this](int, int) { VListbox1MouseMove(); };
  VListbox1->resized = [this] { guarded([&] { FormResize(); }); };
  VListbox1->key_pressed = [](int, const QString& text) {
    if (text.isEmpty()) return;
    char c = text.at(0).toLatin1();
    zdb::shell::redirect_key_to_command_window(c);
  };
  resize(520, 260);
  guarded([&] { FormCreate(); });
}

TMemWin::~TMemWin() {
  if (model_) guarded([&] { win::destroy_memory_window(*model_); });
}

void TMemWin::FormCreate() {
  model_ = &win::create_memory_window(*this);
  const std::string digit = std::to_string(model_->window_number);
  setWindowTitle(QString::fromStdString(model_->caption));
  zdb::shell::window_placement_record p;
  p.width = width();
  p.height = height();
  zdb::shell::read_window_placement(zdb::shell::app_state.desktop_file_name, "MEMORY" + digit, p, false);
  zdb::forms::apply_placement(this, p, "MEMORY" + digit);
  zdb::shell::window_colors().register_window_color(
      [this](int item, uint32_t f, uint32_t b) { set_memory_window_color(item, f, b); },
      "Memory Window " + digit + " - Text Color", 0x000000, win::clr_window, 10 * model_->window_number, win::kind_both);
  state_changed();
}

void TMemWin::set_memory_window_color(int item, uint32_t foreground, uint32_t background) {
  if (item % 10 != 0) return;
  VListbox1->set_colors(zdb::forms::qcolor_of(foreground), zdb::forms::qcolor_of(background));
}

// The rows are drawn one pixel in from the list's left edge.
int TMemWin::list_client_width() { return VListbox1->viewport()->width() - 1; }
int TMemWin::list_client_height() { return VListbox1->viewport()->height(); }
double TMemWin::char_width() { return std::max(0.5, zdb::platform::char_advance(VListbox1->font())); }

void TMemWin::state_changed() {
  if (!model_) return;
  syncing_ = true;
  setWindowTitle(QString::fromStdString(model_->caption));
  VListbox1->set_row_count(static_cast<int64_t>(model_->row_count));
  VListbox1->set_top_row(static_cast<int64_t>(model_->top_line));
  buttonbar1->setVisible(model_->button_bar_visible);
  Z1Radio->setChecked(model_->z1_checked);
  Z0Radio->setChecked(!model_->z1_checked);
  ShowasHEXandASCII1->setChecked(model_->show_ascii);
  ShowasHEXOnly1->setChecked(!model_->show_ascii);
  syncing_ = false;
  VListbox1->repaint_rows();
}

void TMemWin::FormResize() {
  if (!model_) return;
  const double c = char_width();
  const int min_width = static_cast<int>(std::ceil((win::address_digits() + 16) * c));
  if (width() < min_width) resize(min_width, height());
  win::memory_form_resize(*model_);
}

void TMemWin::FormDblClick() { guarded([&] { win::FormDblClick(*model_); }); }

void TMemWin::VListbox1MouseMove() {
  if (model_) zdb::shell::request_hint(memory_hint_provider, model_->window_number, &hint_window_, 1000, 0, 0);
}

void TMemWin::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  guarded([&] { FormResize(); });
}

void TMemWin::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  guarded([] { win::refresh_memory_windows(); });
}

void TMemWin::contextMenuEvent(QContextMenuEvent* e) {
  zdb::shell::hide_hint();
  PopupMenu1->popup(e->globalPos());
}
