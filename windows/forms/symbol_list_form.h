// The symbol-list windows' one design: a grid over the model's table (no item per cell), "&Done" and
// the add button. The five forms differ only in their listing kind.
#pragma once
#include <QAbstractTableModel>
#include <QDialog>

#include "windows/symbol_list.h"

class QPushButton;
class QTableView;

namespace zdb::forms {

class symbol_table_model : public QAbstractTableModel {
 public:
  explicit symbol_table_model(uint8_t kind, QObject* parent) : QAbstractTableModel(parent), kind_(kind) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const windows::symbol_table& table() const { return windows::symbol_list(kind_).table; }
  uint8_t kind_;
};

class symbol_list_form : public QDialog, public windows::symbol_list_view {
  Q_OBJECT
 public:
  symbol_list_form(uint8_t kind, const char* form_name, QWidget* parent = nullptr);
  ~symbol_list_form() override;

  void table_changed() override;
  void show_modal() override;

  QTableView* StringGrid1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* addVar = nullptr;

  void FormShow();
  void FormResize();
  void addVarClick();
  void StringGrid1DblClick(const QModelIndex& index);
  int selected_grid_row() const;  // grid row (header is 0), -1 none

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  uint8_t kind_;
  symbol_table_model* model_;
};

}  // namespace zdb::forms
