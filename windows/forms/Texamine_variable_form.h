// Texamine_variable_form: "Examine Variable": a structured variable as a read-only tree, built in full
// before it opens; any node can be added to the variables window that opened it.
#pragma once
#include <QAbstractItemModel>
#include <QDialog>
#include <QPushButton>
#include <QTreeView>

#include "windows/variable_examiner.h"

// The examination's nodes; texts are made only for the rows on screen.
class examine_tree_model : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit examine_tree_model(const zdb::windows::examination_record& e, QObject* parent)
      : QAbstractItemModel(parent), e_(e) {}
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const zdb::windows::examination_record& e_;
};

class Texamine_variable_form : public QDialog {
  Q_OBJECT
 public:
  explicit Texamine_variable_form(zdb::windows::examination_record& e, QWidget* parent = nullptr);

  QTreeView* TreeView1;
  QPushButton* CloseBtn;
  QPushButton* AddVarBtn;

  int selected_node() const;
  void AddVarBtnClick();
  void TreeView1DblClick();

 private:
  zdb::windows::examination_record& e_;
  examine_tree_model* model_;
};

// Builds the examination of the expression for variables window n and shows it modally; a failed
// build shows nothing (the limit texts in an error box).
void open_examiner_form(int window, const std::string& expression);
