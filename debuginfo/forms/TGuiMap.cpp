#include "debuginfo/forms/TGuiMap.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/command_window.h"
#include "shell/forms/form_guard.h"
#include "platform/forms/fixed_font.h"

TGuiMap::TGuiMap(QWidget* parent) : QWidget(parent) {
  setObjectName("TGuiMap");
  setWindowTitle("List Variables");
  auto* layout = new QVBoxLayout(this);
  Label2 = new QLabel("Symbol Name and Address", this);
  Label2->setObjectName("Label2");
  symbol_listbox = new QListWidget(this);
  symbol_listbox->setAccessibleName("Symbols");
  symbol_listbox->setObjectName("symbol_listbox");
  symbol_listbox->setFont(zdb::platform::fixed_pitch_font());
  BitBtn3 = new QPushButton("&Add to Variables Window", this);
  BitBtn3->setObjectName("BitBtn3");
  AddVarBtn = new QPushButton("&Add to Variables Window", this);
  AddVarBtn->setObjectName("AddVarBtn");
  AddVarBtn->hide();  // nothing handles it yet
  BitBtn1 = new QPushButton("&Done", this);
  BitBtn1->setObjectName("BitBtn1");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn3);
  buttons->addWidget(AddVarBtn);
  buttons->addWidget(BitBtn1);
  layout->addWidget(Label2);
  layout->addWidget(symbol_listbox);
  layout->addLayout(buttons);
  connect(symbol_listbox, &QListWidget::itemDoubleClicked, this,
          [this] { zdb::forms::guarded([this] { symbol_listboxDblClick(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { zdb::forms::guarded([this] { BitBtn3Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { zdb::forms::guarded([this] { BitBtn1Click(); }); });
  run_command = [](const std::string& text) { zdb::shell::run_command_text(text); };
  previous_ = zdb::debuginfo::map_viewer.replace(*this);
}

TGuiMap::~TGuiMap() { zdb::debuginfo::map_viewer.restore(previous_); }

void TGuiMap::clear() {
  model.clear();
  longest_ = 0;
  symbol_listbox->clear();
}

void TGuiMap::add_line(const std::string& name, const std::string& text) {
  model.add_line(name, text);
  symbol_listbox->addItem(QString::fromStdString(text));
  longest_ = std::max(longest_, text.size());
}

// Wide enough for the longest line once per listing, so no address is cut at the right edge.
void TGuiMap::show() {
  const int text = QFontMetrics(symbol_listbox->font()).horizontalAdvance(QString(int(longest_) + 2, 'W'));
  const int wanted = text + symbol_listbox->verticalScrollBar()->sizeHint().width() + 2 * symbol_listbox->frameWidth();
  const int room = screen() ? screen()->availableGeometry().width() * 9 / 10 : 1000;
  if (symbol_listbox->width() < wanted)
    resize(std::min(room, width() + wanted - symbol_listbox->width()), std::max(height(), 360));
  QWidget::show();
}

void TGuiMap::send_selected() {
  // With no line selected nothing is sent.
  const std::string command = model.add_command(symbol_listbox->currentRow());
  if (!command.empty()) run_command(command);
  activateWindow();
  symbol_listbox->setFocus();
}

void TGuiMap::symbol_listboxDblClick() { send_selected(); }
void TGuiMap::BitBtn3Click() { send_selected(); }
void TGuiMap::BitBtn1Click() { hide(); }

void TGuiMap::show_for(int window) {
  if (window != 1 && window != 2) return;
  model.target_window = static_cast<uint8_t>(window);
  run_command("guimap");
}
