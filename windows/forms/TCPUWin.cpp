#include "windows/forms/TCPUWin.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>

#include <algorithm>

#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/window_placement.h"
#include "windows/forms/color_value.h"
#include "windows/window_colors.h"
#include "platform/forms/accessible_roles.h"
#include "platform/forms/fixed_font.h"

using zdb::forms::guarded;
namespace win = zdb::windows;

namespace {
const int grid_tops[16] = {54, 67, 81, 95, 109, 123, 137, 151, 165, 179, 193, 207, 221, 235, 249, 263};
}

QLabel* TCPUWin::label(const char* name, const QString& text, int x, int y, int selector, bool value) {
  QLabel* l = value ? new zdb::platform::value_label(text, grid_panel_) : new QLabel(text, grid_panel_);
  l->setObjectName(name);
  l->setFont(zdb::platform::fixed_pitch_font());
  l->move(x, y);
  l->setProperty("register_selector", selector);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, value ? QColor(0, 0, 128) : Qt::black);
  l->setPalette(p);
  if (selector) l->installEventFilter(this);
  return l;
}

TCPUWin::TCPUWin(QWidget* parent) : QWidget(parent) {
  setObjectName("TCPUWin");
  setWindowTitle("CPU");
  resize(317, 454);
  move(202, 130);
  // The registers scroll inside the space above the tab bar: shrunk, the tabs never cover them.
  grid_area_ = new QScrollArea(this);
  grid_area_->setFrameShape(QFrame::NoFrame);
  grid_area_->setFocusPolicy(Qt::NoFocus);
  grid_area_->viewport()->setAutoFillBackground(false);
  grid_panel_ = new QWidget;
  Label33 = label("Label33", "PC", 11, 4, 33, false);
  PCStr = label("PCStr", "FFFFFFFF", 58, 4, 33, true);
  Label34 = label("Label34", "CR", 155, 4, 34, false);
  CRStr = label("CRStr", "FFFFFFFF", 202, 4, 34, true);
  Label35 = label("Label35", "MSR", 11, 18, 35, false);
  MSRStr = label("MSRStr", "FFFFFFFF", 58, 18, 35, true);
  Label69 = label("Label69", "XER", 155, 18, 69, false);
  XERStr = label("XERStr", "FFFFFFFF", 202, 18, 69, true);
  Label70 = label("Label70", "LR", 11, 32, 70, false);
  LRStr = label("LRStr", "FFFFFFFF", 58, 32, 70, true);
  Label71 = label("Label71", "CTR", 155, 32, 71, false);
  CTRStr = label("CTRStr", "FFFFFFFF", 202, 32, 71, true);
  for (int k = 1; k <= 16; ++k) {
    const int y = grid_tops[k - 1];
    grid_captions[size_t(k - 1)] = label(("Label" + std::to_string(k)).c_str(), QString("R%1").arg(k - 1), 11, y, k, false);
    grid_values[size_t(k - 1)] = label(("GPR" + std::to_string(k - 1) + "Str").c_str(), "FFFFFFFF", 58, y, k, true);
    grid_captions[size_t(k + 15)] = label(("Label" + std::to_string(k + 16)).c_str(), QString("R%1").arg(k + 15), 155, y, k + 16, false);
    grid_values[size_t(k + 15)] = label(("GPR" + std::to_string(k + 15) + "Str").c_str(), "FFFFFFFF", 202, y, k + 16, true);
  }
  Label52 = label("Label52", "FPSCR", 11, 281, 52, false);
  FPSCRStr = label("FPSCRStr", "FFFFFFFF", 66, 281, 52, true);
  Resetscriptlabel = label("Resetscriptlabel", "Reset Script", 11, 281, 80, false);
  Resetscriptstr = label("Resetscriptstr", "", 122, 281, 80, true);
  Label80 = label("Label80", "Z1 STATUS", 11, 109, 0, false);
  Label80Str = label("Label80Str", "In Reset", 94, 109, 0, true);
  Label81 = label("Label81", "Z0 STATUS", 11, 123, 0, false);
  Label81Str = label("Label81Str", "In Reset", 94, 123, 0, true);
  for (auto [caption, value] : {std::pair{Label33, PCStr},
                                {Label34, CRStr},
                                {Label35, MSRStr},
                                {Label69, XERStr},
                                {Label70, LRStr},
                                {Label71, CTRStr},
                                {Label52, FPSCRStr},
                                {Resetscriptlabel, Resetscriptstr},
                                {Label80, Label80Str},
                                {Label81, Label81Str}})
    zdb::platform::pair_labels(caption, static_cast<zdb::platform::value_label*>(value));
  for (size_t k = 0; k < 32; ++k)
    zdb::platform::pair_labels(grid_captions[k], static_cast<zdb::platform::value_label*>(grid_values[k]));
  TabControl1 = new QTabBar(this);
  TabControl1->setObjectName("TabControl1");
  TabControl1->setShape(QTabBar::RoundedSouth);
  QFont f("Times New Roman");
  f.setBold(true);
  f.setPixelSize(13);
  TabControl1->setFont(f);
  connect(TabControl1, &QTabBar::currentChanged, this, [this](int i) {
    if (!syncing_) guarded([&] { TabControl1Change(i); });
  });
  TabControl1->setAccessibleName("Register set");
  int right = 0, bottom = 0;
  for (QLabel* l : grid_panel_->findChildren<QLabel*>()) {
    right = std::max(right, l->x() + l->sizeHint().width());
    bottom = std::max(bottom, l->y() + l->sizeHint().height());
  }
  grid_panel_->resize(right + 11, bottom + 4);
  grid_area_->setWidget(grid_panel_);
  grid_panel_->setAutoFillBackground(false);  // the window's own background shows through
  guarded([&] { FormCreate(); });
}

TCPUWin::~TCPUWin() { win::cpu_form_destroy(); }

void TCPUWin::FormCreate() {
  win::cpu_form_create(*this);
  zdb::shell::window_placement_record p;
  p.left = 202;
  p.top = 130;
  p.width = 317;
  p.height = 454;
  zdb::shell::read_window_placement(zdb::shell::app_state.desktop_file_name, "CPU", p, false);
  zdb::forms::apply_placement(this, p, "CPU");
  auto set = [this](int item, uint32_t f, uint32_t b) { set_cpu_window_color(item, f, b); };
  auto& colors = zdb::shell::window_colors();
  colors.register_window_color(set, "CPU Window - CPU Register Names", 0x000000, win::clr_window, 0, win::kind_foreground);
  colors.register_window_color(set, "CPU Window - CPU Register Values", 0x800000, win::clr_window, 1, win::kind_foreground);
  colors.register_window_color(set, "CPU Window - CPU Window Background", win::clr_window, win::clr_window, 2,
                               win::kind_background);
  layout_changed();
  values_changed();
}

void TCPUWin::TabControl1Change(int index) { win::TabControl1Change(index); }

void TCPUWin::set_cpu_window_color(int item, uint32_t foreground, uint32_t background) {
  auto recolor = [](QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
  };
  if (item == 0) {
    for (QLabel* l : {Label33, Label34, Label35, Label69, Label70, Label71, Label52}) recolor(l, zdb::forms::qcolor_of(foreground));
    for (QLabel* l : grid_captions) recolor(l, zdb::forms::qcolor_of(foreground));
  } else if (item == 1) {
    for (QLabel* l : {PCStr, CRStr, MSRStr, FPSCRStr, XERStr, CTRStr, LRStr}) recolor(l, zdb::forms::qcolor_of(foreground));
    for (QLabel* l : grid_values) recolor(l, zdb::forms::qcolor_of(foreground));
  } else if (item == 2) {
    QPalette p = palette();
    p.setColor(QPalette::Window, zdb::forms::qcolor_of(background));
    setPalette(p);
    setAutoFillBackground(true);
  }
}

void TCPUWin::copy_pair(const win::cpu_pair& p, QLabel* caption, QLabel* value) {
  if (caption) {
    caption->setText(QString::fromStdString(p.caption));
    caption->adjustSize();
    caption->setVisible(p.caption_visible);
  }
  if (value) {
    value->setText(QString::fromStdString(p.value));
    value->adjustSize();
    value->setVisible(p.value_visible);
  }
}

void TCPUWin::layout_changed() {
  const auto& m = win::cpu_window;
  syncing_ = true;
  if (TabControl1->count() != static_cast<int>(m.tabs.size()) ||
      (TabControl1->count() && TabControl1->tabText(0).toStdString() != m.tabs[0]) ||
      (TabControl1->count() > 1 && TabControl1->tabText(1).toStdString() != m.tabs[1])) {
    while (TabControl1->count()) TabControl1->removeTab(0);
    for (const auto& t : m.tabs) TabControl1->addTab(QString::fromStdString(t));
  }
  TabControl1->setCurrentIndex(m.tab_index);
  place_tabs();
  syncing_ = false;
  values_changed();
}

// The tabs keep to the bottom edge whatever size the window takes.
void TCPUWin::place_tabs() {
  const int tabs = TabControl1->sizeHint().height();
  setMinimumSize(160, tabs + 4 * 14);  // the tab bar and a few register rows always show
  TabControl1->setGeometry(0, height() - tabs, width(), tabs);
  grid_area_->setGeometry(0, 0, width(), std::max(0, height() - tabs));
}

void TCPUWin::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place_tabs();
}

void TCPUWin::values_changed() {
  const auto& m = win::cpu_window;
  copy_pair(m.pc, Label33, PCStr);
  copy_pair(m.cr, Label34, CRStr);
  copy_pair(m.msr, Label35, MSRStr);
  copy_pair(m.xer, Label69, XERStr);
  copy_pair(m.lr, Label70, LRStr);
  copy_pair(m.ctr, Label71, CTRStr);
  for (size_t k = 0; k < 32; ++k) copy_pair(m.grid[k], grid_captions[k], grid_values[k]);
  copy_pair(m.fpscr, Label52, FPSCRStr);
  copy_pair(m.reset_script, Resetscriptlabel, Resetscriptstr);
  copy_pair(m.z1_status, Label80, Label80Str);
  copy_pair(m.z0_status, Label81, Label81Str);
}

bool TCPUWin::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick) {
    const int selector = o->property("register_selector").toInt();
    guarded([&] { win::Label1DblClick(selector); });
    return true;
  }
  return QWidget::eventFilter(o, e);
}

void TCPUWin::keyPressEvent(QKeyEvent* e) {
  if (e->text().isEmpty()) return;
  char c = e->text().at(0).toLatin1();
  guarded([&] { zdb::shell::redirect_key_to_command_window(c); });
}
