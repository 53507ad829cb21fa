// Reading and applying a window's saved placement (state, left, width, top, height, visible).
// A placement is of the frame, title bar and borders included, as the desktop files keep it; Qt's own
// geometry is of the inside. Until a window manager has framed a window its margins are unknown: it is
// put at the frame's place with the frame's size, and fitted into that frame once they are known.
#pragma once

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "shell/log_commands.h"
#include "shell/messages.h"
#include "platform/screen.h"

namespace zdb::forms {

// The frame's margins around the inside, as the window manager drew them; none while unframed.
inline QMargins frame_margins(const QWidget* w) {
  const QRect frame = w->frameGeometry();
  const QRect inside = w->geometry();
  return {inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
          frame.bottom() - inside.bottom()};
}

// Puts the inside where a frame of these margins makes the frame the given rectangle. A window whose
// smallest size is larger keeps that size: its frame then reaches further right and down.
inline void fit_frame(QWidget* w, const QRect& frame, const QMargins& m) {
  w->resize(std::max(1, frame.width() - m.left() - m.right()), std::max(1, frame.height() - m.top() - m.bottom()));
  w->move(frame.topLeft());
}

namespace detail {

// Runs a fit once, at the first event that finds the window shown and framed.
class when_framed : public QObject {
 public:
  explicit when_framed(QWidget* w) : QObject(w), w_(w) {
    setObjectName("zdb_when_framed");
    w->installEventFilter(this);
  }
  std::function<void(QWidget*, const QMargins&)> fit;

  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Show: case QEvent::Move: case QEvent::Resize: case QEvent::Paint: break;
      default: return false;
    }
    if (!fit || !w_->isVisible() || w_->windowState() != Qt::WindowNoState || !w_->windowHandle()) return false;
    const QMargins m = w_->windowHandle()->frameMargins();
    if (m.isNull()) return false;
    auto run = std::move(fit);
    fit = nullptr;
    run(w_, m);
    return false;
  }

 private:
  QWidget* w_;
};

inline when_framed& framed_hook(QWidget* w) {
  if (auto* h = w->findChild<QObject*>("zdb_when_framed", Qt::FindDirectChildrenOnly)) return *static_cast<when_framed*>(h);
  return *new when_framed(w);
}

inline bool framed_now(const QWidget* w) { return w->isVisible() && w->windowHandle() && !frame_margins(w).isNull(); }

}  // namespace detail

// Places the frame; fitted now when the window is framed, else when it first is.
inline void place_frame(QWidget* w, const QRect& frame) {
  if (detail::framed_now(w)) {
    detail::framed_hook(w).fit = nullptr;
    fit_frame(w, frame, frame_margins(w));
    return;
  }
  fit_frame(w, frame, {});
  // Unless something else has moved or sized it in the meantime.
  const QSize set = w->size();
  detail::framed_hook(w).fit = [frame, set](QWidget* framed, const QMargins& m) {
    if (framed->pos() == frame.topLeft() && framed->size() == set) fit_frame(framed, frame, m);
  };
}

// The frame centred on the screen's free area (at its top left when larger); again once the window is
// framed, when the margins first change the frame's size.
inline void centre_on_screen(QWidget* w) {
  const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect area = s->availableGeometry();
  auto centre = [area](QWidget* c, const QMargins& m) {
    const QSize frame = c->size().grownBy(m);
    c->move(std::max(area.left(), area.left() + (area.width() - frame.width()) / 2),
            std::max(area.top(), area.top() + (area.height() - frame.height()) / 2));
  };
  if (detail::framed_now(w)) {
    detail::framed_hook(w).fit = nullptr;
    centre(w, frame_margins(w));
    return;
  }
  centre(w, {});
  detail::framed_hook(w).fit = centre;
}

inline shell::window_placement_record placement_of(const QWidget* w) {
  shell::window_placement_record p;
  // The normal place of a maximised or minimised window, with the frame it has.
  const QRect inside = w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
  const QRect g = inside.marginsAdded(frame_margins(w));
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
  if (p.width > 0 && p.height > 0) place_frame(w, QRect(p.left, p.top, p.width, p.height));
  w->setVisible(p.visible);
}

}  // namespace zdb::forms
