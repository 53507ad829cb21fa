// What a screen reader is told about our own windows and paired labels: a top-level form is a window
// named by its caption (Qt calls a plain widget a "client", which readers announce as a filler), and a
// value label that stands beside its caption label reads as "caption value".
#pragma once

#include <QLabel>

namespace zdb::platform {

// A label that shows a value beside its caption label (pair_labels): a class of its own, so that the
// reader's view of it is ours and not that of any label.
class value_label : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
};

// Installs the accessibility factory once. Needs a QApplication; install_qt_platform calls it.
void install_accessible_roles();

// value is read out with caption's text in front of its own, and is announced as labelled by caption.
void pair_labels(QLabel* caption, value_label* value);

}  // namespace zdb::platform
