#include "windows/forms/TTermwin1.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include "shell/forms/form_guard.h"
#include "windows/forms/fixed_columns.h"

namespace win = zdb::windows;

namespace zdb::forms {

namespace {
const QColor terminal_back(0, 0, 128);  // navy
const QColor terminal_text(255, 255, 0);
constexpr int terminal_margin = 4;
}  // namespace

terminal_grid::terminal_grid(QWidget* parent) : QWidget(parent) {
  setObjectName("Terminal1");
  setFont(fixed_pitch_font());
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  blink_ = new QTimer(this);
  blink_->setInterval(550);
  connect(blink_, &QTimer::timeout, this, [this] {
    cursor_on_ = !cursor_on_;
    update();
  });
  blink_->start();
}

QSize terminal_grid::sizeHint() const {
  const QFontMetrics m(font());
  return {m.horizontalAdvance('M') * win::terminal_columns + 2 * terminal_margin,
          m.height() * win::terminal_rows + 2 * terminal_margin};
}

void terminal_grid::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  p.fillRect(rect(), terminal_back);
  p.setPen(terminal_text);
  p.setFont(font());
  const QFontMetrics m(font());
  const int cw = m.horizontalAdvance('M'), ch = m.height();
  const win::terminal_screen& s = win::terminal_window().screen;
  for (int r = 0; r < s.rows(); ++r) {
    const int y = terminal_margin + r * ch;
    // Plain characters in one run; any other in its own cell, so a wide one cannot push the rest along.
    QString plain(s.columns(), ' ');
    for (int c = 0; c < s.columns(); ++c) {
      const char32_t u = s.cell(r, c);
      if (u < 0x80) {
        plain[c] = QChar(char16_t(u));
      } else if ((u >= 0x2400 && u <= 0x241F) || u == 0x2421) {
        // A control character: its caret letter in reverse video (few fonts have the control pictures).
        const QRect cell(terminal_margin + c * cw, y, cw, ch);
        p.fillRect(cell, terminal_text);
        p.setPen(terminal_back);
        p.drawText(cell, Qt::AlignLeft | Qt::AlignTop, QChar(u == 0x2421 ? '?' : char16_t('@' + (u - 0x2400))));
        p.setPen(terminal_text);
      } else {
        const QString one = QString::fromUcs4(&u, 1);
        p.drawText(QRect(terminal_margin + c * cw, y, cw, ch), Qt::AlignLeft | Qt::AlignTop, one);
      }
    }
    p.drawText(QPoint(terminal_margin, y + m.ascent()), plain);
  }
  if (cursor_on_ && hasFocus()) {
    const int c = std::min(s.cursor_column(), s.columns() - 1);
    p.fillRect(terminal_margin + c * cw, terminal_margin + s.cursor_row() * ch + ch - 3, cw, 3, terminal_text);
  }
}

void terminal_grid::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1) return;  // its release stops the run
  const QByteArray bytes = e->text().toUtf8();
  if (bytes.isEmpty()) return QWidget::keyPressEvent(e);
  guarded([&] { win::terminal_send(std::string_view(bytes.constData(), size_t(bytes.size()))); });
}

void terminal_grid::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1 && !e->isAutoRepeat()) {
    if (auto* form = qobject_cast<TTermwin1*>(window())) return form->FormKeyUp(Qt::Key_F1);
  }
  QWidget::keyReleaseEvent(e);
}

}  // namespace zdb::forms

TTermwin1::TTermwin1(QWidget* parent) : QDialog(parent) {
  setObjectName("TTermwin1");
  setAccessibleName("Terminal Window");
  Terminal1 = new zdb::forms::terminal_grid(this);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Button1 = new QPushButton(win::terminal_stop_caption, Panel1);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  Button1->setFocusPolicy(Qt::NoFocus);  // typed keys stay with the terminal
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(int(win::terminal_tick_ms));
  ReadTimer = new QTimer(this);
  ReadTimer->setObjectName("ReadTimer");
  ReadTimer->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, [this] { zdb::forms::guarded([this] { Timer1Timer(); }); });
  connect(ReadTimer, &QTimer::timeout, this, [this] { zdb::forms::guarded([this] { ReadTimerTimer(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { zdb::forms::guarded([this] { Button1Click(); }); });
  FormCreate();
  win::terminal_window().view = this;
}

TTermwin1::~TTermwin1() {
  if (win::terminal_window().view != this) return;
  win::terminal_window().view = nullptr;
  win::serialoff_command();  // FormDestroy: the port goes with the window
}

void TTermwin1::FormCreate() {
  const QSize t = Terminal1->sizeHint();
  const int panel = Button1->sizeHint().height() + 12;
  Terminal1->setGeometry(5, 5, t.width(), t.height());
  Panel1->setGeometry(0, 5 + t.height() + 3, t.width() + 10, panel);
  setFixedSize(t.width() + 10, t.height() + panel + 11);
}

void TTermwin1::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  Button1->resize(Button1->sizeHint());
  Button1->move((Panel1->width() - Button1->width()) / 2, (Panel1->height() - Button1->height()) / 2);
}

void TTermwin1::FormShow() {
  setWindowTitle(QString::fromStdString(win::terminal_caption()));
  Timer1->start();
  ReadTimer->start();
  ReadTimerTimer();
  Terminal1->setFocus();
}

void TTermwin1::FormHide() {
  Timer1->stop();
  ReadTimer->stop();
}

void TTermwin1::show_modal() {
  FormShow();
  exec();
  FormHide();
}

void TTermwin1::close_window() {
  ReadTimerTimer();  // what came last is still shown
  done(QDialog::Accepted);
}

void TTermwin1::screen_changed() { Terminal1->update(); }

void TTermwin1::Timer1Timer() { win::terminal_timer_tick(); }

void TTermwin1::ReadTimerTimer() {
  if (win::terminal_read_port()) screen_changed();
}

void TTermwin1::Button1Click() { win::terminal_stop_request(); }

void TTermwin1::FormKeyUp(int key) {
  if (key == Qt::Key_F1) win::terminal_stop_request();
}

void TTermwin1::reject() { zdb::forms::guarded([this] { Button1Click(); }); }

void TTermwin1::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1 && !e->isAutoRepeat()) return zdb::forms::guarded([this] { FormKeyUp(Qt::Key_F1); });
  QDialog::keyReleaseEvent(e);
}

QStringList TTermwin1::visible_rows() const {
  QStringList out;
  for (const auto& r : win::terminal_window().screen.rows_text()) out << QString::fromStdString(r);
  return out;
}
