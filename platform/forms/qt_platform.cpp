#include "platform/forms/qt_platform.h"

#include "platform/forms/accessible_roles.h"

#include "platform/events.h"
#include "platform/screen.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QFileDialog>
#include <QInputDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zdb::platform {

namespace {

QString q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
std::string s8(const QString& s) { return s.toLocal8Bit().toStdString(); }

QMessageBox::Icon qt_icon(MsgIcon icon) {
  switch (icon) {
  case MsgIcon::Information: return QMessageBox::Information;
  case MsgIcon::Warning: return QMessageBox::Warning;
  case MsgIcon::Error: return QMessageBox::Critical;
  case MsgIcon::Question: return QMessageBox::Question;
  default: return QMessageBox::NoIcon;
  }
}

struct ButtonMap {
  MsgButton ours;
  QMessageBox::StandardButton qt;
};
constexpr ButtonMap button_map[] = {
    {BtnOk, QMessageBox::Ok},         {BtnCancel, QMessageBox::Cancel}, {BtnYes, QMessageBox::Yes},
    {BtnNo, QMessageBox::No},         {BtnAbort, QMessageBox::Abort},   {BtnRetry, QMessageBox::Retry},
    {BtnIgnore, QMessageBox::Ignore}, {BtnAll, QMessageBox::YesToAll},
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool run_file_dialog(FileDialogRequest& r, bool save) {
  QFileDialog d(nullptr, q(r.title), q(r.initial_dir), q(qt_filter_from(r.filter)));
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(r.file_must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  d.setOption(QFileDialog::DontConfirmOverwrite, !save);
  QStringList filters = d.nameFilters();
  if (r.filter_index > 0 && r.filter_index <= filters.size()) d.selectNameFilter(filters[r.filter_index - 1]);
  // A proposed name with wildcards narrows the list, as a typed mask does; anything else is preselected.
  std::string proposed = trim(r.file_name);
  if (proposed.find_first_of("*?") != std::string::npos)
    d.setNameFilters(QStringList{q(proposed)} + d.nameFilters());
  else if (!proposed.empty())
    d.selectFile(q(proposed));
  if (!r.default_ext.empty()) d.setDefaultSuffix(q(r.default_ext));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
  r.file_name = s8(d.selectedFiles().first());
  return true;
}

}  // namespace

std::string qt_filter_from(const std::string& filter) {
  std::vector<std::string> parts;
  size_t b = 0;
  for (;;) {
    size_t e = filter.find('|', b);
    parts.push_back(trim(filter.substr(b, e == std::string::npos ? std::string::npos : e - b)));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string pat = parts[i + 1];
    for (char& c : pat)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    out += parts[i] + " (" + pat + ")";
  }
  return out;
}

unsigned QtDialogs::message_box(const std::string& title, const std::string& text, MsgIcon icon, unsigned buttons) {
  QMessageBox box(qt_icon(icon), q(title), q(text));
  QMessageBox::StandardButtons set;
  for (auto& m : button_map)
    if (buttons & m.ours) set |= m.qt;
  box.setStandardButtons(set ? set : QMessageBox::Ok);
  auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (auto& m : button_map)
    if (m.qt == pressed) return m.ours;
  return default_answer(buttons);
}

int QtDialogs::choice_box(const std::string& title, const std::string& text, MsgIcon icon,
                          const std::vector<std::string>& buttons) {
  QMessageBox box(qt_icon(icon), q(title), q(text));
  std::vector<QPushButton*> made;
  for (auto& b : buttons) made.push_back(box.addButton(q(b), QMessageBox::ActionRole));
  box.exec();
  for (size_t i = 0; i < made.size(); ++i)
    if (box.clickedButton() == made[i]) return static_cast<int>(i);
  return -1;
}

bool QtDialogs::input_box(const std::string& title, const std::string& prompt, std::string& value) {
  QInputDialog d;
  d.setWindowTitle(q(title));
  d.setLabelText(q(prompt));
  d.setTextValue(q(value));
  if (d.exec() != QDialog::Accepted) return false;
  value = s8(d.textValue());
  return true;
}

int title_bar_width(const QString& title) {
  // The window manager draws the title in a bold font of its own, commonly larger than ours, and
  // elides the middle of a title that does not fit (the register's name of "Change MSR Value").
  QFont f = QApplication::font();
  f.setBold(true);
  if (f.pointSizeF() > 0)
    f.setPointSizeF(f.pointSizeF() * 1.25);
  else
    f.setPixelSize(f.pixelSize() * 5 / 4);
  constexpr int frame_buttons = 4 * 24 + 32;  // icon, minimise, maximise and close, and the frame's margins
  return QFontMetrics(f).horizontalAdvance(title) + frame_buttons;
}

namespace {

class dialog_title_width final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::WindowTitleChange) return false;
    auto* d = qobject_cast<QDialog*>(o);
    // A message box sizes itself for its title.
    if (!d || !d->isWindow() || qobject_cast<QMessageBox*>(d)) return false;
    int need = title_bar_width(d->windowTitle());
    if (const QScreen* s = d->screen()) need = std::min(need, s->availableGeometry().width());
    // A minimum of its own replaces the layout's for good: the layout's is kept in it.
    if (d->layout()) need = std::max(need, d->layout()->totalMinimumSize().width());
    if (d->minimumWidth() < need && d->maximumWidth() >= need) d->setMinimumWidth(need);
    return false;
  }
};

}  // namespace

void keep_dialog_titles_whole() {
  static dialog_title_width* filter = nullptr;
  if (filter || !qApp) return;
  filter = new dialog_title_width(qApp);
  qApp->installEventFilter(filter);
}

bool QtDialogs::open_file(FileDialogRequest& request) { return run_file_dialog(request, false); }
bool QtDialogs::save_file(FileDialogRequest& request) { return run_file_dialog(request, true); }

namespace {
constexpr int termination_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE};
int g_signal_pipe[2] = {-1, -1};
std::function<void(int)> g_signal_handler;

// Only what is safe in a signal handler: one byte into the pipe.
void note_signal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}
}  // namespace

void on_termination_signals(std::function<void(int)> handler) {
  if (g_signal_pipe[0] >= 0 || ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_signal_handler = std::move(handler);
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { deliver_termination_signals(); });
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // A closed terminal or a dropped ssh session (SIGHUP), SIGQUIT and a log or terminal pipe whose reader
  // has gone (SIGPIPE) end the program as SIGTERM does. A handler, unlike SIG_IGN, is not handed on to
  // the programs we start; and a write to the dead pipe then fails instead of killing us before the
  // target is put right.
  for (int sig : termination_signals) ::sigaction(sig, &sa, nullptr);
}

void deliver_termination_signals() {
  if (g_signal_pipe[0] < 0) return;
  // What is there now, each signal once: a handler whose own writes raise a signal again (SIGPIPE on a
  // dead output) finds it next time, rather than keeping this loop going for ever.
  unsigned char got[256];
  ssize_t n = 0;
  while (n < ssize_t(sizeof got)) {
    const ssize_t r = ::read(g_signal_pipe[0], got + n, sizeof got - size_t(n));
    if (r <= 0) break;
    n += r;
  }
  bool said[256] = {};
  for (ssize_t k = 0; k < n; ++k) {
    if (said[got[k]]) continue;
    said[got[k]] = true;
    g_signal_handler(int(got[k]));
  }
}

void hold_termination_signals() {
  if (g_signal_pipe[0] < 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int sig : termination_signals) sigaddset(&held, sig);
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  deliver_termination_signals();
  // One that came between the handler's last run and the block waits, blocked.
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return;
  for (int sig : termination_signals)
    if (sigismember(&pending, sig)) g_signal_handler(sig);
}

void install_qt_platform() {
  static QtDialogs qt_dialogs; // lives as long as the program
  set_dialogs(&qt_dialogs);
  set_pump_events_hook([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  set_beep_hook([] { QApplication::beep(); });
  keep_dialog_titles_whole();
  install_accessible_roles();
  set_screen_metrics_provider([] {
    ScreenMetrics m;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      m.width = s->geometry().width();
      m.height = s->geometry().height();
      m.pixels_per_inch = static_cast<int>(s->logicalDotsPerInch() + 0.5);
    }
    const QString platform = QGuiApplication::platformName();
    m.real = platform != "offscreen" && platform != "minimal";
    return m;
  });
}

}  // namespace zdb::platform
