#include "windows/window_colors.h"

#include <cstdio>
#include <exception>

#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/ini_file.h"

namespace zdb::windows {

const std::array<uint32_t, 16> color_palette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

color_dialog_record color_dialog;
platform::service<color_dialog_view> color_dialog_form("windows::color_dialog_form", "the colour dialog form");

namespace {

constexpr const char* colors_section = "COLORS";
constexpr const char* error_writing_text = " Error writing colors to desktop file.";

void error_box() { platform::dialogs().message_box("Error", error_writing_text, platform::MsgIcon::Error, platform::BtnOk); }

void changed() {
  color_dialog_form().color_dialog_changed();
}

TColorInfo* selected_info() {
  auto& d = color_dialog;
  if (d.selected_row < 0 || d.selected_row >= static_cast<int>(d.color_item_list.size())) return nullptr;
  return d.color_item_list[d.selected_row].info.get();
}

void update_sample() {
  auto& d = color_dialog;
  const TColorInfo* c = selected_info();
  if (!c) return;
  switch (c->kind) {
    case kind_foreground:
      d.sample_color = clr_button_face;
      d.sample_text_color = c->foreground;
      break;
    case kind_background:
      d.sample_color = c->background;
      d.sample_text_color = d.sample_color;  // only the background shows
      break;
    default:
      d.sample_color = c->background;
      d.sample_text_color = c->foreground;
  }
}

void apply_if_changed(TColorInfo& c) {
  if (c.foreground != c.applied_foreground || c.background != c.applied_background) {
    if (c.set_color) c.set_color(static_cast<int>(c.item_number), c.foreground, c.background);
    c.applied_foreground = c.foreground;
    c.applied_background = c.background;
  }
}

}  // namespace

void reset_color_dialog() { color_dialog = color_dialog_record{}; }

std::string color_key(const std::string& name, uint32_t item_number, char half) {
  std::string key = name;
  for (char& ch : key)
    if (ch == ' ') ch = '_';
  char number[8];
  std::snprintf(number, sizeof number, "%04X", item_number & 0xFFFF);
  return shell::trim_blanks(key + number + half);
}

int palette_index_of_color(uint32_t color, uint32_t default_color) {
  if (color == default_color) return -1;
  for (int i = 15; i >= 0; --i)
    if (color_palette[i] == color) return i;
  return -1;
}

uint32_t read_color_key(const std::string& file, const std::string& key, uint32_t def) {
  try {
    std::string k = key;
    for (char& ch : k)
      if (ch == ' ') ch = '_';
    return static_cast<uint32_t>(
        shell::read_ini_integer(file, colors_section, shell::trim_blanks(k), static_cast<int32_t>(def), true));
  } catch (const std::exception&) {
    return def;
  }
}

void register_window_color(set_window_color_proc set, const std::string& name, uint32_t foreground,
                           uint32_t background, uint16_t item, uint8_t kind) {
  auto& d = color_dialog;
  if (!d.list_exists) {
    for (int i = 0; i < 50; ++i) platform::system_beep();
    return;
  }
  auto c = std::make_unique<TColorInfo>();
  c->set_color = std::move(set);
  c->default_foreground = foreground;
  c->default_background = background;
  c->item_number = item;
  c->kind = kind;
  const std::string& file = shell::app_state.desktop_file_name;
  c->foreground = read_color_key(file, color_key(name, item, 'F'), foreground);
  c->background = read_color_key(file, color_key(name, item, 'B'), background);
  if ((c->foreground != foreground || c->background != background) && c->set_color)
    c->set_color(item, c->foreground, c->background);
  c->applied_foreground = c->foreground;
  c->applied_background = c->background;
  d.color_item_list.push_back({shell::short_string(name), std::move(c)});
  color_dialog_form().set_row_count(static_cast<int>(d.color_item_list.size()));
}

void save_window_colors(const std::string& file) {
  const std::string path = shell::settings_file_path(file);
  try {
    platform::IniFile ini(path);
    for (const color_item& it : color_dialog.color_item_list) {
      const TColorInfo& c = *it.info;
      ini.write_integer(colors_section, shell::upcase_str(color_key(it.name, c.item_number, 'F')),
                        static_cast<int32_t>(c.foreground));
      ini.write_integer(colors_section, shell::upcase_str(color_key(it.name, c.item_number, 'B')),
                        static_cast<int32_t>(c.background));
    }
    ini.update_file();
  } catch (const std::exception& e) {
    if (!shell::report_ini_failure(path)) return;  // this save already said the file fails
    std::fprintf(stderr, "%s\n", e.what());
    error_box();
  }
}

void load_window_colors(const std::string& file) {
  auto& list = color_dialog.color_item_list;
  try {
    if (list.empty()) return;
    platform::IniFile ini(shell::settings_file_path(file));
    ini.update_file();
    for (color_item& it : list) {
      TColorInfo& c = *it.info;
      c.foreground = static_cast<uint32_t>(ini.read_integer(
          colors_section, shell::upcase_str(color_key(it.name, c.item_number, 'F')), static_cast<int32_t>(c.foreground)));
      c.background = static_cast<uint32_t>(ini.read_integer(
          colors_section, shell::upcase_str(color_key(it.name, c.item_number, 'B')), static_cast<int32_t>(c.background)));
      apply_if_changed(c);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    error_box();
  }
}

void color_dialog_create() {
  auto& d = color_dialog;
  d.color_item_list.clear();
  d.list_exists = true;
}

void color_dialog_destroy() {
  color_dialog.color_item_list.clear();
  color_dialog.list_exists = false;
}

void color_dialog_show(int width_chars) {
  auto& d = color_dialog;
  d.colors_changed = false;
  d.width_chars = width_chars;
  d.selected_row = 0;
  if (!d.color_item_list.empty()) color_row_click(0);
  changed();
}

std::string color_row_text(int row) {
  const auto& d = color_dialog;
  const int width = d.width_chars > 0 ? d.width_chars : 0;
  std::string text;
  if (row >= 0 && row < static_cast<int>(d.color_item_list.size())) text = d.color_item_list[row].name;
  if (static_cast<int>(text.size()) < width) text.append(width - text.size(), ' ');
  return text;
}

void color_row_click(int row) {
  auto& d = color_dialog;
  d.selected_row = row;
  const TColorInfo* c = selected_info();
  if (!c) return;
  d.grid_foreground_enabled = c->kind != kind_background;
  d.grid_background_enabled = c->kind != kind_foreground;
  d.foreground_box_enabled = d.grid_foreground_enabled;
  d.background_box_enabled = d.grid_background_enabled;
  if (!d.foreground_box_enabled) d.foreground_box_checked = false;
  if (!d.background_box_enabled) d.background_box_checked = false;
  d.grid_being_set = true;
  d.grid_foreground_index = palette_index_of_color(c->foreground, c->default_foreground);
  d.grid_background_index = palette_index_of_color(c->background, c->default_background);
  d.grid_being_set = false;
  color_grid_change();
}

void color_grid_change() {
  auto& d = color_dialog;
  if (d.checkbox_in_progress || d.grid_being_set) return;
  TColorInfo* c = selected_info();
  if (!c) return;
  if (!d.grid_foreground_enabled) {
    d.foreground_box_checked = false;
  } else {
    if (d.grid_foreground_index != -1) c->foreground = color_palette[d.grid_foreground_index];
    d.foreground_box_checked = d.grid_foreground_index == -1;
    foreground_box_click(d.foreground_box_checked);
  }
  if (!d.grid_background_enabled) {
    d.background_box_checked = false;
  } else {
    if (d.grid_background_index != -1) c->background = color_palette[d.grid_background_index];
    d.background_box_checked = d.grid_background_index == -1;
    background_box_click(d.background_box_checked);
  }
  update_sample();
  changed();
}

// A checked use-default box sets its half back to the window's default; an unchecked one does nothing.
static void use_default_click(bool foreground, bool checked) {
  auto& d = color_dialog;
  (foreground ? d.foreground_box_checked : d.background_box_checked) = checked;
  TColorInfo* c = selected_info();
  if (!checked || !c) return;
  d.checkbox_in_progress = true;
  if (foreground) {
    c->foreground = c->default_foreground;
    d.grid_foreground_index = -1;
  } else {
    c->background = c->default_background;
    d.grid_background_index = -1;
  }
  update_sample();
  d.checkbox_in_progress = false;
  changed();
}

void foreground_box_click(bool checked) { use_default_click(true, checked); }
void background_box_click(bool checked) { use_default_click(false, checked); }

void set_grid_indexes(int foreground, int background) {
  auto& d = color_dialog;
  if (d.grid_foreground_enabled && foreground >= -1 && foreground < 16) d.grid_foreground_index = foreground;
  if (d.grid_background_enabled && background >= -1 && background < 16) d.grid_background_index = background;
  color_grid_change();
}

bool color_grid_mouse_down(bool left) {
  auto& d = color_dialog;
  const bool refused = left ? !d.grid_foreground_enabled : !d.grid_background_enabled;
  if (!refused) return true;
  platform::system_beep();
  d.hint_text = left ? "Use the RIGHT mouse button to set the BACKGROUND Color"
                     : "Use the LEFT mouse button to set the FOREGROUND Color";
  d.hint_visible = true;
  d.timer_enabled = true;
  d.timer_interval = 1500;
  changed();
  return false;
}

void color_timer_tick() {
  color_dialog.timer_enabled = false;
  color_dialog.hint_visible = false;
  changed();
}

void color_dialog_ok() {
  auto& d = color_dialog;
  for (color_item& it : d.color_item_list) {
    TColorInfo& c = *it.info;
    if (c.foreground != c.applied_foreground || c.background != c.applied_background) {
      if (c.set_color) c.set_color(static_cast<int>(c.item_number), c.foreground, c.background);
      d.colors_changed = true;
    }
  }
  for (color_item& it : d.color_item_list) {
    it.info->applied_foreground = it.info->foreground;
    it.info->applied_background = it.info->background;
  }
}

void color_dialog_cancel() {
  for (color_item& it : color_dialog.color_item_list) {
    it.info->foreground = it.info->applied_foreground;
    it.info->background = it.info->applied_background;
  }
}

void color_dialog_help() { open_window_help(); }

void open_window_help() {
  try {
    shell::help_viewer().open_help_topic();
    return;
  } catch (const platform::service_missing&) {
    throw;
  } catch (...) {
  }
  shell::status_end_line();
  shell::command_error("Error opening Help File");
}

bool no_color_dialog_form::run_color_dialog() {
  std::fprintf(stderr, "Change Window Colors ...: nobody to answer, Cancel taken.\n");
  color_dialog.colors_changed = false;
  color_dialog_cancel();
  return false;
}

void color_registry::register_window_color(set_color set, const std::string& name, uint32_t foreground,
                                           uint32_t background, int item, int kind) {
  windows::register_window_color(std::move(set), name, foreground, background, static_cast<uint16_t>(item),
                                 static_cast<uint8_t>(kind));
}

bool color_registry::show_colors_dialog() {
  color_dialog_form().run_color_dialog();
  return color_dialog.colors_changed;
}

void color_registry::save_window_colors(const std::string& file) { windows::save_window_colors(file); }
void color_registry::load_window_colors(const std::string& file) { windows::load_window_colors(file); }

shell::window_colors_service& window_color_registry() {
  static color_registry one;
  return one;
}

}  // namespace zdb::windows
