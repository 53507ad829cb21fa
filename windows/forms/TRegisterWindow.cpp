#include "windows/forms/TRegisterWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"
#include "shell/forms/window_placement.h"
#include "windows/forms/fixed_columns.h"

namespace win = zdb::windows;

TRegisterWindow::TRegisterWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("TRegisterWindow");
  setWindowTitle(win::register_window_caption);
  OvcVirtualListbox1 = new QTreeWidget(this);
  OvcVirtualListbox1->setObjectName("OvcVirtualListbox1");
  OvcVirtualListbox1->setAccessibleName("Bit fields");
  OvcVirtualListbox1->setRootIsDecorated(false);
  OvcVirtualListbox1->setColumnCount(4);
  OvcVirtualListbox1->setHeaderLabels({"Bits", "Description", "Current Value", ""});
  OvcVirtualListbox1->setFont(zdb::forms::fixed_pitch_font());
  OvcVirtualListbox1->header()->setStretchLastSection(true);
  GroupBox1 = new QGroupBox("R/W", this);
  ReadWriteType = new QLabel(GroupBox1);
  ReadWriteType->setObjectName("ReadWriteType");
  (new QVBoxLayout(GroupBox1))->addWidget(ReadWriteType);
  GroupBox2 = new QGroupBox("Register Value", this);
  ValueLabel = new QLabel(GroupBox2);
  ValueLabel->setObjectName("ValueLabel");
  ValueLabel->setFont(zdb::forms::fixed_pitch_font());
  (new QVBoxLayout(GroupBox2))->addWidget(ValueLabel);
  auto* help = new QVBoxLayout;
  for (const char* t : {"Key: Up/Down = Select which Bit Field", "Key: Left/Right = Change Current Bit Field Value",
                        "Mouse: Left Button = Select which Bit Field",
                        "Mouse: Right Button = Show all settings for bit field",
                        "Key: Space bar = Show all settings for bit field",
                        "Mouse: Double Click = Change current bit field value"})
    help->addWidget(new QLabel(t, this));
  auto* top = new QHBoxLayout;
  top->addWidget(GroupBox1);
  top->addWidget(GroupBox2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(OvcVirtualListbox1, 1);
  layout->addLayout(help);
  resize(640, 420);
  OvcVirtualListbox1->installEventFilter(this);
  OvcVirtualListbox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(OvcVirtualListbox1, &QTreeWidget::currentItemChanged, this, [this] {
    zdb::forms::guarded([this] {
      win::register_window_select(OvcVirtualListbox1->indexOfTopLevelItem(OvcVirtualListbox1->currentItem()));
      show_access();
    });
  });
  connect(OvcVirtualListbox1, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    if (auto* item = OvcVirtualListbox1->itemAt(p)) OvcVirtualListbox1->setCurrentItem(item);
    key(win::key_reg_space);
  });
  connect(OvcVirtualListbox1, &QTreeWidget::itemDoubleClicked, this, [this] { key(win::key_reg_right); });
  win::register_window().view = this;
}

TRegisterWindow::~TRegisterWindow() {
  if (win::register_window().view == this) win::register_window().view = nullptr;
}

int TRegisterWindow::key_code(int qt_key, const QString& text) {
  switch (qt_key) {
    case Qt::Key_Escape: return win::key_reg_escape;
    case Qt::Key_Return:
    case Qt::Key_Enter: return win::key_reg_enter;
    case Qt::Key_Space: return win::key_reg_space;
    case Qt::Key_Left: return win::key_reg_left;
    case Qt::Key_Up: return win::key_reg_up;
    case Qt::Key_Right: return win::key_reg_right;
    case Qt::Key_Down: return win::key_reg_down;
    case Qt::Key_Insert: return win::key_reg_insert;
    default: break;
  }
  if (text.size() == 1) {
    const QChar c = text[0].toUpper();
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) return c.unicode();
  }
  return 0;
}

void TRegisterWindow::key(int code) {
  zdb::forms::guarded([&] {
    if (code) win::register_window_key(code);
  });
}

void TRegisterWindow::keyPressEvent(QKeyEvent* e) {
  const int code = key_code(e->key(), e->text());
  if (code == win::key_reg_up || code == win::key_reg_down) {
    const int row = OvcVirtualListbox1->indexOfTopLevelItem(OvcVirtualListbox1->currentItem());
    const int next = std::clamp(row + (code == win::key_reg_up ? -1 : 1), 0, OvcVirtualListbox1->topLevelItemCount() - 1);
    if (auto* item = OvcVirtualListbox1->topLevelItem(next)) OvcVirtualListbox1->setCurrentItem(item);
  }
  key(code);
}

void TRegisterWindow::closeEvent(QCloseEvent* e) {
  // Closing is Esc: the model asks about a changed value and goes back to the register list.
  if (!hiding_ && win::register_window().open) {
    e->ignore();
    key(win::key_reg_escape);
    return;
  }
  QWidget::closeEvent(e);
}

void TRegisterWindow::copy_rows() {
  const auto& m = win::register_window();
  for (size_t r = 0; r < m.rows.size(); ++r) {
    QTreeWidgetItem* item = OvcVirtualListbox1->topLevelItem(int(r));
    if (!item) item = new QTreeWidgetItem(OvcVirtualListbox1);
    const QStringList cells = QString::fromStdString(m.rows[r]).split('\t');
    for (int c = 0; c < 4; ++c) item->setText(c, c < cells.size() ? cells[c] : QString());
  }
  while (OvcVirtualListbox1->topLevelItemCount() > int(m.rows.size()))
    delete OvcVirtualListbox1->takeTopLevelItem(OvcVirtualListbox1->topLevelItemCount() - 1);
  // Bits, description and value are never cut; the meaning takes what is left.
  for (int c = 0; c < 3; ++c) OvcVirtualListbox1->resizeColumnToContents(c);
  ValueLabel->setText(QString::fromStdString(m.value_label));
}

void TRegisterWindow::show_access() {
  const auto& m = win::register_window();
  ReadWriteType->setText(QString::fromStdString(m.access_label));
  // The selection's colours follow the access of the field.
  const char* colours = m.access == 'B'   ? "color: white; background: navy"
                        : m.access == 'R' ? "color: white; background: #808080"
                        : m.access == 'W' ? "color: white; background: #008000"
                                          : "color: navy; background: white";
  OvcVirtualListbox1->setStyleSheet(QString("QTreeWidget::item:selected { %1 }").arg(colours));
}

void TRegisterWindow::show_register() {
  const auto& m = win::register_window();
  setWindowTitle(QString::fromStdString(m.caption));
  OvcVirtualListbox1->clear();
  copy_rows();
  if (!isVisible()) zdb::forms::centre_on_screen(this);  // centred each time it opens
  show();
  raise();
  if (auto* first = OvcVirtualListbox1->topLevelItem(0)) OvcVirtualListbox1->setCurrentItem(first);
  show_access();
  OvcVirtualListbox1->setFocus();
}

void TRegisterWindow::rows_changed() {
  copy_rows();
  show_access();
}

void TRegisterWindow::hide_window() {
  hiding_ = true;
  hide();
  hiding_ = false;
}

void TRegisterWindow::bring_forward() {
  if (!isVisible()) return;
  raise();
  activateWindow();
}
