#include "windows/forms/Tstackzdbwin.h"

#include <QFontDatabase>
#include <QVBoxLayout>

#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/window_placement.h"
#include "windows/forms/color_value.h"
#include "windows/window_colors.h"
#include "platform/forms/fixed_font.h"

using zdb::forms::guarded;
namespace win = zdb::windows;

Tstackzdbwin::Tstackzdbwin(QWidget* parent) : QWidget(parent) {
  setObjectName("Tstackzdbwin");
  setWindowTitle("Stack");
  Listbox1 = new zdb::forms::VirtualListBox(this);
  Listbox1->setObjectName("Listbox1");
  Listbox1->setAccessibleName("Stack");
  Listbox1->setFont(zdb::platform::fixed_pitch_font());
  Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Listbox1->set_row_height(std::max(15, QFontMetrics(Listbox1->font()).height()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Listbox1);
  Listbox1->get_item = [](int64_t row) { return QString::fromStdString(win::stack_row(static_cast<int>(row))); };
  Listbox1->key_pressed = [](int, const QString& text) {
    if (text.isEmpty()) return;
    char c = text.at(0).toLatin1();
    zdb::shell::redirect_key_to_command_window(c);
  };
  Listbox1->resized = [this] {
    guarded([&] {
      Listbox1->set_row_count(row_count());
      win::stack_form_resize();
    });
  };
  resize(160, 300);
  guarded([&] { FormCreate(); });
}

Tstackzdbwin::~Tstackzdbwin() { win::stack_form_destroy(); }

void Tstackzdbwin::FormCreate() {
  win::stack_form_create(*this);
  zdb::shell::window_placement_record p;
  p.width = width();
  p.height = height();
  zdb::shell::read_window_placement(zdb::shell::app_state.desktop_file_name, "STACKZDBWIN", p, false);
  zdb::forms::apply_placement(this, p, "STACKZDBWIN");
  zdb::shell::window_colors().register_window_color(
      [this](int item, uint32_t f, uint32_t b) { set_stack_window_color(item, f, b); }, "Stack Window - Text Color",
      0x000000, win::clr_window, 0, win::kind_both);
  Listbox1->set_row_count(row_count());
}

void Tstackzdbwin::set_stack_window_color(int item, uint32_t foreground, uint32_t background) {
  if (item == 0) Listbox1->set_colors(zdb::forms::qcolor_of(foreground), zdb::forms::qcolor_of(background));
}

int Tstackzdbwin::row_count() { return std::max(1, Listbox1->viewport()->height() / Listbox1->row_height()); }

int Tstackzdbwin::row_width() {
  // The rows are drawn one pixel in; what does not fit the list's inside would be cut.
  return std::max(1, zdb::platform::columns_fitting(Listbox1->viewport()->width() - 1, Listbox1->font()));
}

void Tstackzdbwin::repaint_row(int row) {
  ++repaints;
  Listbox1->viewport()->update(0, row * Listbox1->row_height(), Listbox1->viewport()->width(), Listbox1->row_height());
}

void Tstackzdbwin::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }
