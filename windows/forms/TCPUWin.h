// TCPUWin: the CPU register window. One fixed grid of caption/value labels over windows/cpu_window.h;
// the tab control at the bottom chooses what they show.
#pragma once
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QWidget>

#include <array>

#include "windows/cpu_window.h"

class TCPUWin : public QWidget, public zdb::windows::cpu_window_view {
 public:
  explicit TCPUWin(QWidget* parent = nullptr);
  ~TCPUWin() override;

  QTabBar* TabControl1;
  QLabel *Label33, *PCStr, *Label34, *CRStr, *Label35, *MSRStr, *Label69, *XERStr, *Label70, *LRStr, *Label71, *CTRStr;
  std::array<QLabel*, 32> grid_captions{};  // Label1..Label32
  std::array<QLabel*, 32> grid_values{};    // GPR0Str..GPR31Str
  QLabel *Label52, *FPSCRStr, *Resetscriptlabel, *Resetscriptstr, *Label80, *Label80Str, *Label81, *Label81Str;

  void FormCreate();
  void TabControl1Change(int index);
  void set_cpu_window_color(int item, uint32_t foreground, uint32_t background);

  // cpu_window_view
  void layout_changed() override;
  void values_changed() override;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QLabel* label(const char* name, const QString& text, int x, int y, int selector, bool value);
  void copy_pair(const zdb::windows::cpu_pair& p, QLabel* caption, QLabel* value);
  void place_tabs();
  bool syncing_ = false;
  QScrollArea* grid_area_ = nullptr;
  QWidget* grid_panel_ = nullptr;  // the labels, laid out as designed
};
