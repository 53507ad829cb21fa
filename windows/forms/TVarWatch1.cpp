#include "windows/forms/TVarWatch1.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/window_placement.h"
#include "shell/messages.h"
#include "windows/forms/color_value.h"
#include "windows/window_colors.h"
#include "windows/symbol_list.h"
#include "debuginfo/source_map.h"
#include "platform/forms/fixed_font.h"

namespace w = zdb::windows;
using zdb::forms::guarded;
using zdb::forms::qcolor_of;

int variable_rows_model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !window ? 0 : static_cast<int>(window->variables.size());
}

QVariant variable_rows_model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !window) return {};
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(w::variable_row_text(*window, index.row()));
    case Qt::ForegroundRole:
      return qcolor_of(w::variable_row_is_pointer(*window, index.row()) ? window->pointer_text : window->normal_text);
    default: return {};
  }
}

void variable_rows_model::reload() {
  beginResetModel();
  endResetModel();
}

TVarWatch1::TVarWatch1(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("TVarWatch1");
  Panel1 = new QWidget(this);
  BitBtn3 = new QPushButton("List Variables", Panel1);
  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->addItems({"List All Variables", "List Globals", "List Locals", "List Register Variables",
                       "List Functions"});
  BitBtn2 = new QPushButton("Add Register", Panel1);
  BitBtn1 = new QPushButton("Add Variable", Panel1);
  Panel3 = new QWidget(Panel1);
  Z1Radio = new QRadioButton("Z1", Panel3);
  Z0Radio = new QRadioButton("Z0", Panel3);
  auto* core = new QHBoxLayout(Panel3);
  core->setContentsMargins(0, 0, 0, 0);
  core->addWidget(Z1Radio);
  core->addWidget(Z0Radio);
  auto* rows = new QVBoxLayout(Panel1);
  core_row_ = new QHBoxLayout;
  core_row_->addStretch(1);
  rows->addLayout(core_row_);
  auto* top = buttons_row_ = new QHBoxLayout;
  rows->addLayout(top);
  top->addWidget(Panel3);
  top->addStretch(1);
  top->addWidget(BitBtn3);
  top->addWidget(ComboBox1);
  top->addWidget(BitBtn2);
  top->addWidget(BitBtn1);
  top->addStretch(1);
  Listbox1 = new QListView(this);
  Listbox1->setObjectName("Listbox1");
  Listbox1->setAccessibleName("Variables");
  Listbox1->setFont(zdb::platform::fixed_pitch_font());
  Listbox1->setUniformItemSizes(true);
  Listbox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Listbox1->setContextMenuPolicy(Qt::CustomContextMenu);
  rows_ = new variable_rows_model(this);
  Listbox1->setModel(rows_);
  Listbox1->installEventFilter(this);
  Listbox1->viewport()->installEventFilter(this);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->addWidget(Panel1);
  all->addWidget(Listbox1, 1);
  PopupMenu1 = new QMenu(this);
  AddVariable1 = PopupMenu1->addAction("&Add Variable");
  ModifyVariable1 = PopupMenu1->addAction("&Modify Variable");
  DeleteVariable1 = PopupMenu1->addAction("&Delete Variable");
  ExamineVariable1 = PopupMenu1->addAction("&Examine Variable");
  ClearAll1 = PopupMenu1->addAction("&Clear All");
  PopupMenu1->addSeparator();
  Help1 = PopupMenu1->addAction("&Help...");
  resize(420, 220);

  connect(Listbox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            if (!updating_ && record) record->selected = now.isValid() ? now.row() : -1;
          });
  connect(Listbox1, &QListView::doubleClicked, this, [this] { guarded([&] { kListBox1DblClick(); }); });
  connect(Listbox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    guarded([&] { PopupMenu1Popup(); });
    PopupMenu1->popup(Listbox1->viewport()->mapToGlobal(p));
  });
  connect(AddVariable1, &QAction::triggered, this, [this] { guarded([&] { AddVariableClick1(); }); });
  connect(ModifyVariable1, &QAction::triggered, this, [this] { guarded([&] { ModifyVariable1Click(); }); });
  connect(DeleteVariable1, &QAction::triggered, this, [this] { guarded([&] { DeleteVariable1Click(); }); });
  connect(ExamineVariable1, &QAction::triggered, this, [this] { guarded([&] { ExamineVariable1Click(); }); });
  connect(ClearAll1, &QAction::triggered, this, [this] { guarded([&] { ClearAll1Click(); }); });
  connect(Help1, &QAction::triggered, this, [this] { guarded([&] { Help1Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn2Click(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn3Click(); }); });
  connect(ComboBox1, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { guarded([&] { ComboBox1Click(i); }); });
  connect(Z1Radio, &QRadioButton::clicked, this, [this] { guarded([&] { Z1RadioClick(); }); });
  connect(Z0Radio, &QRadioButton::clicked, this, [this] { guarded([&] { Z0RadioClick(); }); });

  // FormCreate
  record = &w::create_variables_window(this, zdb::shell::app_state.desktop_file_name);
  rows_->window = record;
  setWindowTitle(QString::fromStdString(record->caption));
  // The listing controls first: the window's smallest size depends on which of them show.
  controls_changed();
  // The saved placement, "VARIABLES" for window 1 and "VARIABLES2" for window 2.
  const std::string section = record->window_number == 1 ? "VARIABLES" : "VARIABLES" + std::to_string(record->window_number);
  zdb::shell::window_placement_record placement = zdb::forms::placement_of(this);
  placement.visible = false;
  zdb::shell::read_window_placement(zdb::shell::app_state.desktop_file_name, section, placement, false);
  zdb::forms::apply_placement(this, placement, section);
  Panel3->setVisible(record->core_panel_visible);
  w::set_characters_per_line(*record, fitting_columns());
  controls_changed();
  lines_changed();
}

int TVarWatch1::fitting_columns() const {
  return zdb::platform::columns_fitting(Listbox1->viewport()->width() - 2 * zdb::platform::item_text_margin(Listbox1),
                                        Listbox1->font());
}

TVarWatch1::~TVarWatch1() {
  if (record) w::destroy_variables_window(record->window_number, zdb::shell::app_state.desktop_file_name);
}

void TVarWatch1::show_window() { show(); }

void TVarWatch1::select_row(int row) {
  updating_ = true;
  if (row >= 0 && row < rows_->rowCount()) Listbox1->setCurrentIndex(rows_->index(row));
  updating_ = false;
}

void TVarWatch1::lines_changed() {
  if (!record) return;
  const int selected = record->selected;
  rows_->reload();
  select_row(selected);
  record->selected = selected;
}

// The core buttons join the row of the others when the window is wide enough, else they take a row
// of their own: the window never grows for them past its place on the screen. Arranged before the
// controls change: a control shown in a shown window grows the window at once.
void TVarWatch1::arrange_panel(bool core, bool list_button, bool combo) {
  const int spacing = std::max(0, buttons_row_->spacing());
  const QMargins m = buttons_row_->contentsMargins();
  int need = m.left() + m.right() - spacing;
  const std::pair<QWidget*, bool> controls[] = {
      {Panel3, core}, {BitBtn3, list_button}, {ComboBox1, combo}, {BitBtn2, true}, {BitBtn1, true}};
  for (const auto& [w, shown] : controls)
    if (shown) need += std::max(w->minimumSizeHint().width(), w->minimumWidth()) + spacing;
  const bool in_row = buttons_row_->indexOf(Panel3) >= 0;
  const bool one_row = !core || need <= width();
  if (one_row == in_row) return;
  if (one_row) {
    core_row_->removeWidget(Panel3);
    buttons_row_->insertWidget(0, Panel3);
  } else {
    buttons_row_->removeWidget(Panel3);
    core_row_->insertWidget(0, Panel3);
  }
}

void TVarWatch1::controls_changed() {
  if (!record) return;
  arrange_panel(record->core_panel_visible, record->list_button_visible, record->combo_visible);
  Panel3->setVisible(record->core_panel_visible);
  Z1Radio->setEnabled(record->core_panel_visible);
  Z0Radio->setEnabled(record->core_panel_visible);
  Z1Radio->setChecked(record->z1_checked);
  Z0Radio->setChecked(!record->z1_checked);
  BitBtn3->setVisible(record->list_button_visible);
  BitBtn3->setEnabled(record->list_button_enabled);
  ComboBox1->setVisible(record->combo_visible);
  ComboBox1->setEnabled(record->combo_enabled);
  QPalette p = Listbox1->palette();
  p.setColor(QPalette::Base, qcolor_of(record->normal_background));
  p.setColor(QPalette::Text, qcolor_of(record->normal_text));
  p.setColor(QPalette::Highlight, qcolor_of(record->selected_background));
  p.setColor(QPalette::HighlightedText, qcolor_of(record->selected_text));
  Listbox1->setPalette(p);
  Listbox1->viewport()->update();
}

void TVarWatch1::FormShow() {
  w::update_variables_windows_lists();
  w::refresh_variables_windows();
}

void TVarWatch1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  guarded([&] { FormShow(); });
}

void TVarWatch1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  arrange_panel(!Panel3->isHidden(), !BitBtn3->isHidden(), !ComboBox1->isHidden());
  fit_rows();
}

void TVarWatch1::fit_rows() {
  if (!record) return;
  const uint16_t was = record->characters_per_line;
  w::set_characters_per_line(*record, fitting_columns());
  // Rows of another width: the list measures them again (its scroll range follows the widest row).
  if (record->characters_per_line != was) lines_changed();
  Listbox1->viewport()->update();
}

bool TVarWatch1::eventFilter(QObject* watched, QEvent* e) {
  // The list's inside narrows when its vertical scroll bar appears, without the window being resized.
  if (watched == Listbox1->viewport() && e->type() == QEvent::Resize) guarded([&] { fit_rows(); });
  if (watched == Listbox1 && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
      case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Insert: case Qt::Key_Backspace: case Qt::Key_Delete:
        guarded([&] { kListBox1KeyDown(k->key()); });
        return true;
      default: break;
    }
    const QString t = k->text();
    if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() < 127) {
      // Keys typed into a target window go to the command window.
      guarded([&] {
        char key = static_cast<char>(t[0].unicode());
        zdb::shell::redirect_key_to_command_window(key);
      });
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TVarWatch1::kListBox1DblClick() {
  switch (w::variables_double_click(*record)) {
    case w::variable_action::add: return AddVariableClick1();
    case w::variable_action::modify: return ModifyVariable1Click();
    case w::variable_action::examine: return ExamineVariable1Click();
    default: return;
  }
}

void TVarWatch1::kListBox1KeyDown(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Insert) return AddVariableClick1();
  DeleteVariable1Click();
}

void TVarWatch1::PopupMenu1Popup() {
  const w::popup_state p = w::variables_popup(*record);
  AddVariable1->setEnabled(p.add_enabled);
  DeleteVariable1->setEnabled(p.delete_enabled);
  ModifyVariable1->setEnabled(p.modify_enabled);
  ExamineVariable1->setEnabled(p.examine_enabled);
}

void TVarWatch1::AddVariableClick1() { w::variable_dialogs().run_add_variable(*record, w::vt_default); }

void TVarWatch1::ModifyVariable1Click() {
  w::TVariable* v = w::selected_variable(*record);
  if (!v || v->display_line.empty() || v->display_line.find('&') != std::string::npos) return;
  w::modify_watch_variable(*record, *v);
}

void TVarWatch1::DeleteVariable1Click() {
  if (record->selected == 0 && record->variables.size() == 1) return;
  w::delete_watch_variable(*record, record->selected);
}

void TVarWatch1::ExamineVariable1Click() {
  w::TVariable* v = w::selected_variable(*record);
  if (!v) return;
  const std::string expression = v->expression;
  w::refresh_variable_line(*record, *v, true);
  record->selected = static_cast<int>(record->variables.size()) - 1;
  lines_changed();
  w::variable_dialogs().run_examiner(*record, expression);
}

void TVarWatch1::ClearAll1Click() { w::clear_all_variables(*record); }

void TVarWatch1::Help1Click() { w::open_window_help(); }

void TVarWatch1::BitBtn1Click() { zdb::shell::execute_command(record->window_number == 1 ? "var" : "var2"); }
void TVarWatch1::BitBtn2Click() { zdb::shell::execute_command(record->window_number == 1 ? "_TR" : "_TR2"); }
// The MAP information's symbol viewer.
void TVarWatch1::BitBtn3Click() { zdb::debuginfo::list_symbols_to_viewer(); }
void TVarWatch1::ComboBox1Click(int item) {
  if (!isVisible()) return;
  // The items in their order, as listing kinds.
  static constexpr uint8_t kinds[] = {zdb::debuginfo::list_all, zdb::debuginfo::list_globals,
                                      zdb::debuginfo::list_locals, zdb::debuginfo::list_registers,
                                      zdb::debuginfo::list_functions};
  if (item >= 0 && item < 5) w::show_symbol_list(kinds[item], record->window_number);
  Listbox1->setFocus();
}

void TVarWatch1::Z1RadioClick() {
  record->z1_checked = true;
  controls_changed();
  w::refresh_variables_windows();
}

void TVarWatch1::Z0RadioClick() {
  record->z1_checked = false;
  controls_changed();
  w::refresh_variables_windows();
}
