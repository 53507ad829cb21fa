// The pick window: a modal list of rows from which the user chooses one (mouse, arrows, one- and
// two-letter hot keys). The model decides sizes, preselection, hot keys and the result; the form only
// measures text, shows the rows and closes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/service.h"

namespace zdb::windows {

// The caller's routine giving the text of row n (1-based).
using pick_item_text_proc = std::function<void(uint32_t row, std::string& text)>;

constexpr uint8_t pick_code_chosen = 24;
constexpr uint8_t pick_code_cancelled = 'c';

struct pick_window_record {
  std::string caption = "Pick Window";
  pick_item_text_proc text_proc;
  std::vector<std::string> pick_item_list;
  uint8_t pick_code = pick_code_cancelled;
  char hot_key_letter = ' ';
  std::string hot_key_label = "XX";
  int width_chars = 0;
  bool row_enabled = true;  // raised before every check; nothing lowers it
  int selected = -1;        // 0-based, -1 none
  int form_width = 0;
  int form_height = 0;
  bool cancel_visible = false;
  bool is_open = false;
  // Colours (Windows values) as the three colour items set them.
  uint32_t normal_fg = 0, normal_bg = 0xFF000005;
  uint32_t selected_fg = 0xFF00000E, selected_bg = 0xFF00000D;
  uint32_t disabled_fg = 0xFF000011, disabled_bg = 0xFF000005;
};
extern pick_window_record pick_window;
void reset_pick_window();

// The form: measures in the list's font, shows the rows modally and says how it closed.
class pick_window_view {
 public:
  virtual ~pick_window_view() = default;
  virtual int text_width(const std::string& text) = 0;  // pixels in the list's font
  virtual int row_height() = 0;
  virtual int screen_width() = 0;
  virtual bool show_pick_modal() = 0;  // true when closed with OK
  virtual void pick_colors_changed() = 0;
};
extern platform::service<pick_window_view> pick_window_form;

// Without a form, or offscreen: nobody can answer; the preselected row is taken and said on stderr.
class no_pick_window_form final : public pick_window_view {
 public:
  int text_width(const std::string& text) override { return static_cast<int>(text.size()) * 7; }
  int row_height() override { return 13; }
  int screen_width() override { return 1024; }
  bool show_pick_modal() override;
  void pick_colors_changed() override {}
};
// What a form does when nobody can answer: OK with the preselected row, Cancel when there is none.
bool take_pick_default();

// True once the window has closed; the caller reads pick_window.pick_code. choice is 1-based: in,
// the row to preselect; out, the row chosen (left alone on a cancel).
bool pick_from_list(const pick_item_text_proc& text_proc, uint32_t rows, const std::string& title,
                    uint16_t& choice);
// The same over a ready list; picked says a row was chosen.
bool pick_from_strings(const std::vector<std::string>& rows, const std::string& title, int& choice,
                       bool& picked);

// The form's handlers in model form.
void pick_form_create();  // registers the three colour items
void pick_form_show();    // FormShow
void pick_set_list_width(int list_pixels, int one_char_pixels);
std::string pick_row_text(int row);    // Listbox1GetItem, 0-based
bool pick_row_protected(int row);      // ListBox1GetItemStatus
bool pick_ok();                        // OKBtnClick: true when the form closes with OK
bool pick_double_click();              // ListBox1DblClick
void pick_char_to_item(char typed);    // ListBox1CharToItem

}  // namespace zdb::windows
