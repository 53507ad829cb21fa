#pragma once
// The Qt implementations of the platform seams, installed by the programs at start-up.
#include <functional>

#include "platform/dialogs.h"

class QString;

namespace zdb::platform {

class QtDialogs : public DialogService {
public:
  unsigned message_box(const std::string& title, const std::string& text, MsgIcon icon, unsigned buttons) override;
  int choice_box(const std::string& title, const std::string& text, MsgIcon icon,
                 const std::vector<std::string>& buttons) override;
  bool input_box(const std::string& title, const std::string& prompt, std::string& value) override;
  bool open_file(FileDialogRequest& request) override;
  bool save_file(FileDialogRequest& request) override;
};

// Installs QtDialogs, the event pump (processEvents), the beep (QApplication::beep) and the screen metrics.
// Needs a QApplication.
void install_qt_platform();

// The width a window needs to show its whole title: the caption in the title bar's (bold) font and room
// for the frame's buttons.
int title_bar_width(const QString& title);

// Every dialog is at least as wide as its title needs (within the screen), when shown and when its title
// changes. Needs a QApplication; install_qt_platform calls it.
void keep_dialog_titles_whole();

// SIGTERM, SIGINT, SIGHUP and SIGQUIT reach handler(signal) from the event loop (a run's event pump
// included), once each time one arrives. Needs a QApplication; call once.
void on_termination_signals(std::function<void(int)> handler);
// Hands the signals that arrived to the handler now, without waiting for the event loop: a long
// operation whose event pump is throttled sees them at its next stop-key poll.
void deliver_termination_signals();
// The program is about to end: later signals are held off (the exit code is being decided), and those
// that came are handed to the handler now, one still blocked in the kernel included.
void hold_termination_signals();

// "desc|*.a;*.b|desc2|*.c" -> "desc (*.a *.b);;desc2 (*.c)" for QFileDialog.
std::string qt_filter_from(const std::string& filter);

}  // namespace zdb::platform
