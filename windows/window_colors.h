// The window colour registry: every text window registers its colour items here; the registry applies
// saved colours, keeps them in section COLORS of the desktop file and drives the colour dialog's model.
// Colours are Windows values: 0x00BBGGRR, or 0xFF000000 + a system colour index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_services.h"
#include "platform/service.h"

namespace zdb::windows {

using set_window_color_proc = shell::window_colors_service::set_color;

constexpr uint32_t clr_button_face = 0xFF00000F;
constexpr uint32_t clr_window = 0xFF000005;
constexpr uint32_t clr_window_text = 0xFF000008;
constexpr uint32_t clr_highlight = 0xFF00000D;
constexpr uint32_t clr_highlight_text = 0xFF00000E;
constexpr uint32_t clr_active_caption = 0xFF000002;

extern const std::array<uint32_t, 16> color_palette;

// 0 foreground only, 1 background only, 2 both.
enum color_item_kind_type : uint8_t { kind_foreground = 0, kind_background = 1, kind_both = 2 };

struct TColorInfo {
  set_window_color_proc set_color;
  uint32_t foreground = 0;
  uint32_t background = 0;
  uint32_t default_foreground = 0;
  uint32_t default_background = 0;
  uint32_t applied_foreground = 0;
  uint32_t applied_background = 0;
  uint32_t item_number = 0;
  uint8_t kind = kind_both;
};

struct color_item {
  std::string name;
  std::unique_ptr<TColorInfo> info;
};

// The registry and the dialog's state. The list exists from the dialog's creation to its destruction.
struct color_dialog_record {
  bool list_exists = false;
  std::vector<color_item> color_item_list;
  bool colors_changed = false;
  bool checkbox_in_progress = false;
  bool grid_being_set = false;
  int width_chars = 0;
  // The controls, as the form shows them.
  int selected_row = -1;
  bool grid_foreground_enabled = true;
  bool grid_background_enabled = true;
  int grid_foreground_index = -1;
  int grid_background_index = 7;
  bool foreground_box_enabled = true;
  bool foreground_box_checked = false;
  bool background_box_enabled = true;
  bool background_box_checked = false;
  uint32_t sample_color = clr_button_face;
  uint32_t sample_text_color = 0;
  std::string hint_text;
  bool hint_visible = false;
  bool timer_enabled = false;
  unsigned timer_interval = 0;
};
extern color_dialog_record color_dialog;
void reset_color_dialog();

// Item name with blanks as "_", the item number in 4 upper-case hex digits, then 'F' or 'B'.
std::string color_key(const std::string& name, uint32_t item_number, char half);
int palette_index_of_color(uint32_t color, uint32_t default_color);
// One key of section COLORS; a bare name means the settings folder; any failure gives the default.
uint32_t read_color_key(const std::string& file, const std::string& key, uint32_t def);

void register_window_color(set_window_color_proc set, const std::string& name, uint32_t foreground,
                           uint32_t background, uint16_t item, uint8_t kind);
void save_window_colors(const std::string& file);
void load_window_colors(const std::string& file);

// The dialog's handlers in model form.
void color_dialog_create();   // FormCreate
void color_dialog_destroy();  // FormDestroy
void color_dialog_show(int width_chars);  // FormShow
std::string color_row_text(int row);
void color_row_click(int row);
void color_grid_change();
void foreground_box_click(bool checked);
void background_box_click(bool checked);
// Left button (true) or right; false when the grid must not take the click.
bool color_grid_mouse_down(bool left);
void color_timer_tick();
void color_dialog_ok();
void color_dialog_cancel();
void color_dialog_help();
// A window's Help: the help topic, or "Error opening Help File".
void open_window_help();
void set_grid_indexes(int foreground, int background);  // the grid moved by the user

// The dialog form while it exists: shows itself modally (true for OK); the model drives the handlers.
class color_dialog_view {
 public:
  virtual ~color_dialog_view() = default;
  virtual bool run_color_dialog() = 0;
  virtual void color_dialog_changed() = 0;  // copy the model into the widgets
  virtual void set_row_count(int rows) = 0;
};
extern platform::service<color_dialog_view> color_dialog_form;

// Without a form (the flash programmer, a test): nobody can answer, Cancel is taken and said on stderr.
class no_color_dialog_form final : public color_dialog_view {
 public:
  bool run_color_dialog() override;
  void color_dialog_changed() override {}
  void set_row_count(int) override {}
};

// The registry as the shell's window colours service: COLORS, SAVEDESK, LOADDESK.
class color_registry final : public shell::window_colors_service {
 public:
  void register_window_color(set_color set, const std::string& name, uint32_t foreground, uint32_t background,
                             int item, int kind) override;
  bool show_colors_dialog() override;
  void save_window_colors(const std::string& file) override;
  void load_window_colors(const std::string& file) override;
};
shell::window_colors_service& window_color_registry();

}  // namespace zdb::windows
