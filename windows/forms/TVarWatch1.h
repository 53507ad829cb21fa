// TVarWatch1: a variables window ("Variables Window 1" or 2): the watched lines over a top panel with
// the listing controls, the Z1/Z0 core buttons and the Add buttons. The model is windows/variables_window.h.
#pragma once
#include <QAbstractListModel>
#include <QComboBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "windows/variables_window.h"

class variable_rows_model : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit variable_rows_model(QObject* parent) : QAbstractListModel(parent) {}
  zdb::windows::variables_window_record* window = nullptr;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reload();
};

class QHBoxLayout;

class TVarWatch1 : public QWidget, public zdb::windows::variables_window_view {
  Q_OBJECT
 public:
  explicit TVarWatch1(QWidget* parent = nullptr);
  ~TVarWatch1() override;

  bool window_visible() override { return isVisible(); }
  void show_window() override;
  void lines_changed() override;
  void controls_changed() override;

  zdb::windows::variables_window_record* record = nullptr;
  QListView* Listbox1;
  QWidget* Panel1;
  QPushButton* BitBtn3;
  QComboBox* ComboBox1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;
  QWidget* Panel3;
  QRadioButton* Z1Radio;
  QRadioButton* Z0Radio;
  QMenu* PopupMenu1;
  QAction* AddVariable1;
  QAction* ModifyVariable1;
  QAction* DeleteVariable1;
  QAction* ExamineVariable1;
  QAction* ClearAll1;
  QAction* Help1;

  void FormShow();
  void kListBox1DblClick();
  void kListBox1KeyDown(int key);
  void PopupMenu1Popup();
  void AddVariableClick1();
  void ModifyVariable1Click();
  void DeleteVariable1Click();
  void ExamineVariable1Click();
  void ClearAll1Click();
  void Help1Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void ComboBox1Click(int item);
  void Z1RadioClick();
  void Z0RadioClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  variable_rows_model* rows_;
  QHBoxLayout* core_row_ = nullptr;
  QHBoxLayout* buttons_row_ = nullptr;
  void arrange_panel(bool core, bool list_button, bool combo);
  bool updating_ = false;
  void select_row(int row);
  int fitting_columns() const;
  void fit_rows();
};
