// A list box that asks for each visible row's text: no item per row, so a list of a million rows costs nothing.
#pragma once
#include <QAbstractListModel>
#include <QListView>

#include <functional>
#include <string>

namespace zdb::forms {

class VirtualListModel : public QAbstractListModel {
 public:
  using item_text = std::function<std::string(int row)>;
  explicit VirtualListModel(item_text text, QObject* parent = nullptr)
      : QAbstractListModel(parent), text_(std::move(text)) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QString::fromStdString(text_(index.row()));
  }
  void set_count(int count) {
    beginResetModel();
    count_ = count < 0 ? 0 : count;
    endResetModel();
  }
  void repaint_rows() {
    if (count_ > 0) emit dataChanged(index(0), index(count_ - 1));
  }

 private:
  item_text text_;
  int count_ = 0;
};

}  // namespace zdb::forms
