// The MMU and SPR map windows: utility windows of the program, above its other windows but below its
// dialogs (a box opened while one is shown must not open underneath it), closed by Enter and Esc as
// by their Done button.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace zdb::forms {

inline void make_map_window(QWidget* w) { w->setWindowFlags(Qt::Tool); }

// True when the key was taken: Esc presses Done; Enter presses the focused button, else Done.
inline bool map_window_key(QWidget* w, QKeyEvent* e, QPushButton* done) {
  switch (e->key()) {
    case Qt::Key_Escape: done->click(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
      (focused && w->isAncestorOf(focused) ? focused : done)->click();
      return true;
    }
    default: return false;
  }
}

}  // namespace zdb::forms
