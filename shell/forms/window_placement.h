// Reading and applying a window's saved placement (state, left, width, top, height, visible).
#pragma once

#include <QWidget>

#include "shell/log_commands.h"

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
  return p;
}

inline void apply_placement(QWidget* w, const shell::window_placement_record& p) {
  const Qt::WindowStates s = p.state == 1 ? Qt::WindowMinimized : p.state == 2 ? Qt::WindowMaximized : Qt::WindowNoState;
  w->setWindowState(s);
  if (p.width > 0 && p.height > 0) w->setGeometry(p.left, p.top, p.width, p.height);
  w->setVisible(p.visible);
}

}  // namespace zdb::forms
