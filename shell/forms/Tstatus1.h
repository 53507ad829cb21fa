// The command window: command field, response list and status text.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

#include "shell/command_window.h"
#include "shell/forms/response_list_model.h"
#include "shell/messages.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QAction;
class QTimer;

// Draws echo lines: the text after the code-1 marker in the commands colour.
class TResponseDelegate : public QStyledItemDelegate {
 public:
  // columns: the window's visible_columns, to which every row is padded.
  TResponseDelegate(const int* columns, QObject* parent) : QStyledItemDelegate(parent), columns_(columns) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const int* columns_;
};

class Tstatus1 : public QWidget, public zdb::shell::command_window_view {
  Q_OBJECT
 public:
  explicit Tstatus1(QWidget* parent = nullptr);
  ~Tstatus1() override;

  QWidget* Panel1;
  QLabel* Panel2;
  QLineEdit* Edit1;
  QListView* Listbox1;
  QTimer* Timer1;
  QTimer* Timer2;
  QMenu* PopupMenu1;
  QAction* Help1;
  zdb::shell::ResponseListModel* model;
  int visible_columns = 0;

  // command_window_view
  void show_status_text(const std::string& text) override;
  std::string field_text() override;
  void set_field_text(const std::string& text) override;
  void repaint_status() override;
  void repaint_field() override;
  void show_and_focus_field() override;
  void apply_poll_timer(uint16_t interval, bool enabled) override;
  void arm_start_timer() override;
  void apply_colors() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void FormResize();
  void fit_status_text();
  zdb::shell::OutputSink* previous_output_ = nullptr;
  QString status_text_;
};
