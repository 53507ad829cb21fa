// TPickWIndow1: the pick window ("Pick Window"): a list of rows over a panel with OK, Cancel and the
// hot-key label. The model (windows/pick_window.h) decides; this form measures, shows and closes.
#pragma once
#include <QAbstractListModel>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include "windows/pick_window.h"

// The rows as the model gives them; only the visible rows are asked for.
class pick_list_model : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reload();
};

class TPickWIndow1 final : public QDialog, public zdb::windows::pick_window_view {
  Q_OBJECT
 public:
  explicit TPickWIndow1(QWidget* parent = nullptr);
  ~TPickWIndow1() override;

  int text_width(const std::string& text) override;
  int row_height() override;
  int screen_width() override;
  bool show_pick_modal() override;
  void pick_colors_changed() override;

  QListView* ListBox1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QLabel* Label1;  // the hot-key label

  void FormShow();
  void OKBtnClick();
  void CancelBtnClick();
  void ListBox1DblClick();
  void ListBox1CharToItem(char typed);
  void select_model_row();  // the model's selection into the list

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  pick_list_model* rows_;
  zdb::windows::pick_window_view* previous_ = nullptr;
  bool updating_ = false;
};
