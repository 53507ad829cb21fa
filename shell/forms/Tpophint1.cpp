#include "shell/forms/Tpophint1.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/forms/form_guard.h"

using zdb::forms::guarded;
namespace shell = zdb::shell;

namespace {
constexpr uint32_t navy = 0x800000;    // 0x00BBGGRR
constexpr uint32_t yellow = 0x00FFFF;
QColor color_of(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
}  // namespace

Tpophint1::Tpophint1(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName("Tpophint1");
  Panel2 = new QLabel(this);
  Panel2->setObjectName("Panel2");
  Panel2->setTextFormat(Qt::PlainText);  // a hint is shown as it is, never as markup
  Panel2->setMargin(5);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1200);
  Timer1->setSingleShot(false);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
  connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
  setAutoFillBackground(true);
  Panel2->setAutoFillBackground(true);
  set_colors(yellow, navy);
  guarded([this] { FormCreate(); });
}

Tpophint1::~Tpophint1() {
  if (shell::hint_state().view == this) shell::hint_state().view = nullptr;
}

void Tpophint1::FormCreate() {
  shell::hint_state().view = this;
  shell::window_colors().register_window_color(
      [this](int, uint32_t fg, uint32_t bg) { set_colors(fg, bg); }, "Pophint Window - Normal", yellow, navy, 0, 2);
  shell::hint_options() = shell::hint_options_record{};
  shell::load_hint_options();
}

void Tpophint1::set_colors(uint32_t foreground, uint32_t background) {
  QPalette p = palette();
  p.setColor(QPalette::Window, color_of(background));
  p.setColor(QPalette::WindowText, color_of(foreground));
  setPalette(p);
  Panel2->setPalette(p);
}

void Tpophint1::Timer1Timer() { shell::hint_timer1_tick(); }
void Tpophint1::Timer2Timer() { shell::hint_timer2_tick(); }

void Tpophint1::cursor_pos(int& x, int& y) {
  const QPoint p = QCursor::pos();
  x = p.x();
  y = p.y();
}

void Tpophint1::screen_size(int& width, int& height) {
  const QScreen* s = QGuiApplication::primaryScreen();
  width = s ? s->geometry().width() : 1024;
  height = s ? s->geometry().height() : 768;
}

void Tpophint1::text_size(const std::string& text, int& width, int& height) {
  const QSize s = QFontMetrics(Panel2->font()).size(0, QString::fromStdString(text));
  width = s.width();
  height = s.height();
}

void Tpophint1::show_popup(const std::string& text, int left, int top, int width, int height) {
  Panel2->setText(QString::fromStdString(text));
  setGeometry(left, top, width, height);
  Panel2->setGeometry(0, 0, width, height);
  show();
  raise();
}

void Tpophint1::set_timer1(bool on, int interval_ms) {
  if (!on) return Timer1->stop();
  Timer1->start(interval_ms);
}

void Tpophint1::set_timer2(bool on, int interval_ms) {
  if (!on) return Timer2->stop();
  Timer2->start(interval_ms);
}

void Tpophint1::keyPressEvent(QKeyEvent* event) {
  guarded([&] {
    shell::hint_key_press();
    const QString t = event->text();
    char key = t.isEmpty() ? 0 : t.at(0).toLatin1();
    if (key) shell::redirect_key_to_command_window(key);
  });
}
