// A list that asks for the texts of its visible rows only: 64-bit row count and top row, no per-row
// widgets. The scroll bar is an int: past 2^30 rows its positions are scaled onto the rows, and the
// arrow keys and the bar's line steps still move exactly one row.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>

namespace zdb::forms {

class VirtualListBox : public QAbstractScrollArea {
 public:
  explicit VirtualListBox(QWidget* parent = nullptr);

  // The row's text (OnGetItem).
  std::function<QString(int64_t row)> get_item;
  // Owner drawing (OnDrawItem); without it the text is drawn in the list's colours.
  std::function<void(QPainter& p, const QRect& r, int64_t row, bool selected)> draw_item;
  std::function<void(int64_t top)> top_index_changed;
  std::function<void()> clicked;
  std::function<void()> double_clicked;
  std::function<void(int x, int y)> mouse_down;
  std::function<void(int x, int y)> mouse_move;
  std::function<void(int key, const QString& text)> key_pressed;
  std::function<void()> resized;  // the rows that fit changed  // keys the list does not use itself
  // A row's text for a screen reader when the list draws its rows itself (else get_item's).
  std::function<QString(int64_t row)> row_text;
  // What a row's marks say (the PC line, a breakpoint), read out after its text; empty for none.
  std::function<QString(int64_t row)> row_state;

  QString accessible_text(int64_t row) const;
  QString accessible_state(int64_t row) const;
  QRect row_rect(int64_t row) const;  // in the viewport

  void set_row_count(int64_t n);
  int64_t row_count() const { return rows_; }
  void set_top_row(int64_t top);  // no callback
  int64_t top_row() const { return top_; }
  void set_row_height(int h);
  int row_height() const { return row_height_; }
  int visible_rows() const;  // whole rows in the client area
  void set_selected(int64_t row);  // -1: none
  int64_t selected() const { return selected_; }
  void set_colors(const QColor& text, const QColor& background);
  void repaint_rows() { viewport()->update(); }
  void repaint_row(int64_t row);  // only that row, when it is on screen
  int64_t row_at(int y) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int, int) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  int64_t max_top() const;
  void update_bar();
  void scroll_to(int64_t top);  // with the callback
  void bar_moved(int value);
  void bar_action(int action);

  int64_t rows_ = 0;
  int64_t top_ = 0;
  int64_t selected_ = -1;
  int row_height_ = 15;
  bool scaled_ = false;
  bool setting_bar_ = false;
  bool stepping_ = false;
  QColor text_color_;
  QColor background_;
};

}  // namespace zdb::forms
