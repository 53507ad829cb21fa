#include "shell/forms/Tstatus1.h"

#include <QAction>
#include <QApplication>
#include <QProxyStyle>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/shell_hooks.h"
#include "shell/forms/window_placement.h"
#include "shell/startup.h"
#include "platform/forms/fixed_font.h"

using namespace zdb;
using zdb::forms::guarded;

namespace {

// Colour values are 0x00BBGGRR: red in the low byte.
QColor from_color_value(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QFont list_font() {
  QFont f = zdb::platform::fixed_pitch_font();
  f.setBold(true);
  return f;
}

// The delay before a hint appears: the style's tool-tip wake-up delay.
class HintPauseStyle : public QProxyStyle {
 public:
  explicit HintPauseStyle(int ms) : ms_(ms) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return ms_;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

 private:
  int ms_;
};

void set_hint_pause(int ms) {
  if (auto* s = dynamic_cast<HintPauseStyle*>(QApplication::style())) {
    if (s->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, nullptr, nullptr) == ms) return;
  }
  QApplication::setStyle(new HintPauseStyle(ms));
}

}  // namespace

void TResponseDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // A row is its line padded with blanks to the visible columns.
  const QString text = index.data(shell::ResponseListModel::RawTextRole).toString().leftJustified(*columns_, ' ');
  const bool selected = option.state & QStyle::State_Selected;
  const QColor row_color = from_color_value(selected ? shell::command_window.selected_text_color
                                                     : shell::command_window.responses_color);
  const QColor command_color = from_color_value(selected ? shell::command_window.selected_text_color
                                                         : shell::command_window.commands_color);
  painter->save();
  if (selected) painter->fillRect(option.rect, from_color_value(shell::command_window.selection_background));
  painter->setFont(option.font);
  const QFontMetrics fm(option.font);
  const QRect r = option.rect;
  const int marker = text.indexOf(QChar(1));
  if (marker < 0) {
    painter->setPen(row_color);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
  } else {
    if (!text.isEmpty() && text[0].unicode() > 3) {
      painter->setPen(row_color);
      painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text.left(marker));
    }
    painter->setPen(command_color);
    QRect rest = r;
    // After the prefix as drawn: a whole-pixel "1" times the column count falls short of a
    // fractional advance, and a long prefix (the Assembly window's echo) was overdrawn.
    rest.setLeft(r.left() + fm.horizontalAdvance(text.left(marker)));
    painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, text.mid(marker + 1) + ' ');
  }
  painter->restore();
}

QSize TResponseDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
}

Tstatus1::Tstatus1(QWidget* parent) : QWidget(parent) {
  setObjectName("Tstatus1");
  setWindowTitle(" Status Window");
  resize(640, 320);
  move(0, 130);

  Listbox1 = new QListView(this);
  Listbox1->setObjectName("Listbox1");
  Listbox1->setAccessibleName("Status");
  model = new shell::ResponseListModel(shell::output_state.output, this);
  Listbox1->setModel(model);
  connect(model, &shell::ResponseListModel::newest_line_shown, this, [this] {
    Listbox1->clearSelection();
    Listbox1->scrollToBottom();
  });
  Listbox1->setItemDelegate(new TResponseDelegate(&visible_columns, Listbox1));
  Listbox1->setFont(list_font());
  Listbox1->setUniformItemSizes(true);
  Listbox1->setSelectionMode(QAbstractItemView::SingleSelection);
  Listbox1->installEventFilter(this);
  // The list's inside narrows when its vertical scroll bar appears, without the form being resized.
  Listbox1->viewport()->installEventFilter(this);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(25);
  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName("Edit1");
  Edit1->setAccessibleName("Command");
  Edit1->setMaxLength(250);
  QFont ef = Edit1->font();
  ef.setBold(true);
  Edit1->setFont(ef);
  Edit1->installEventFilter(this);
  Panel2 = new QLabel("Connecting...", Panel1);
  status_text_ = Panel2->text();
  Panel2->setObjectName("Panel2");
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setMinimumWidth(200);
  auto* bottom = new QHBoxLayout(Panel1);
  // The status panel reaches to 3 pixels short of the window's right edge.
  bottom->setContentsMargins(0, 0, 3, 0);
  bottom->setSpacing(2);
  bottom->addWidget(Edit1, 3);
  bottom->addWidget(Panel2, 2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Listbox1, 1);
  layout->addWidget(Panel1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  connect(Timer1, &QTimer::timeout, this, [] { guarded([] { shell::Timer1Timer(); }); });
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setSingleShot(true);
  connect(Timer2, &QTimer::timeout, this, [] { guarded([] { shell::Timer2Timer(); }); });

  PopupMenu1 = new QMenu(this);
  Help1 = PopupMenu1->addAction("&Help...");
  Help1->setObjectName("Help1");
  connect(Help1, &QAction::triggered, this, [] { guarded([] { shell::Help1Click(); }); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });

  shell::command_window.view = this;
  previous_output_ = shell::command_output.replace(*model);
  forms::set_key_fallback_target(Edit1);
  FormCreate();
}

void Tstatus1::FormCreate() {
  shell::command_window_create();
  set_hint_pause(800);
  apply_colors();
  auto p = forms::placement_of(this);
  p.visible = true;
  shell::read_window_placement(shell::app_state.desktop_file_name, "STATUS", p, true);
  forms::apply_placement(this, p, "STATUS");
}

Tstatus1::~Tstatus1() {
  guarded([] { shell::command_window_destroy(); });
  shell::command_output.restore(previous_output_);
  shell::command_window.view = nullptr;
  forms::set_key_fallback_target(nullptr);
}

void Tstatus1::apply_colors() {
  const auto& w = shell::command_window;
  auto css = [](uint32_t c) { return from_color_value(c).name(); };
  Edit1->setStyleSheet(QString("color: %1; background: %2;").arg(css(w.field_text_color), css(w.field_color)));
  Panel2->setStyleSheet(QString("color: %1; background: %2;").arg(css(w.status_text_color), css(w.status_color)));
  QPalette p = Listbox1->palette();
  p.setColor(QPalette::Base, from_color_value(w.list_color));
  p.setColor(QPalette::Highlight, from_color_value(w.selection_background));
  p.setColor(QPalette::HighlightedText, from_color_value(w.selected_text_color));
  Listbox1->setPalette(p);
  Listbox1->viewport()->update();
}

void Tstatus1::show_status_text(const std::string& text) {
  status_text_ = QString::fromStdString(text);
  fit_status_text();
}

// A long status text (a hint shown here) widens the panel at the command field's expense, down to a
// field of a few characters; what still does not fit ends in an ellipsis, whole in the tooltip.
void Tstatus1::fit_status_text() {
  const QFontMetrics fm(Panel2->font());
  const int frame = 2 * Panel2->frameWidth() + 2 * Panel2->margin() + fm.horizontalAdvance(QLatin1Char(' '));
  const int need = fm.horizontalAdvance(status_text_) + frame;
  const int room = std::max(200, Panel1->width() - 3 - 2 - 12 * fm.horizontalAdvance(QLatin1Char('W')));
  Panel2->setMinimumWidth(std::clamp(need, 200, room));
  const bool cut = need > room;
  Panel2->setText(cut ? fm.elidedText(status_text_, Qt::ElideRight, room - frame) : status_text_);
  Panel2->setToolTip(cut ? status_text_ : QString());
  Panel2->setAccessibleName(status_text_.isEmpty() ? QStringLiteral("Status") : status_text_);
}

std::string Tstatus1::field_text() { return Edit1->text().toStdString(); }

void Tstatus1::set_field_text(const std::string& text) { Edit1->setText(QString::fromStdString(text)); }

void Tstatus1::repaint_status() { Panel2->repaint(); }

void Tstatus1::repaint_field() { Edit1->repaint(); }

void Tstatus1::show_and_focus_field() {
  if (isHidden()) show();
  if (isMinimized()) showNormal();
  activateWindow();
  Edit1->setFocus();
}

void Tstatus1::apply_poll_timer(uint16_t interval, bool enabled) {
  Timer1->setInterval(interval);
  if (enabled && interval > 0)
    Timer1->start();
  else
    Timer1->stop();
}

void Tstatus1::arm_start_timer() { Timer2->start(1); }

bool Tstatus1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == Listbox1->viewport()) FormResize();
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  bool swallowed = false;
  guarded([&] {
    if (watched == Edit1) {
      switch (k->key()) {
        case Qt::Key_Up:
        case Qt::Key_PageUp:
          shell::Edit1KeyDown(shell::history_key::older);
          swallowed = true;
          return;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
          shell::Edit1KeyDown(shell::history_key::newer);
          swallowed = true;
          return;
        default:
          break;
      }
      char key = 0;
      if (k->text() == QStringLiteral("\n") || ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                                                 (k->modifiers() & Qt::ControlModifier)))
        key = shell::key_line_feed;
      else if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
        key = shell::key_enter;
      else if (k->key() == Qt::Key_Escape)
        key = shell::key_escape;
      else if (k->text().size() == 1 && k->text()[0].unicode() < 256)
        key = static_cast<char>(k->text()[0].unicode());
      if (key == 0) return;
      swallowed = shell::Edit1KeyPress(key);
    } else if (watched == Listbox1 && k->text().size() == 1 && k->text()[0].unicode() < 256) {
      char key = static_cast<char>(k->text()[0].unicode());
      shell::redirect_key_to_command_window(key);
      swallowed = true;
    }
  });
  return swallowed || QWidget::eventFilter(watched, event);
}

void Tstatus1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormResize();
}

void Tstatus1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void Tstatus1::FormResize() {
  fit_status_text();
  // Rows as wide as the list's inside: a row wider than that would need a horizontal scroll bar.
  visible_columns = std::max(
      0, platform::columns_fitting(Listbox1->viewport()->width() - 2 * platform::item_text_margin(Listbox1),
                                   Listbox1->font()) - 1);
}
