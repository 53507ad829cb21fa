#include "shell/forms/response_list_model.h"

#include <QTimer>

namespace zdb::shell {

ResponseListModel::ResponseListModel(const ResponseList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), shown_rows_(static_cast<int>(list.size())),
      shown_added_(list.total_added()), shown_clears_(list.clear_count()) {}

int ResponseListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_rows_; }

QVariant ResponseListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= list_.size()) return {};
  const std::string& line = list_.line(static_cast<size_t>(index.row()));
  switch (role) {
  case Qt::DisplayRole: {
    const std::string shown = without_markers(line);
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
  const int rows = static_cast<int>(list_.size());
  const uint64_t added = list_.total_added() - shown_added_;
  const int64_t scrolled_out = static_cast<int64_t>(shown_rows_) + static_cast<int64_t>(added) - rows;
  if (list_.clear_count() != shown_clears_ || scrolled_out < 0 || scrolled_out > shown_rows_) {
    beginResetModel();
    shown_rows_ = rows;
    endResetModel();
  } else {
    // The oldest lines left the ring: drop them from the top, then append the new ones at the bottom.
    if (scrolled_out > 0) {
      beginRemoveRows(QModelIndex(), 0, static_cast<int>(scrolled_out) - 1);
      shown_rows_ -= static_cast<int>(scrolled_out);
      endRemoveRows();
    }
    // The last shown line may have grown (a partial line was completed).
    if (shown_rows_ > 0) emit dataChanged(index(shown_rows_ - 1), index(shown_rows_ - 1));
    if (rows > shown_rows_) {
      beginInsertRows(QModelIndex(), shown_rows_, rows - 1);
      shown_rows_ = rows;
      endInsertRows();
    }
  }
  shown_added_ = list_.total_added();
  shown_clears_ = list_.clear_count();
  emit newest_line_shown();
}

}  // namespace zdb::shell
