#include "windows/forms/TPickWIndow1.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"
#include "windows/forms/color_value.h"

namespace w = zdb::windows;
using zdb::forms::guarded;
using zdb::forms::qcolor_of;

int pick_list_model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(w::pick_window.pick_item_list.size());
}

QVariant pick_list_model::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(w::pick_row_text(index.row()));
    case Qt::ForegroundRole:
      if (w::pick_row_protected(index.row())) return qcolor_of(w::pick_window.disabled_fg);
      return {};
    case Qt::BackgroundRole:
      if (w::pick_row_protected(index.row())) return qcolor_of(w::pick_window.disabled_bg);
      return {};
    default: return {};
  }
}

void pick_list_model::reload() {
  beginResetModel();
  endResetModel();
}

TPickWIndow1::TPickWIndow1(QWidget* parent) : QDialog(parent) {
  setObjectName("TPickWIndow1");
  setWindowTitle("Pick Window");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  QFont f("Sans Serif", 8);
  f.setStyleHint(QFont::SansSerif);
  f.setBold(true);
  setFont(f);
  ListBox1 = new QListView(this);
  ListBox1->setAccessibleName("Choices");
  ListBox1->setObjectName("ListBox1");
  ListBox1->setUniformItemSizes(true);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  rows_ = new pick_list_model(this);
  ListBox1->setModel(rows_);
  ListBox1->installEventFilter(this);
  OKBtn = new QPushButton("OK", this);
  OKBtn->setDefault(true);
  OKBtn->setAutoDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  Label1 = new QLabel("XX", this);
  QFont big = Label1->font();
  big.setPixelSize(24);
  big.setBold(true);
  Label1->setFont(big);
  auto* panel = new QHBoxLayout;
  panel->addWidget(Label1);
  panel->addStretch(1);
  panel->addWidget(OKBtn);
  panel->addWidget(CancelBtn);
  auto* all = new QVBoxLayout(this);
  all->addWidget(ListBox1, 1);
  all->addLayout(panel);

  connect(ListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            if (!updating_) w::pick_window.selected = now.isValid() ? now.row() : -1;
          });
  connect(ListBox1, &QListView::doubleClicked, this, [this] { guarded([&] { ListBox1DblClick(); }); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { guarded([&] { OKBtnClick(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { guarded([&] { CancelBtnClick(); }); });

  // FormCreate
  previous_ = w::pick_window_form.replace(*this);
  w::pick_form_create();
}

TPickWIndow1::~TPickWIndow1() {
  w::pick_window_form.restore(previous_);
  w::pick_window.pick_item_list.clear();
}

int TPickWIndow1::text_width(const std::string& text) {
  return QFontMetrics(ListBox1->font()).horizontalAdvance(QString::fromStdString(text));
}

int TPickWIndow1::row_height() { return std::max(13, QFontMetrics(ListBox1->font()).height()); }

int TPickWIndow1::screen_width() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry().width() : 1024;
}

void TPickWIndow1::pick_colors_changed() {
  QPalette p = ListBox1->palette();
  p.setColor(QPalette::Text, qcolor_of(w::pick_window.normal_fg));
  p.setColor(QPalette::Base, qcolor_of(w::pick_window.normal_bg));
  p.setColor(QPalette::HighlightedText, qcolor_of(w::pick_window.selected_fg));
  p.setColor(QPalette::Highlight, qcolor_of(w::pick_window.selected_bg));
  ListBox1->setPalette(p);
}

void TPickWIndow1::select_model_row() {
  updating_ = true;
  const int row = w::pick_window.selected;
  if (row >= 0 && row < rows_->rowCount()) {
    const QModelIndex i = rows_->index(row);
    ListBox1->setCurrentIndex(i);
    ListBox1->scrollTo(i);
  } else {
    ListBox1->clearSelection();
  }
  updating_ = false;
}

void TPickWIndow1::FormShow() {
  w::pick_form_show();
  Label1->setText(QString::fromStdString(w::pick_window.hot_key_label));
  ListBox1->setFocus();
}

bool TPickWIndow1::show_pick_modal() {
  setWindowTitle(QString::fromStdString(w::pick_window.caption));
  rows_->reload();
  CancelBtn->setVisible(w::pick_window.cancel_visible);
  resize(w::pick_window.form_width, w::pick_window.form_height);
  w::pick_set_list_width(ListBox1->width(), QFontMetrics(ListBox1->font()).horizontalAdvance('1'));
  select_model_row();
  FormShow();
  if (QGuiApplication::platformName() == "offscreen") return w::take_pick_default();
  const bool ok = exec() == QDialog::Accepted;
  rows_->reload();  // the rows end with the pick
  return ok;
}

void TPickWIndow1::OKBtnClick() {
  if (w::pick_ok()) accept();
  else ListBox1->setFocus();
}

void TPickWIndow1::CancelBtnClick() { reject(); }

void TPickWIndow1::ListBox1DblClick() {
  if (w::pick_double_click()) accept();
}

void TPickWIndow1::ListBox1CharToItem(char typed) {
  w::pick_char_to_item(typed);
  Label1->setText(QString::fromStdString(w::pick_window.hot_key_label));
  select_model_row();
}

void TPickWIndow1::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  w::pick_set_list_width(ListBox1->width(), QFontMetrics(ListBox1->font()).horizontalAdvance('1'));
}

bool TPickWIndow1::eventFilter(QObject* watched, QEvent* e) {
  if (watched == ListBox1 && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QString t = k->text();
    if (t.size() == 1 && t[0].unicode() > 32 && t[0].unicode() < 127 && !(k->modifiers() & Qt::ControlModifier)) {
      guarded([&] { ListBox1CharToItem(static_cast<char>(t[0].unicode())); });
      return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      guarded([&] { OKBtnClick(); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}
