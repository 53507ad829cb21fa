#include "windows/forms/TMMUMap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"
#include "windows/forms/map_window_keys.h"
#include "shell/forms/window_placement.h"
#include "windows/forms/fixed_columns.h"

namespace win = zdb::windows;

TMMUMap::TMMUMap(QWidget* parent) : QWidget(parent) {
  setObjectName("TMMUMap");
  setWindowTitle(win::mmu_map_caption);
  zdb::forms::make_map_window(this);
  MMUEnabledLabel = new QLabel(this);
  MMUEnabledLabel->setObjectName("MMUEnabledLabel");
  QFont bold = MMUEnabledLabel->font();
  bold.setBold(true);
  MMUEnabledLabel->setFont(bold);
  MMUEnabledLabel->hide();
  // Made before the buttons: a window the window manager activates with no focus of ours takes the
  // first of its focus chain, which follows creation (setTabOrder links neighbours in a ring and cannot
  // move its start), so Return there reaches Done, not the dump button.
  mmu_listbox = new QListWidget(this);
  mmu_listbox->setObjectName("mmu_listbox");
  mmu_listbox->setAccessibleName("TLB entries");
  mmu_listbox->setFont(zdb::forms::fixed_pitch_font());
  mmu_listbox->setUniformItemSizes(true);
  dump_mmu_btn = new QPushButton("Dump MMU to Status Window", this);
  dump_mmu_btn->setObjectName("dump_mmu_btn");
  BitBtn1 = new QPushButton("Done", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  Headers = new QLabel(zdb::forms::header_over_columns({{0, "TLB #"},
                                                        {8, "Valid?"},
                                                        {18, "Virtual Address"},
                                                        {41, "Physical Address"},
                                                        {64, "Size"},
                                                        {71, "VLE"},
                                                        {77, "Cacheable"},
                                                        {86, "Write Thru"}}),
                       this);
  Headers->setObjectName("Headers");
  Headers->setFont(zdb::forms::fixed_pitch_font(true));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(MMUEnabledLabel, 1);
  buttons->addWidget(dump_mmu_btn);
  buttons->addWidget(BitBtn1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(Headers);
  layout->addWidget(mmu_listbox, 1);
  layout->setSpacing(2);
  resize(952, 326);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { zdb::forms::guarded([this] { BitBtn1Click(); }); });
  connect(dump_mmu_btn, &QPushButton::clicked, this, [this] { zdb::forms::guarded([this] { dump_mmu_btnClick(); }); });
  win::mmu_map().view = this;
}

TMMUMap::~TMMUMap() {
  if (win::mmu_map().view == this) win::mmu_map().view = nullptr;
}

void TMMUMap::lines_changed() {
  const auto& m = win::mmu_map();
  MMUEnabledLabel->setText(QString::fromStdString(m.label));
  MMUEnabledLabel->setVisible(m.label_visible);
  QPalette p = mmu_listbox->palette();
  p.setColor(QPalette::Text, m.grey ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
  mmu_listbox->setPalette(p);
  mmu_listbox->clear();
  for (const auto& line : m.lines) mmu_listbox->addItem(QString::fromStdString(line));
}

void TMMUMap::show_window() {
  // Centred each time it opens; while open it stays where the user put it.
  if (!isVisible()) zdb::forms::centre_on_screen(this);
  show();
  raise();
  activateWindow();
  mmu_listbox->setFocus();  // each opening starts in the list, whatever held the focus when it closed
}

void TMMUMap::BitBtn1Click() { hide(); }
void TMMUMap::dump_mmu_btnClick() { win::dump_mmu_map(); }

void TMMUMap::keyPressEvent(QKeyEvent* e) {
  if (!zdb::forms::map_window_key(this, e, BitBtn1)) QWidget::keyPressEvent(e);
}
