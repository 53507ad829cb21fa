// What the hint popup needs of a code or memory window: where its frame lies on the screen and its
// caption. Hints are fetched at screen positions; each form turns them back into list positions.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "shell/hint_popup.h"

namespace zdb::forms {

class form_hint_window final : public shell::hint_window {
 public:
  // own_caption: what the window shows without a hint (its model's caption, which a step may change).
  form_hint_window(QWidget* form, std::function<std::string()> own_caption)
      : form_(form), own_caption_(std::move(own_caption)) {}

  void screen_rect(int& left, int& top, int& width, int& height) override {
    const QRect f = form_->frameGeometry();
    left = f.left();
    top = f.top();
    width = f.width();
    height = f.height();
  }
  std::string caption() override { return remembered_ = own_caption_(); }
  // The remembered caption coming back means the hint ended: the model's caption of now is shown.
  void set_caption(const std::string& text) override {
    form_->setWindowTitle(QString::fromStdString(text == remembered_ ? own_caption_() : text));
  }

 private:
  QWidget* form_;
  std::function<std::string()> own_caption_;
  std::string remembered_;
};

}  // namespace zdb::forms
