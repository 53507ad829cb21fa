/*
 * Qt front end of the window-colour dialog, whose state lives in zdb::windows::color_dialog. User
 * actions from the list, the grid, the two use-default boxes, the timer and the buttons are passed
 * to zdb::windows functions inside guarded. The model answers through color_dialog_changed, which
 * copies its fields back into the widgets. The constructor creates the dialog model and then
 * installs this form as the view with color_dialog_form.replace; the destructor undoes both in
 * reverse order. color_grid only paints the 16 palette cells and reports which button was pressed
 * over which cell.
 */
#include "windows/forms/TChangeColor1.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/forms/form_guard.h"
#include "windows/forms/color_value.h"
#include "platform/forms/fixed_font.h"
#include "shell/forms/nobody_to_answer.h"

namespace w = zdb::windows;
using zdb::forms::guarded;
using zdb::forms::qcolor_of;

color_grid::color_grid(QWidget* parent) : QWidget(parent) {
  setObjectName("ColorGrid1");
  // With a minimum of 4 * 24 pixels, each of the 4 x 4 cells is at least 24 pixels on a side.
  setMinimumSize(4 * 24, 4 * 24);
}

// Cells are width()/4 and height()/4 wide, using integer division. For example, with width 102, cw
// is 25, so x = 60 falls in column 2 and x = 101 gives column 4, which is -1. A widget under 4
// pixels gives cw 0 and also -1.
int color_grid::cell_at(QPoint p) const {
  const int cw = width() / 4, ch = height() / 4;
  if (cw <= 0 || ch <= 0 || p.x() < 0 || p.y() < 0) return -1;
  const int col = p.x() / cw, row = p.y() / ch;
  return col < 4 && row < 4 ? row * 4 + col : -1;
}

void color_grid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int cw = width() / 4, ch = height() / 4;
  for (int i = 0; i < 16; ++i) {
    // The rectangle is one pixel smaller than the cell so that the gray outline drawn below stays
    // inside its own cell.
    const QRect r((i % 4) * cw, (i / 4) * ch, cw - 1, ch - 1);
    const QColor c = qcolor_of(w::color_palette[i]);
    painter.fillRect(r, c);
    painter.setPen(Qt::gray);
    painter.drawRect(r);
    QString mark;
    if (foreground_enabled && i == foreground_index) mark += "FG";
    // When both indexes name the same enabled cell, the mark reads "FG/BG".
    if (background_enabled && i == background_index) mark += mark.isEmpty() ? "BG" : "/BG";
    if (!mark.isEmpty()) {
      // The mark is black on light cells and white on dark ones, so it stays readable on any
      // palette colour.
      painter.setPen(c.lightness() > 128 ? Qt::black : Qt::white);
      painter.drawText(r, Qt::AlignCenter, mark);
    }
  }
}

// Middle and other buttons are ignored. The cell can be -1 for a press in the leftover strip, and
// ColorGrid1MouseDown drops that case.
void color_grid::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  emit mouse_down(e->button() == Qt::LeftButton, cell_at(e->position().toPoint()));
}

TChangeColor1::TChangeColor1(QWidget* parent) : QDialog(parent) {
  setObjectName("TChangeColor1");
  setWindowTitle("Change Window Colors ...");
  OvcVirtualListbox1 = new QListWidget(this);
  OvcVirtualListbox1->setAccessibleName("Window colour items");
  OvcVirtualListbox1->setFont(zdb::platform::fixed_pitch_font());
  ColorGrid1 = new color_grid(this);
  auto* group = new QGroupBox("Use Defaults For:", this);
  ForeGroundCheckbox = new QCheckBox("Foreground", group);
  BackgroundcheckBox = new QCheckBox("Background", group);
  auto* gl = new QVBoxLayout(group);
  gl->addWidget(ForeGroundCheckbox);
  gl->addWidget(BackgroundcheckBox);
  Panel3 = new QLabel("This is a sample of what the text in the window will look like.", this);
  Panel3->setAutoFillBackground(true);
  Panel3->setAlignment(Qt::AlignCenter);
  Panel3->setMinimumHeight(32);
  Label1 = new QLabel(this);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->setStyleSheet("color: #800000;");
  Label1->hide();
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn4 = new QPushButton("Help", this);
  Timer1 = new QTimer(this);
  Timer1->setSingleShot(false);

  auto* right = new QVBoxLayout;
  right->addWidget(ColorGrid1, 1);
  right->addWidget(group);
  auto* top = new QHBoxLayout;
  top->addWidget(OvcVirtualListbox1, 1);
  top->addLayout(right);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Label1, 1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn4);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(Panel3);
  all->addLayout(buttons);
  resize(560, 340);

  // updating_ is true while color_dialog_changed refills the list and sets its current row. This
  // keeps those programmatic row changes from coming back as clicks through color_row_click.
  connect(OvcVirtualListbox1, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!updating_) guarded([&] { OvcVirtualListbox1Click(row); });
  });
  connect(ColorGrid1, &color_grid::mouse_down, this,
          [this](bool left, int cell) { guarded([&] { ColorGrid1MouseDown(left, cell); }); });
  connect(ForeGroundCheckbox, &QCheckBox::clicked, this, [this] { guarded([&] { ForeGroundCheckboxClick(); }); });
  connect(BackgroundcheckBox, &QCheckBox::clicked, this, [this] { guarded([&] { BackgroundcheckBoxClick(); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { guarded([&] { Timer1Timer(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn2Click(); }); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn4Click(); }); });
  // Escape or closing the window reaches color_dialog_cancel through rejected as well, not only
  // the Cancel button.
  connect(this, &QDialog::rejected, this, [] { w::color_dialog_cancel(); });

  // FormCreate: the registry's list exists from here on.
  w::color_dialog_create();
  // replace hands back the view that was installed before; the destructor puts it back.
  previous_ = w::color_dialog_form.replace(*this);
}

// Teardown runs in reverse of construction: the previous view is restored first, then the model is
// destroyed.
TChangeColor1::~TChangeColor1() {
  w::color_dialog_form.restore(previous_);
  w::color_dialog_destroy();
}

// This counts digit widths in the list, minus two border pixels and one spare column. For example,
// width 302 and advance 8 give 300/8 - 1 = 36. A zero advance gives 0.
int TChangeColor1::width_in_chars() const {
  const int one = QFontMetrics(OvcVirtualListbox1->font()).horizontalAdvance('1');
  return one > 0 ? (OvcVirtualListbox1->width() - 2) / one - 1 : 0;
}

void TChangeColor1::FormShow() { w::color_dialog_show(width_in_chars()); }

// The model gets the current width before the dialog shows. When nobody_to_answer returns true,
// the Cancel path runs and exec is never entered.
bool TChangeColor1::run_color_dialog() {
  FormShow();
  if (zdb::forms::nobody_to_answer("Change Window Colors ...", "Cancel taken")) {
    BitBtn2Click();
    return false;
  }
  return exec() == QDialog::Accepted;
}

void TChangeColor1::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // width_chars is kept up to date on every resize, so the model formats rows for the list's
  // current width.
  w::color_dialog.width_chars = width_in_chars();
}

void TChangeColor1::OvcVirtualListbox1Click(int row) { w::color_row_click(row); }

void TChangeColor1::ColorGrid1MouseDown(bool left, int cell) {
  // When the model refuses the press, the timer is started with the model's interval and the cell
  // is not applied now. The model is told again later in Timer1Timer.
  if (!w::color_grid_mouse_down(left)) {
    Timer1->start(static_cast<int>(w::color_dialog.timer_interval));
    return;
  }
  if (cell < 0) return;
  const auto& d = w::color_dialog;
  // A left press sets the foreground to the cell and keeps the background; a right press does the
  // reverse. For example, a right press on cell 5 with foreground 0 calls set_grid_indexes(0, 5).
  w::set_grid_indexes(left ? cell : d.grid_foreground_index, left ? d.grid_background_index : cell);
}

void TChangeColor1::ForeGroundCheckboxClick() { w::foreground_box_click(ForeGroundCheckbox->isChecked()); }
void TChangeColor1::BackgroundcheckBoxClick() { w::background_box_click(BackgroundcheckBox->isChecked()); }

void TChangeColor1::Timer1Timer() {
  // The timer repeats, so it is stopped first; each start then yields exactly one
  // color_timer_tick.
  Timer1->stop();
  w::color_timer_tick();
}

void TChangeColor1::BitBtn1Click() {
  // The model commits before done, so exec already reports Accepted over committed values.
  w::color_dialog_ok();
  done(QDialog::Accepted);
}

void TChangeColor1::BitBtn2Click() {
  w::color_dialog_cancel();
  done(QDialog::Rejected);
}

void TChangeColor1::BitBtn4Click() { w::color_dialog_help(); }

void TChangeColor1::color_dialog_changed() {
  const auto& d = w::color_dialog;
  updating_ = true;
  const int n = static_cast<int>(d.color_item_list.size());
  // The list is rebuilt only when the row count differs; when the count is unchanged, existing row
  // texts are kept as they are.
  if (OvcVirtualListbox1->count() != n) {
    OvcVirtualListbox1->clear();
    for (int i = 0; i < n; ++i) OvcVirtualListbox1->addItem(QString::fromStdString(w::color_row_text(i)));
  }
  // A selected_row past the end maps to -1, which clears the selection.
  OvcVirtualListbox1->setCurrentRow(d.selected_row < n ? d.selected_row : -1);
  updating_ = false;
  // The grid fields are copied outside the updating_ span, because only the list emits a signal
  // back into the model.
  ColorGrid1->foreground_index = d.grid_foreground_index;
  ColorGrid1->background_index = d.grid_background_index;
  ColorGrid1->foreground_enabled = d.grid_foreground_enabled;
  ColorGrid1->background_enabled = d.grid_background_enabled;
  ColorGrid1->update();
  ForeGroundCheckbox->setEnabled(d.foreground_box_enabled);
  ForeGroundCheckbox->setChecked(d.foreground_box_checked);
  BackgroundcheckBox->setEnabled(d.background_box_enabled);
  BackgroundcheckBox->setChecked(d.background_box_checked);
  // The sample shows through the Window and WindowText palette roles; the autoFillBackground set
  // in the constructor makes the Window colour visible.
  QPalette p = Panel3->palette();
  p.setColor(QPalette::Window, qcolor_of(d.sample_color));
  p.setColor(QPalette::WindowText, qcolor_of(d.sample_text_color));
  Panel3->setPalette(p);
  Label1->setText(QString::fromStdString(d.hint_text));
  Label1->setVisible(d.hint_visible);
}
