#include "windows/forms/symbol_list_form.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/forms/form_guard.h"

namespace zdb::forms {

// The table's row 0 is the grid's header row.
int symbol_table_model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(0, table().row_count() - table().fixed_rows());
}
int symbol_table_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table().column_count(); }

QVariant symbol_table_model::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return QString::fromStdString(table().cell(index.column(), index.row() + table().fixed_rows()));
}

QVariant symbol_table_model::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole || o != Qt::Horizontal || table().fixed_rows() < 1) return {};
  return QString::fromStdString(table().cell(section, 0));
}

symbol_list_form::symbol_list_form(uint8_t kind, const char* form_name, QWidget* parent)
    : QDialog(parent), kind_(kind) {
  setObjectName(form_name);
  const auto& row = windows::symbol_list_forms[0];
  for (const auto& r : windows::symbol_list_forms)
    if (r.kind == kind) setWindowTitle(r.caption), addVar = new QPushButton(r.add_caption, this);
  if (!addVar) addVar = new QPushButton(row.add_caption, this);
  addVar->setObjectName("addVar");
  addVar->setDefault(true);
  BitBtn2 = new QPushButton("&Done", this);
  BitBtn2->setObjectName("BitBtn2");
  StringGrid1 = new QTableView(this);
  StringGrid1->setAccessibleName("Symbols");
  StringGrid1->setObjectName("StringGrid1");
  model_ = new symbol_table_model(kind, this);
  StringGrid1->setModel(model_);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setDefaultSectionSize(StringGrid1->fontMetrics().height() + 4);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(addVar);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StringGrid1, 1);
  layout->addLayout(buttons);
  resize(640, 420);
  windows::clear_symbol_grid(windows::symbol_list(kind_).table);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(addVar, &QPushButton::clicked, this, [this] { guarded([this] { addVarClick(); }); });
  connect(StringGrid1, &QTableView::doubleClicked, this,
          [this](const QModelIndex& i) { guarded([&] { StringGrid1DblClick(i); }); });
  // The columns follow the grid's own width, which is known only once the grid is laid out.
  StringGrid1->viewport()->installEventFilter(this);
  windows::symbol_list(kind_).view = this;
}

bool symbol_list_form::eventFilter(QObject* watched, QEvent* e) {
  if (watched == StringGrid1->viewport() && e->type() == QEvent::Resize) guarded([this] { FormResize(); });
  return QDialog::eventFilter(watched, e);
}

symbol_list_form::~symbol_list_form() {
  if (windows::symbol_list(kind_).view == this) windows::symbol_list(kind_).view = nullptr;
}

void symbol_list_form::table_changed() { model_->reset(); }

void symbol_list_form::FormShow() {
  windows::fill_symbol_list(kind_);
  FormResize();
}

void symbol_list_form::FormResize() {
  const int w = StringGrid1->viewport()->width();
  const double fractions[] = {0.3, 0.2, 0.3, 0.4};
  for (int c = 0; c < model_->columnCount() && c < 4; ++c) StringGrid1->setColumnWidth(c, int(w * fractions[c]));
}

void symbol_list_form::show_modal() {
  FormShow();
  if (QGuiApplication::platformName() == "offscreen") {
    std::fprintf(stderr, "%s: nobody to close it offscreen, shown without waiting.\n", qPrintable(windowTitle()));
    show();
    return;
  }
  exec();
}

int symbol_list_form::selected_grid_row() const {
  const QModelIndex i = StringGrid1->currentIndex();
  return i.isValid() ? i.row() + windows::symbol_list(kind_).table.fixed_rows() : -1;
}

void symbol_list_form::addVarClick() { windows::symbol_list_choose(kind_, selected_grid_row()); }

void symbol_list_form::StringGrid1DblClick(const QModelIndex& index) {
  // Only over a data row; the header is not a row of the view.
  if (!index.isValid()) return;
  windows::symbol_list_choose(kind_, selected_grid_row());
}

}  // namespace zdb::forms
