#pragma once
// The command window's response list as a Qt list model. Output arrives per line; the model
// catches up once per event-loop turn, so a burst of lines costs one update, not one repaint each.
#include "shell/messages.h"

#include <QAbstractListModel>

namespace zdb::shell {

class ResponseListModel : public QAbstractListModel, public OutputSink {
  Q_OBJECT
public:
  // Raw line text, with the marker characters 1..3 that DisplayRole leaves out.
  static constexpr int RawTextRole = Qt::UserRole + 1;
  // True for an echoed command line (it holds the character 1).
  static constexpr int EchoRole = Qt::UserRole + 2;

  explicit ResponseListModel(const ResponseList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void output_changed(const ResponseList& list) override;
  // Brings the model up to date now (the queued update calls it).
  void sync();

signals:
  // After an update: the view shows the newest line and selects none.
  void newest_line_shown();

private:
  const ResponseList& list_;
  int shown_rows_ = 0;
  uint64_t shown_added_ = 0;
  uint64_t shown_clears_ = 0;
  bool pending_ = false;
};

}  // namespace zdb::shell
