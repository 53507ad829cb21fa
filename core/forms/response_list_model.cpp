#include "core/forms/response_list_model.h"

#include <QTimer>

namespace zdb::core {

ResponseListModel::ResponseListModel(const ResponseList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), shown_rows_(static_cast<int>(list.size())),
      shown_added_(list.total_added()) {}

int ResponseListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_rows_; }

QVariant ResponseListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= list_.size()) return {};
  const std::string& line = list_.line(static_cast<size_t>(index.row()));
  switch (role) {
  case Qt::DisplayRole: {
    std::string shown;
    shown.reserve(line.size());
    for (char c : line)
      if (c < 1 || c > 3) shown += c;
    return QString::fromLocal8Bit(shown.c_str(), static_cast<qsizetype>(shown.size()));
  }
  case RawTextRole:
    return QString::fromLocal8Bit(line.c_str(), static_cast<qsizetype>(line.size()));
  case EchoRole:
    return line.find('\x01') != std::string::npos;
  default:
    return {};
  }
}

void ResponseListModel::output_changed(const ResponseList&) {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, &ResponseListModel::sync);
}

void ResponseListModel::sync() {
  pending_ = false;
  int rows = static_cast<int>(list_.size());
  uint64_t added = list_.total_added() - shown_added_;
  bool only_appended = static_cast<uint64_t>(shown_rows_) + added == static_cast<uint64_t>(rows);
  if (only_appended) {
    // The last shown line may have grown (a partial line was completed).
    if (shown_rows_ > 0) emit dataChanged(index(shown_rows_ - 1), index(shown_rows_ - 1));
    if (added > 0) {
      beginInsertRows(QModelIndex(), shown_rows_, rows - 1);
      shown_rows_ = rows;
      endInsertRows();
    }
  } else {
    // Lines scrolled out of the 2,000 or the list was cleared: one reset for the whole batch.
    beginResetModel();
    shown_rows_ = rows;
    endResetModel();
  }
  shown_added_ = list_.total_added();
  emit newest_line_shown();
}

} // namespace zdb::core
