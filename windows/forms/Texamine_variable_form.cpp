#include "windows/forms/Texamine_variable_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/dialogs.h"
#include "shell/forms/form_guard.h"
#include "windows/variables_window.h"
#include "shell/forms/nobody_to_answer.h"

namespace w = zdb::windows;
using zdb::forms::guarded;

QModelIndex examine_tree_model::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 && !e_.nodes.empty() ? createIndex(0, 0, quintptr(0)) : QModelIndex();
  const auto& children = e_.nodes[static_cast<size_t>(parent.internalId())].children;
  if (static_cast<size_t>(row) >= children.size()) return {};
  return createIndex(row, 0, quintptr(children[static_cast<size_t>(row)]));
}

QModelIndex examine_tree_model::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int p = e_.nodes[static_cast<size_t>(child.internalId())].parent;
  if (p < 0) return {};
  const int grand = e_.nodes[static_cast<size_t>(p)].parent;
  if (grand < 0) return createIndex(0, 0, quintptr(p));
  const auto& siblings = e_.nodes[static_cast<size_t>(grand)].children;
  const auto row = std::find(siblings.begin(), siblings.end(), p) - siblings.begin();
  return createIndex(static_cast<int>(row), 0, quintptr(p));
}

int examine_tree_model::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return e_.nodes.empty() ? 0 : 1;
  return static_cast<int>(e_.nodes[static_cast<size_t>(parent.internalId())].children.size());
}

QVariant examine_tree_model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return QString::fromStdString(w::node_text(e_, static_cast<int>(index.internalId())));
}

Texamine_variable_form::Texamine_variable_form(w::examination_record& e, QWidget* parent) : QDialog(parent), e_(e) {
  setObjectName("Texamine_variable_form");
  setWindowTitle("Examine Variable");
  TreeView1 = new QTreeView(this);
  TreeView1->setHeaderHidden(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  model_ = new examine_tree_model(e, this);
  TreeView1->setModel(model_);
  CloseBtn = new QPushButton("&Done", this);
  AddVarBtn = new QPushButton("&Add to Variables Window", this);
  AddVarBtn->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AddVarBtn);
  buttons->addWidget(CloseBtn);
  auto* all = new QVBoxLayout(this);
  all->addWidget(TreeView1, 1);
  all->addLayout(buttons);
  resize(480, 360);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(AddVarBtn, &QPushButton::clicked, this, [this] { guarded([&] { AddVarBtnClick(); }); });
  connect(TreeView1, &QTreeView::doubleClicked, this, [this] { guarded([&] { TreeView1DblClick(); }); });
  // Collapsed, the root open one level.
  TreeView1->collapseAll();
  TreeView1->expand(model_->index(0, 0));
}

int Texamine_variable_form::selected_node() const {
  const QModelIndex i = TreeView1->currentIndex();
  return i.isValid() ? static_cast<int>(i.internalId()) : -1;
}

void Texamine_variable_form::AddVarBtnClick() {
  if (selected_node() < 0) return;
  w::add_examined_variable(e_, selected_node());
  TreeView1->setFocus();
}

void Texamine_variable_form::TreeView1DblClick() { AddVarBtnClick(); }

void open_examiner_form(int window, const std::string& expression) {
  if (!w::variables_window(window)) return;
  w::examination_record e;
  e.window = window;
  if (!w::build_examination(expression, e)) {
    if (!e.error.empty())
      zdb::platform::dialogs().message_box("Error", e.error, zdb::platform::MsgIcon::Error, zdb::platform::BtnOk);
    return;
  }
  Texamine_variable_form form(e);
  if (zdb::forms::nobody_to_answer("Examine Variable", std::to_string(e.nodes.size()) + " nodes built, closed")) return;
  form.exec();
}
