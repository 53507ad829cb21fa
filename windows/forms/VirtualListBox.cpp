#include "windows/forms/VirtualListBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

#include "shell/forms/form_guard.h"

namespace zdb::forms {

namespace {
constexpr int scaled_range = 1 << 30;

// A screen reader sees the rows on screen as the list's items, with their texts.
class list_row_accessible final : public QAccessibleInterface {
 public:
  list_row_accessible(QAccessibleInterface* list, VirtualListBox* box, int slot)
      : list_(list), box_(box), slot_(slot) {}
  bool isValid() const override { return !box_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_->window(); }
  QAccessibleInterface* parent() const override { return list_; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!box_) return {};
    const QString state = box_->accessible_state(row());
    if (t == QAccessible::Description) return state;
    if (t != QAccessible::Name) return {};
    const QString text = box_->accessible_text(row());
    return state.isEmpty() ? text : text.trimmed() + " (" + state + ")";
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!box_) return {};
    const QRect r = box_->row_rect(row());
    return QRect(box_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.selectable = true;
    s.selected = box_ && box_->selected() == row();
    return s;
  }

 private:
  int64_t row() const { return box_ ? box_->top_row() + slot_ : -1; }
  QAccessibleInterface* list_;
  QPointer<VirtualListBox> box_;
  int slot_;
};

class list_accessible final : public QAccessibleWidget {
 public:
  explicit list_accessible(VirtualListBox* box) : QAccessibleWidget(box, QAccessible::List), box_(box) {}
  ~list_accessible() override {
    for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override {
    return int(std::clamp<int64_t>(box_->row_count() - box_->top_row(), 0, box_->visible_rows()));
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    while (int(ids_.size()) <= index)
      ids_.push_back(QAccessible::registerAccessibleInterface(
          new list_row_accessible(const_cast<list_accessible*>(this), box_, int(ids_.size()))));
    return QAccessible::accessibleInterface(ids_[size_t(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < ids_.size(); ++i)
      if (QAccessible::accessibleInterface(ids_[i]) == child) return int(i);
    return -1;
  }

 private:
  VirtualListBox* box_;
  mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* list_factory(const QString&, QObject* object) {
  auto* box = dynamic_cast<VirtualListBox*>(object);
  return box ? new list_accessible(box) : nullptr;
}

}  // namespace

QString VirtualListBox::accessible_text(int64_t row) const {
  if (row < 0 || row >= rows_) return {};
  if (row_text) return row_text(row);
  return get_item ? get_item(row) : QString();
}

QString VirtualListBox::accessible_state(int64_t row) const {
  if (row < 0 || row >= rows_ || !row_state) return {};
  return row_state(row);
}

QRect VirtualListBox::row_rect(int64_t row) const {
  return QRect(0, static_cast<int>(row - top_) * row_height_, viewport()->width(), row_height_);
}

VirtualListBox::VirtualListBox(QWidget* parent) : QAbstractScrollArea(parent) {
  QAccessible::installFactory(list_factory);  // once: the factory list keeps no copies
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  text_color_ = palette().color(QPalette::Text);
  background_ = palette().color(QPalette::Base);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { bar_moved(v); });
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { bar_action(a); });
}

int VirtualListBox::visible_rows() const { return std::max(1, viewport()->height() / std::max(1, row_height_)); }

int64_t VirtualListBox::max_top() const { return std::max<int64_t>(0, rows_ - visible_rows()); }

int64_t VirtualListBox::row_at(int y) const { return y < 0 ? -1 : top_ + y / std::max(1, row_height_); }

void VirtualListBox::set_row_count(int64_t n) {
  rows_ = std::max<int64_t>(0, n);
  if (top_ > max_top()) top_ = max_top();
  update_bar();
  viewport()->update();
}

void VirtualListBox::set_top_row(int64_t top) {
  top_ = std::clamp<int64_t>(top, 0, std::max<int64_t>(max_top(), 0));
  update_bar();
  viewport()->update();
}

void VirtualListBox::set_row_height(int h) {
  row_height_ = std::max(1, h);
  update_bar();
  viewport()->update();
}

void VirtualListBox::set_selected(int64_t row) {
  selected_ = row;
  viewport()->update();
}

void VirtualListBox::set_colors(const QColor& text, const QColor& background) {
  text_color_ = text;
  background_ = background;
  viewport()->update();
}

void VirtualListBox::update_bar() {
  const int64_t m = max_top();
  scaled_ = m > scaled_range;
  setting_bar_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, scaled_ ? scaled_range : static_cast<int>(m));
  bar->setPageStep(scaled_ ? 1 : visible_rows());
  bar->setSingleStep(1);
  const int value = scaled_ ? static_cast<int>((static_cast<__int128>(top_) * scaled_range) / m) : static_cast<int>(top_);
  bar->setValue(value);
  setting_bar_ = false;
}

void VirtualListBox::scroll_to(int64_t top) {
  top = std::clamp<int64_t>(top, 0, max_top());
  if (top == top_) return;
  top_ = top;
  update_bar();
  viewport()->update();
  if (top_index_changed) guarded([&] { top_index_changed(top_); });
}

void VirtualListBox::bar_moved(int value) {
  if (setting_bar_ || stepping_) return;
  const int64_t m = max_top();
  scroll_to(scaled_ ? static_cast<int64_t>((static_cast<__int128>(value) * m) / scaled_range) : value);
}

// Line and page steps of a scaled bar move by rows, not by scaled positions.
void VirtualListBox::bar_action(int action) {
  if (!scaled_) return;
  int64_t delta = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: delta = 1; break;
    case QAbstractSlider::SliderSingleStepSub: delta = -1; break;
    case QAbstractSlider::SliderPageStepAdd: delta = visible_rows(); break;
    case QAbstractSlider::SliderPageStepSub: delta = -visible_rows(); break;
    default: return;
  }
  stepping_ = true;
  verticalScrollBar()->setSliderPosition(verticalScrollBar()->value());
  stepping_ = false;
  scroll_to(top_ + delta);
}

void VirtualListBox::scrollContentsBy(int, int) {}

void VirtualListBox::repaint_row(int64_t row) {
  if (row < top_ || row - top_ > viewport()->height() / row_height_) return;
  viewport()->update(QRect(0, static_cast<int>(row - top_) * row_height_, viewport()->width(), row_height_));
}

// Only the rows in the region asked for are drawn: text layout is the costly part.
void VirtualListBox::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  p.fillRect(e->rect(), background_);
  p.setFont(font());
  const int n = viewport()->height() / row_height_ + 1;
  for (int i = 0; i < n; ++i) {
    const int64_t row = top_ + i;
    if (row >= rows_) break;
    const QRect r(0, i * row_height_, viewport()->width(), row_height_);
    if (!e->rect().intersects(r)) continue;
    const bool sel = row == selected_;
    if (draw_item) {
      draw_item(p, r, row, sel);
      continue;
    }
    p.setPen(text_color_);
    const QString text = get_item ? get_item(row) : QString();
    p.drawText(r.adjusted(1, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

void VirtualListBox::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  update_bar();
  if (resized) guarded([&] { resized(); });
}

void VirtualListBox::mousePressEvent(QMouseEvent* e) {
  const int x = static_cast<int>(e->position().x()), y = static_cast<int>(e->position().y());
  if (mouse_down) guarded([&] { mouse_down(x, y); });
  const int64_t row = row_at(y);
  if (row >= 0 && row < rows_) {
    selected_ = row;
    viewport()->update();
    if (clicked) guarded([&] { clicked(); });
  }
}

void VirtualListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  const int x = static_cast<int>(e->position().x()), y = static_cast<int>(e->position().y());
  if (mouse_down) guarded([&] { mouse_down(x, y); });
  if (double_clicked) guarded([&] { double_clicked(); });
}

void VirtualListBox::mouseMoveEvent(QMouseEvent* e) {
  if (mouse_move)
    guarded([&] { mouse_move(static_cast<int>(e->position().x()), static_cast<int>(e->position().y())); });
}

void VirtualListBox::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Down: scroll_to(top_ + 1); return;
    case Qt::Key_Up: scroll_to(top_ - 1); return;
    case Qt::Key_PageDown: scroll_to(top_ + visible_rows()); return;
    case Qt::Key_PageUp: scroll_to(top_ - visible_rows()); return;
    default: break;
  }
  if (key_pressed) guarded([&] { key_pressed(e->key(), e->text()); });
}

void VirtualListBox::wheelEvent(QWheelEvent* e) {
  const int steps = e->angleDelta().y() / 40;
  if (steps) scroll_to(top_ - steps);
}

}  // namespace zdb::forms
