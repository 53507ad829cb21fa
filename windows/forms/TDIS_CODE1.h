// TDIS_CODE1: a code window (two are created). The model in windows/code_window.h decides the rows,
// marks and commands; the form draws the rows with their icons and turns events into handler calls.
#pragma once
#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <vector>

#include "windows/code_window.h"
#include "windows/forms/form_hint.h"
#include "windows/forms/VirtualListBox.h"

class TDIS_CODE1 : public QWidget, public zdb::windows::code_window_view {
 public:
  explicit TDIS_CODE1(QWidget* parent = nullptr);
  ~TDIS_CODE1() override;

  zdb::forms::VirtualListBox* Listbox1;
  QMenu* PopupMenu1;
  QAction* SetBreakpointATCursor1;
  QAction* SetPCatCursor1;
  QAction* GotilAddressatCursor1;
  QAction* SetBaseAddress1;
  QAction* SetBaseAddresstoPC1;
  QAction* SetBaseAddresstoCursor1;
  QAction* SelectSourceModule1;
  QMenu* ShowDisassemblyONLY1;
  QAction* ShowDisassemblyOnly2;
  QAction* ShowSourceOnly2;
  QAction* Help1;
  QWidget* buttonbar1;
  std::array<QToolButton*, 7> speed_buttons{};  // step_button .. hGO_button
  QRadioButton* Z1Radio;
  QRadioButton* Z0Radio;

  zdb::windows::code_window_record& model() { return *model_; }

  // The form's event handlers.
  void FormCreate();
  void FormResize();
  void PopupMenu1Popup();
  void Listbox1DrawItem(QPainter& p, const QRect& r, int64_t row, bool selected);
  void Listbox1DblClick();
  void ListBox1Click();
  void FormKeyDown(int key);
  void set_code_window_color(int item, uint32_t foreground, uint32_t background);
  std::string hint_text(int x, int y);
  void Listbox1MouseMove();

  // code_window_view
  int client_rows() override;
  int client_columns() override;
  int snapshot_rows() override { return client_rows(); }
  void state_changed() override;
  void repaint_rows() override;
  bool visible() override { return isVisible(); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;

 private:
  void make_icons();
  int char_width() const;
  zdb::windows::code_window_record* model_ = nullptr;
  int mouse_x_ = 0;
  zdb::forms::form_hint_window hint_window_;
  bool syncing_ = false;
  std::array<QColor, 4> brushes_;       // normal, program counter, breakpoint, selected
  std::array<QColor, 4> text_colors_;
  std::vector<QPixmap> icons_;           // drawn on the normal background
  std::vector<zdb::windows::code_row> row_cache_;
  int64_t cache_top_ = -1;
};
