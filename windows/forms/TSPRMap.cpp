#include "windows/forms/TSPRMap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"
#include "windows/forms/map_window_keys.h"
#include "shell/forms/window_placement.h"
#include "windows/forms/fixed_columns.h"

namespace win = zdb::windows;

TSPRMap::TSPRMap(QWidget* parent) : QWidget(parent) {
  setObjectName("TSPRMap");
  setWindowTitle(win::spr_map_caption);
  zdb::forms::make_map_window(this);
  Hint = new QLabel("Double Clicking on an SPR Register will allow you to change the SPR Register Value", this);
  Hint->setAlignment(Qt::AlignHCenter);
  // Made before the radios and buttons: see TMMUMap (the first of the focus chain is the first focus).
  spr_listbox = new QListWidget(this);
  spr_listbox->setObjectName("spr_listbox");
  spr_listbox->setAccessibleName("SPR registers");
  spr_listbox->setFont(zdb::forms::fixed_pitch_font());
  spr_listbox->setUniformItemSizes(true);
  Z1Radio = new QRadioButton("Z1 Core", this);
  Z1Radio->setObjectName("Z1Radio");
  Z1Radio->setChecked(true);
  Z1Radio->hide();
  Z0Radio = new QRadioButton("Z0 Core", this);
  Z0Radio->setObjectName("Z0Radio");
  Z0Radio->hide();
  dump_sprs_btn = new QPushButton("Dump SPRs to Status Window", this);
  dump_sprs_btn->setObjectName("dump_sprs_btn");
  BitBtn1 = new QPushButton("Done", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  Headers = new QLabel(
      zdb::forms::header_over_columns({{0, "SPR Symbol"}, {15, "Value"}, {30, "Description"}, {63, "SPR # (decimal)"}}),
      this);
  Headers->setObjectName("Headers");
  Headers->setFont(zdb::forms::fixed_pitch_font(true));
  auto* row = new QHBoxLayout;
  row->addWidget(Z1Radio);
  row->addWidget(Z0Radio);
  row->addStretch(1);
  row->addWidget(dump_sprs_btn);
  row->addWidget(BitBtn1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Hint);
  layout->addLayout(row);
  layout->addWidget(Headers);
  layout->addWidget(spr_listbox, 1);
  layout->setSpacing(2);
  resize(792, 420);
  auto on = [this](auto f) { return [this, f] { zdb::forms::guarded([this, f] { (this->*f)(); }); }; };
  connect(BitBtn1, &QPushButton::clicked, this, on(&TSPRMap::BitBtn1Click));
  connect(dump_sprs_btn, &QPushButton::clicked, this, on(&TSPRMap::dump_sprs_btnClick));
  connect(Z1Radio, &QRadioButton::clicked, this, on(&TSPRMap::Z0RadioClick));
  connect(Z0Radio, &QRadioButton::clicked, this, on(&TSPRMap::Z0RadioClick));
  connect(spr_listbox, &QListWidget::itemDoubleClicked, this, on(&TSPRMap::spr_listboxDblClick));
  win::spr_map().view = this;
}

TSPRMap::~TSPRMap() {
  if (win::spr_map().view == this) win::spr_map().view = nullptr;
}

void TSPRMap::lines_changed() {
  const auto& m = win::spr_map();
  Z1Radio->setVisible(m.radios_visible);
  Z0Radio->setVisible(m.radios_visible);
  spr_listbox->clear();
  for (const auto& line : m.lines) spr_listbox->addItem(QString::fromStdString(line));
}

void TSPRMap::show_window() {
  // Centred each time it opens; while open it stays where the user put it.
  if (!isVisible()) zdb::forms::centre_on_screen(this);
  show();
  raise();
  activateWindow();
  spr_listbox->setFocus();  // each opening starts in the list, whatever held the focus when it closed
}

void TSPRMap::select_line(int index, int top_index) {
  if (index >= 0 && index < spr_listbox->count()) spr_listbox->setCurrentRow(index);
  spr_listbox->verticalScrollBar()->setValue(top_index);
}

void TSPRMap::BitBtn1Click() { hide(); }
void TSPRMap::dump_sprs_btnClick() { win::dump_spr_map(); }

void TSPRMap::Z0RadioClick() {
  win::spr_map().z0_selected = Z0Radio->isChecked();
  win::fill_spr_map();
}

void TSPRMap::spr_listboxDblClick() {
  win::spr_map_double_click(spr_listbox->currentRow(), spr_listbox->verticalScrollBar()->value());
  activateWindow();
  spr_listbox->setFocus();
}

void TSPRMap::keyPressEvent(QKeyEvent* e) {
  if (!zdb::forms::map_window_key(this, e, BitBtn1)) QWidget::keyPressEvent(e);
}
