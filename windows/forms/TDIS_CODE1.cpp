/*
 * Form for a code window showing disassembly or source, backed by a code_window_record that
 * FormCreate gets from create_code_window at the end of the constructor. Buttons, menu items, list
 * events and keys are passed to zdb::windows functions with *model_. state_changed copies model
 * fields back into the widgets, with syncing_ set so those copies are not echoed back. Rows come
 * from visible_code_rows and are cached in row_cache_: the first five characters of each row's
 * text are a mark field that is never drawn, and the icon number selects one of ten pixmaps made
 * here. Each window registers four colour items and serves hover hints by its window number.
 */
#include "windows/forms/TDIS_CODE1.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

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

// The icon width is also the text's left indent, and it is taken off the width used for columns.
// Row height is never below it.
constexpr int icon_size = 16;

// Our own ten marks: 0 PC on a breakpoint, 1 breakpoint, 2 PC, 3 nothing; 4..7 the same on a row with
// code; 8 breakpoint on a source line's first instruction, 9 a source line's first instruction.
QPixmap make_icon(int n, const QColor& background) {
  QPixmap pm(icon_size, icon_size);
  pm.fill(background);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Marks 4..7 reuse the shapes of 0..3 through n % 4; marks 8 and 9 get -1. For example, n = 6
  // gives base 2, which draws the PC arrow plus the green square.
  const int base = n < 8 ? n % 4 : -1;
  const bool bp = base == 0 || base == 1 || n == 8;
  const bool pc = base == 0 || base == 2;
  if (n >= 4 && n <= 7) {
    p.setBrush(QColor(0, 128, 0));
    p.setPen(Qt::NoPen);
    p.drawRect(1, 7, 2, 2);
  }
  if (bp) {
    p.setBrush(QColor(220, 0, 0));
    p.setPen(QColor(128, 0, 0));
    p.drawEllipse(4, 3, 9, 9);
  }
  if (pc) {
    p.setBrush(QColor(255, 200, 0));
    p.setPen(Qt::black);
    const QPoint arrow[] = {{4, 5}, {10, 5}, {10, 2}, {15, 8}, {10, 14}, {10, 11}, {4, 11}};
    p.drawPolygon(arrow, 7);
  }
  // Mark 8 has bp set and so also gets the red circle, while mark 9 gets the small filled square
  // instead.
  if (n == 8 || n == 9) {
    p.setPen(QColor(0, 0, 160));
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(9, 7, 7, 9), Qt::AlignCenter, "S");
    if (n == 9) {
      p.setBrush(QColor(0, 0, 160));
      p.drawRect(3, 6, 3, 3);
    }
  }
  return pm;
}

// The hint popup asks at a screen position; the window of that number answers for its list.
void code_hint_provider(int x, int y, int32_t window, int32_t, int32_t, std::string& text) {
  // The text stays empty when the window number has no record or its view is not a TDIS_CODE1.
  // Global coordinates are mapped into the list viewport before asking.
  text.clear();
  win::code_window_record* w = win::code_window(window);
  auto* form = w ? dynamic_cast<TDIS_CODE1*>(w->view) : nullptr;
  if (!form) return;
  const QPoint at = form->Listbox1->viewport()->mapFromGlobal(QPoint(x, y));
  text = form->hint_text(at.x(), at.y());
}

// A row as a screen reader gets it: its text without the mark field, or what the marks say.
QString reader_row(win::code_window_record* model, int64_t row, bool state) {
  const auto rows = model ? win::visible_code_rows(*model, row, 1) : std::vector<win::code_row>{};
  if (rows.empty()) return {};
  if (state) return QString::fromStdString(win::row_state_words(rows[0].text));
  // Rows of five characters or fewer have no visible text and read as empty.
  return rows[0].text.size() <= 5 ? QString() : QString::fromStdString(rows[0].text.substr(5));
}

}  // namespace

TDIS_CODE1::TDIS_CODE1(QWidget* parent)
    : QWidget(parent), hint_window_(this, [this] { return model_ ? model_->caption : std::string(); }) {
  setObjectName("TDIS_CODE1");
  setWindowTitle("Code Window");
  buttonbar1 = new QWidget(this);
  buttonbar1->setObjectName("buttonbar1");
  auto* bar = new QHBoxLayout(buttonbar1);
  bar->setContentsMargins(2, 1, 2, 1);
  struct button { const char* name; int tag; const char* hint; const char* text; };
  const button buttons[] = {{"step_button", 4, "Assembly Level Step", "St"},
                            {"stepfor_button", 5, "Assembly Level Multiple Step", "SF"},
                            {"go_button", 6, "Assembly Level GO", "Go"},
                            {"SpeedButton8", 7, "Stop", "X"},
                            {"Hstep_button", 81, "Source Step", "HS"},
                            {"HStepfor_button", 82, "Source Multi-step", "HF"},
                            {"hGO_button", 83, "Source GO", "HG"}};
  // The buttons table and speed_buttons are indexed together, so the table needs at least
  // speed_buttons.size() entries.
  for (size_t i = 0; i < speed_buttons.size(); ++i) {
    auto* b = new QToolButton(buttonbar1);
    b->setObjectName(buttons[i].name);
    b->setToolTip(buttons[i].hint);
    b->setText(buttons[i].text);
    b->setProperty("Tag", buttons[i].tag);
    const int tag = buttons[i].tag;
    // The tag tells step_buttonClick which of the seven buttons was pressed.
    connect(b, &QToolButton::clicked, this, [this, tag] { guarded([&] { win::step_buttonClick(*model_, tag); }); });
    bar->addWidget(b);
    speed_buttons[i] = b;
  }
  Z1Radio = new QRadioButton("Z1", buttonbar1);
  Z1Radio->setObjectName("Z1Radio");
  Z0Radio = new QRadioButton("Z0", buttonbar1);
  Z0Radio->setObjectName("Z0Radio");
  bar->addWidget(Z1Radio);
  bar->addWidget(Z0Radio);
  bar->addStretch();
  for (QRadioButton* r : {Z1Radio, Z0Radio})
    connect(r, &QRadioButton::clicked, this, [this, r] {
      guarded([&] {
        // One handler serves both radios: r == Z1Radio tells the model which one was clicked,
        // together with whether the window is visible.
        if (!syncing_) win::Z0RadioClick(*model_, r == Z1Radio, isVisible());
      });
    });
  // The bar stays hidden until state_changed shows it for button_bar_visible.
  buttonbar1->hide();

  Listbox1 = new zdb::forms::VirtualListBox(this);
  Listbox1->setObjectName("Listbox1");
  Listbox1->setAccessibleName("Code");
  Listbox1->setFont(zdb::platform::fixed_pitch_font());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buttonbar1);
  layout->addWidget(Listbox1);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  auto item = [this](QMenu* m, const char* name, const char* caption, auto handler) {
    QAction* a = m->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, handler] { guarded([&] { handler(*model_); }); });
    return a;
  };
  SetBreakpointATCursor1 = item(PopupMenu1, "SetBreakpointATCursor1", "Toggle &Breakpoint at Cursor", win::SetBreakpointATCursor1Click);
  SetPCatCursor1 = item(PopupMenu1, "SetPCatCursor1", "Set &PC at Cursor", win::SetPCatCursor1Click);
  GotilAddressatCursor1 = item(PopupMenu1, "GotilAddressatCursor1", "&Gotil Address at Cursor", win::GotilAddressatCursor1Click);
  PopupMenu1->addSeparator()->setObjectName("N3");
  SetBaseAddress1 = item(PopupMenu1, "SetBaseAddress1", "&Set Base Address", win::SetBaseAddress1Click);
  SetBaseAddresstoPC1 = item(PopupMenu1, "SetBaseAddresstoPC1", "Set Base &Address to PC", win::SetBaseAddresstoPC1Click);
  SetBaseAddresstoCursor1 = item(PopupMenu1, "SetBaseAddresstoCursor1", "Set Base Address to &Cursor", win::SetBaseAddresstoCursor1Click);
  PopupMenu1->addSeparator()->setObjectName("N2");
  SelectSourceModule1 = item(PopupMenu1, "SelectSourceModule1", "Select Source &Module", win::SelectSourceModule1Click);
  PopupMenu1->addSeparator()->setObjectName("N1");
  ShowDisassemblyONLY1 = PopupMenu1->addMenu("Show &Disassembly Only");
  ShowDisassemblyONLY1->setObjectName("ShowDisassemblyONLY1");
  ShowDisassemblyOnly2 = item(ShowDisassemblyONLY1, "ShowDisassemblyOnly2", "Show &Disassembly", win::ShowDisassemblyOnly2Click);
  ShowSourceOnly2 = item(ShowDisassemblyONLY1, "ShowSourceOnly2", "Show &Source/Disassembly", win::ShowSourceOnly2Click);
  ShowDisassemblyOnly2->setCheckable(true);
  ShowSourceOnly2->setCheckable(true);
  PopupMenu1->addSeparator()->setObjectName("N4");
  Help1 = PopupMenu1->addAction("&Help...");
  Help1->setObjectName("Help1");
  connect(Help1, &QAction::triggered, this, [] { guarded([] { win::Help1Click(); }); });
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { guarded([&] { PopupMenu1Popup(); }); });

  Listbox1->draw_item = [this](QPainter& p, const QRect& r, int64_t row, bool sel) { Listbox1DrawItem(p, r, row, sel); };
  Listbox1->top_index_changed = [this](int64_t top) {
    // While state_changed sets the top row, syncing_ keeps that scroll from being reported back to
    // the model.
    if (!syncing_) win::Listbox1TopIndexChanged(*model_, top);
  };
  Listbox1->clicked = [this] {
    // The selection is clamped to INT32_MAX because selected_row is an int.
    model_->selected_row = static_cast<int>(std::min<int64_t>(Listbox1->selected(), INT32_MAX));
    ListBox1Click();
  };
  Listbox1->double_clicked = [this] { Listbox1DblClick(); };
  Listbox1->resized = [this] {
    if (model_) zdb::windows::refresh_code_window(*model_);
  };
  // The x of the last press is kept for Listbox1DblClick, which passes it to the model.
  Listbox1->mouse_down = [this](int x, int) { mouse_x_ = x; };
  Listbox1->mouse_move = [this](int, int) { Listbox1MouseMove(); };
  Listbox1->row_text = [this](int64_t row) { return reader_row(model_, row, false); };
  Listbox1->row_state = [this](int64_t row) { return reader_row(model_, row, true); };
  Listbox1->key_pressed = [this](int key, const QString& text) {
    // End, Home, Left and Right become the model's key codes. Other keys send their first
    // character, as Latin-1, to the command window. Keys with no text are dropped.
    if (key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_Right) {
      FormKeyDown(key == Qt::Key_End ? win::key_end : key == Qt::Key_Home ? win::key_home : key == Qt::Key_Left ? win::key_left : win::key_right);
      return;
    }
    if (text.isEmpty()) return;
    char c = text.at(0).toLatin1();
    zdb::shell::redirect_key_to_command_window(c);
  };
  resize(420, 300);
  // FormCreate runs last, so model_ is null for everything earlier in the constructor.
  guarded([&] { FormCreate(); });
}

TDIS_CODE1::~TDIS_CODE1() {
  // model_ stays null when FormCreate failed inside guarded, and then there is nothing to destroy.
  if (model_) win::destroy_code_window(*model_);
}

// The width is at least 1, so callers can divide by it.
int TDIS_CODE1::char_width() const { return std::max(1, QFontMetrics(Listbox1->font()).horizontalAdvance('1')); }

void TDIS_CODE1::FormCreate() {
  // Indexes 0..3 are normal, program counter, breakpoint and selected, matching the switch in
  // Listbox1DrawItem and the four names below.
  text_colors_ = {Qt::black, Qt::white, Qt::white, Qt::white};
  const QFontMetrics fm(Listbox1->font());
  // For example, a font 13 pixels high gives max(14, 16) = 16, so icons always fit in a row.
  Listbox1->set_row_height(std::max(std::abs(fm.height()) + 1, icon_size));
  model_ = &win::create_code_window(*this);
  const int n = model_->window_number;
  brushes_ = {zdb::forms::qcolor_of(win::clr_window), QColor(0, 0, 128), QColor(255, 0, 0),
              zdb::forms::qcolor_of(win::clr_active_caption)};
  zdb::shell::window_placement_record p;
  p.width = width();
  p.height = height();
  // Window 2 reads the section "CODE2". The current size is put into p first, so it serves as the
  // default.
  const std::string section = "CODE" + std::to_string(n);
  zdb::shell::read_window_placement(zdb::shell::app_state.desktop_file_name, section, p, false);
  zdb::forms::apply_placement(this, p, section);
  make_icons();
  const std::string prefix = "Code Window " + std::to_string(n);
  const char* names[] = {" - Normal Code", " - Program Counter", " - Breakpoint", " - Selected"};
  const uint32_t fg[] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  const uint32_t bg[] = {win::clr_window, 0x800000, 0x0000FF, win::clr_active_caption};
  // Item ids are 10 * n + i; for example, window 3's program-counter item is 31.
  // set_code_window_color gets i back with item % 10.
  for (int i = 0; i < 4; ++i)
    zdb::shell::window_colors().register_window_color(
        [this](int item, uint32_t f, uint32_t b) { set_code_window_color(item, f, b); }, prefix + names[i], fg[i], bg[i],
        10 * n + i, win::kind_both);
  // data1 from the placement picks the mode: 0 means disassembly only. state_changed stores the
  // mode in the zdb_data1 property.
  if (p.data1 == 0) win::ShowDisassemblyOnly2Click(*model_);
  else win::ShowSourceOnly2Click(*model_);
  win::clear_code_window_selection();
  state_changed();
}

void TDIS_CODE1::make_icons() {
  icons_.clear();
  // Icons are painted on the normal background, so they must be rebuilt whenever brush 0 changes.
  for (int i = 0; i < 10; ++i) icons_.push_back(make_icon(i, brushes_[0]));
}

void TDIS_CODE1::set_code_window_color(int item, uint32_t foreground, uint32_t background) {
  const int i = item % 10;
  // Item numbers whose last digit is outside 0..3 are ignored.
  if (i < 0 || i > 3) return;
  text_colors_[static_cast<size_t>(i)] = zdb::forms::qcolor_of(foreground);
  brushes_[static_cast<size_t>(i)] = zdb::forms::qcolor_of(background);
  // Only the normal colour sets the list's own colours and the icon backgrounds.
  if (i == 0) {
    Listbox1->set_colors(text_colors_[0], brushes_[0]);
    make_icons();
  }
  Listbox1->repaint_rows();
}

int TDIS_CODE1::client_rows() { return Listbox1->visible_rows(); }

int TDIS_CODE1::client_columns() {
  return std::max(1, zdb::platform::columns_fitting(Listbox1->viewport()->width() - icon_size, Listbox1->font()));
}

void TDIS_CODE1::state_changed() {
  if (!model_) return;
  syncing_ = true;
  const auto& m = *model_;
  if (windowTitle() != QString::fromStdString(m.caption)) setWindowTitle(QString::fromStdString(m.caption));
  Listbox1->set_row_count(m.item_count);
  Listbox1->set_top_row(m.top_row);
  Listbox1->set_selected(m.selected_row);
  buttonbar1->setVisible(m.button_bar_visible);
  Z1Radio->setChecked(m.z1_checked);
  Z0Radio->setChecked(m.z0_checked);
  ShowDisassemblyONLY1->setTitle(m.source_allowed ? "Show &Source/Disassembly" : "Show &Disassembly");
  ShowDisassemblyOnly2->setChecked(!m.source_allowed);
  ShowSourceOnly2->setChecked(m.source_allowed);
  SelectSourceModule1->setEnabled(m.source_allowed);
  setProperty("zdb_data1", m.source_allowed ? 1 : 0);
  syncing_ = false;
  repaint_rows();
}

// A step mostly moves the PC mark: only the rows whose text or icon changed are drawn again.
void TDIS_CODE1::repaint_rows() {
  if (!model_) return;
  const int64_t top = Listbox1->top_row();
  auto rows = win::visible_code_rows(*model_, top, Listbox1->visible_rows() + 1);
  // Rows are compared one by one only when the top row and the row count match. After a scroll, or
  // with no rows, the whole list is repainted.
  const bool same_rows = cache_top_ == top && rows.size() == row_cache_.size() && !rows.empty();
  std::vector<int64_t> changed;
  for (size_t i = 0; same_rows && i < rows.size(); ++i)
    if (rows[i].text != row_cache_[i].text || rows[i].icon != row_cache_[i].icon) changed.push_back(top + int64_t(i));
  // The cache is replaced before any repaint, so Listbox1DrawItem draws the new rows.
  row_cache_ = std::move(rows);
  cache_top_ = top;
  if (!same_rows) {
    Listbox1->repaint_rows();
    return;
  }
  for (int64_t row : changed) Listbox1->repaint_row(row);
}

void TDIS_CODE1::Listbox1DrawItem(QPainter& p, const QRect& r, int64_t row, bool selected) {
  auto& rows = row_cache_;
  // When drawing asks for a row outside the cache, or the list has scrolled, the rows are fetched
  // again from the current top.
  if (cache_top_ != Listbox1->top_row() || row < cache_top_ || row - cache_top_ >= static_cast<int64_t>(rows.size())) {
    cache_top_ = Listbox1->top_row();
    rows = win::visible_code_rows(*model_, cache_top_, Listbox1->visible_rows() + 1);
  }
  const auto& cr = rows[static_cast<size_t>(row - cache_top_)];
  size_t colour;
  // row_color looks at the row's text and the selection flag, and the result picks one of the four
  // colour pairs.
  switch (win::row_color(cr.text, selected)) {
    case win::row_colors::program_counter: colour = 1; break;
    case win::row_colors::breakpoint: colour = 2; break;
    case win::row_colors::selected: colour = 3; break;
    default: colour = 0;
  }
  p.fillRect(r, brushes_[colour]);
  p.setPen(text_colors_[colour]);
  const QString text = cr.text.size() > 5 ? QString::fromStdString(cr.text.substr(5)) : QString();
  p.drawText(r.adjusted(icon_size, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  // A negative or too-large icon number draws text only.
  if (cr.icon >= 0 && static_cast<size_t>(cr.icon) < icons_.size())
    p.drawPixmap(r.left(), r.top() + (r.height() - icon_size) / 2, icons_[static_cast<size_t>(cr.icon)]);
}

void TDIS_CODE1::PopupMenu1Popup() {
  zdb::shell::hide_hint();
  // All three cursor items are enabled or disabled together, as the model decides.
  const bool on = win::cursor_items_enabled(*model_);
  SetBreakpointATCursor1->setEnabled(on);
  SetPCatCursor1->setEnabled(on);
  GotilAddressatCursor1->setEnabled(on);
}

void TDIS_CODE1::Listbox1DblClick() { guarded([&] { win::Listbox1DblClick(*model_, mouse_x_); }); }

void TDIS_CODE1::ListBox1Click() { guarded([&] { win::ListBox1Click(*model_); }); }

void TDIS_CODE1::FormKeyDown(int key) { guarded([&] { win::FormKeyDown(*model_, key); }); }

std::string TDIS_CODE1::hint_text(int x, int y) {
  // row_at turns y into a row. The icon width and character width let the model turn x into a
  // column.
  return win::code_window_hint_text(*model_, x, Listbox1->row_at(y), icon_size, char_width());
}

void TDIS_CODE1::Listbox1MouseMove() {
  // The window number is passed so that code_hint_provider can find this form again.
  if (model_) zdb::shell::request_hint(code_hint_provider, model_->window_number, &hint_window_, 1200, 0, 0);
}

void TDIS_CODE1::FormResize() {
  // The minimum is two rows plus 2 pixels, plus the bar when it is shown. For example, 16-pixel
  // rows with the bar hidden give 34.
  const int min_height = 2 * Listbox1->row_height() + 2 + (buttonbar1->isVisible() ? buttonbar1->height() : 0);
  if (height() < min_height) resize(width(), min_height);
  if (model_) win::refresh_code_window(*model_);
}

void TDIS_CODE1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  guarded([&] { FormResize(); });
}

void TDIS_CODE1::keyPressEvent(QKeyEvent* e) {
  // Focus moves to the list so that later keys reach its key_pressed handler.
  Listbox1->setFocus();
  QWidget::keyPressEvent(e);
}

void TDIS_CODE1::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->popup(e->globalPos()); }
