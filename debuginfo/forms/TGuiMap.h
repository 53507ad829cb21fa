// TGuiMap: the MAP symbol viewer ("List Variables"); GUIMAP fills it, and a chosen symbol goes to a
// variables window as a VAR or VAR2 command.
#pragma once
#include <QWidget>

#include <functional>
#include <string>

#include "debuginfo/map_viewer.h"
#include "debuginfo/source_map.h"

class QLabel;
class QListWidget;
class QPushButton;

class TGuiMap final : public QWidget, public zdb::debuginfo::MapViewer {
  Q_OBJECT
 public:
  explicit TGuiMap(QWidget* parent = nullptr);
  ~TGuiMap() override;

  QListWidget* symbol_listbox;
  QLabel* Label2;
  QPushButton* BitBtn3;
  QPushButton* AddVarBtn;
  QPushButton* BitBtn1;
  zdb::debuginfo::map_viewer_model model;
  std::function<void(const std::string&)> run_command;  // run_command_text; tests watch it

  // MapViewer
  void clear() override;
  void add_line(const std::string& name, const std::string& text) override;
  void show() override;

  void symbol_listboxDblClick();
  void BitBtn3Click();
  void BitBtn1Click();
  // show_map_viewer_for: the variables window the next chosen symbol goes to, then "guimap".
  void show_for(int window);

 private:
  zdb::debuginfo::MapViewer* previous_ = nullptr;
  size_t longest_ = 0;  // characters of the longest line listed
  void send_selected();
};
