// Reading and applying a window's saved placement (state, left, width, top, height, visible).
#pragma once

#include <QWidget>

#include <algorithm>
#include <string>

#include "shell/log_commands.h"
#include "shell/messages.h"
#include "platform/screen.h"

namespace zdb::forms {

inline shell::window_placement_record placement_of(const QWidget* w) {
  shell::window_placement_record p;
  const QRect g = w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
  p.left = g.x();
  p.top = g.y();
  p.width = g.width();
  p.height = g.height();
  p.state = w->isMinimized() ? 1 : w->isMaximized() ? 2 : 0;
  p.visible = w->isVisible();
  p.data1 = w->property("zdb_data1").toInt();  // a window's own saved value (the code windows' display mode)
  return p;
}

// False for a form that stands in for a window not built yet: the desktop keeps its section as read
// and never shows it.
inline bool window_built(const QWidget* w) { return w && !w->property("zdb_not_built").toBool(); }

// Applies a placement read from the desktop file, limited to the screen first (a damaged file must not
// make a window of 100000 x 100000 pixels); what was limited is said, naming the section.
inline void apply_placement(QWidget* w, shell::window_placement_record p, const std::string& section) {
  const platform::ScreenMetrics screen = platform::screen_metrics();
  const shell::window_placement_record read = p;
  // A desktop made on a larger screen is fitted quietly; values past a whole screen are damage, and said.
  if (shell::limit_to_screen(p, screen.width, screen.height) &&
      shell::placement_far_off(read, p, std::max(screen.width, screen.height)))
    shell::status_writeln_and_stderr("Desktop placement of " + section + " does not fit the screen; limited to it.");
  const Qt::WindowStates s = p.state == 1 ? Qt::WindowMinimized : p.state == 2 ? Qt::WindowMaximized : Qt::WindowNoState;
  w->setWindowState(s);
  if (p.width > 0 && p.height > 0) w->setGeometry(p.left, p.top, p.width, p.height);
  w->setVisible(p.visible);
}

}  // namespace zdb::forms
