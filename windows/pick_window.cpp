/*
 * Runs a modal pick list over the shared pick_window record. pick_from_list asks the caller's
 * text_proc for each row (numbered from 1), sizes the form from the widest text, preselects a row
 * and shows the form through the pick_window_form service. The outcome goes to pick_code and
 * choice, and the list is freed afterwards. While the form is open, the same text_proc is called
 * again to ask whether a row may be taken, refusing by clearing row_enabled. Typed letters move
 * the selection by a one- or two-letter hot key.
 */
#include "windows/pick_window.h"

#include <cstdio>

#include "shell/command_services.h"
#include "shell/strutil.h"

namespace zdb::windows {

pick_window_record pick_window;
platform::service<pick_window_view> pick_window_form("windows::pick_window_form", "windows::pick_window_form");

void reset_pick_window() { pick_window = pick_window_record{}; }

namespace {

constexpr int base_width = 277;
constexpr int max_visible_rows = 11;

std::string row_from_proc(uint32_t row) {
  std::string text;
  // Without a text proc, every row is empty.
  if (pick_window.text_proc) pick_window.text_proc(row, text);
  return text;
}

char upcase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first (0) or second (1) letter of a row: its trimmed text, upper-cased.
char row_letter(int row, size_t n) {
  const std::string t = shell::trim_blanks_long(pick_window.pick_item_list[static_cast<size_t>(row)]);
  // A row too short for the letter gives '\0', which matches no typed character.
  return n < t.size() ? upcase(t[n]) : '\0';
}

int first_row_where(const std::function<bool(int)>& match) {
  const int n = static_cast<int>(pick_window.pick_item_list.size());
  for (int r = 0; r < n; ++r)
    if (match(r)) return r;
  return -1;
}

// Rows and the width they need.
int fill_rows(pick_window_view& view, uint32_t rows) {
  int needed = base_width;
  pick_window.pick_item_list.reserve(rows);
  for (uint32_t row = 1; row <= rows; ++row) {
    std::string text = row_from_proc(row);
    // A row with fewer than two non-blank characters gets "..", so "A" becomes "A..".
    if (shell::trim_blanks_long(text).size() < 2) text += "..";
    // Each row needs its text width plus 12 pixels, and the result is never below base_width.
    needed = std::max(needed, view.text_width(text) + 12);
    pick_window.pick_item_list.push_back(std::move(text));
  }
  return needed;
}

void size_form(pick_window_view& view, uint32_t rows, int needed) {
  const int row_height = view.row_height();
  // Up to 11 rows the form fits every row; for example, 5 rows of 16 pixels give 175. From 12 rows
  // on it shows 11 and widens by 35.
  if (rows < 12) {
    pick_window.form_height = row_height * static_cast<int>(rows) + 95;
  } else {
    pick_window.form_height = row_height * max_visible_rows + 95;
    needed += 35;
  }
  const int screen = view.screen_width();
  // The form is the needed width plus 25 while that fits within the screen less 50; otherwise it
  // is the screen width less 35.
  pick_window.form_width = screen - 50 > needed ? needed + 25 : screen - 35;
}

bool accept_check(int row) {
  // The proc is called with the 1-based row and may clear row_enabled to refuse it; its text is
  // ignored.
  pick_window.row_enabled = true;
  row_from_proc(static_cast<uint32_t>(row) + 1);
  return pick_window.row_enabled;
}

}  // namespace

bool take_pick_default() {
  // Used when no form can answer: it logs the outcome and takes the preselected row, or cancels
  // when there is none.
  std::fprintf(stderr, "%s: nobody to answer, %s.\n", pick_window.caption.c_str(),
               pick_window.selected >= 0 ? ("row " + std::to_string(pick_window.selected + 1) + " taken").c_str()
                                         : "Cancel taken");
  return pick_window.selected >= 0;
}

bool no_pick_window_form::show_pick_modal() { return take_pick_default(); }

bool pick_from_list(const pick_item_text_proc& text_proc, uint32_t rows, const std::string& title,
                    uint16_t& choice) {
  auto& view = pick_window_form();
  pick_window.caption = title;
  pick_window.text_proc = text_proc;
  pick_window.pick_item_list.clear();
  pick_window.selected = -1;
  size_form(view, rows, fill_rows(view, rows));
  // A choice outside 1..rows selects the first row; an empty list leaves no selection.
  if (choice >= 1 && choice <= rows) pick_window.selected = choice - 1;
  else if (rows > 0) pick_window.selected = 0;
  pick_window.cancel_visible = true;
  pick_window.is_open = true;
  bool ok = false;
  try {
    ok = view.show_pick_modal();
  } catch (...) {
    // If showing throws, the window is closed and its list dropped before the exception goes on.
    pick_window.is_open = false;
    pick_window.pick_item_list.clear();
    throw;
  }
  pick_window.is_open = false;
  if (ok && pick_window.selected >= 0) {
    choice = static_cast<uint16_t>(pick_window.selected + 1);
    pick_window.pick_code = pick_code_chosen;
  } else {
    pick_window.pick_code = pick_code_cancelled;
  }
  pick_window.pick_item_list.clear();
  pick_window.pick_item_list.shrink_to_fit();
  // True whenever the form was shown; a cancel is told only by pick_code.
  return true;
}

bool pick_from_strings(const std::vector<std::string>& rows, const std::string& title, int& choice,
                       bool& picked) {
  // A choice outside 1..65535 becomes 0, which preselects the first row; the list is cut to 65535
  // rows.
  uint16_t c = choice >= 1 && choice <= 0xFFFF ? static_cast<uint16_t>(choice) : 0;
  const auto n = static_cast<uint32_t>(std::min<size_t>(rows.size(), 0xFFFF));
  const bool shown = pick_from_list(
      [&rows](uint32_t row, std::string& text) { text = rows[row - 1]; }, n, title, c);
  picked = shown && pick_window.pick_code == pick_code_chosen;
  if (picked) choice = c;
  return shown;
}

void pick_form_create() {
  auto set = [](int item, uint32_t fg, uint32_t bg) {
    // Item 0 sets the normal colours, 1 the selected and 2 the disabled ones; any other item is
    // ignored without notifying the form.
    switch (item) {
      case 0: pick_window.normal_fg = fg, pick_window.normal_bg = bg; break;
      case 1: pick_window.selected_fg = fg, pick_window.selected_bg = bg; break;
      case 2: pick_window.disabled_fg = fg, pick_window.disabled_bg = bg; break;
      default: return;
    }
    pick_window_form().pick_colors_changed();
  };
  auto& colors = shell::window_colors();
  colors.register_window_color(set, "Popup Selection Windows - Normal", 0xFF000008, 0xFF000005, 0, 2);
  colors.register_window_color(set, "Popup Selection Windows - Selected", 0xFF00000E, 0xFF00000D, 1, 2);
  colors.register_window_color(set, "Popup Selection Windows - Disabled", 0xFF000011, 0xFF000005, 2, 2);
}

void pick_form_show() {
  // Each showing starts with no hot key.
  pick_window.hot_key_letter = ' ';
  pick_window.hot_key_label = "  ";
}

void pick_set_list_width(int list_pixels, int one_char_pixels) {
  // For example, a list of 302 pixels with 10-pixel characters holds (302-2)/10 = 30 characters; a
  // character width of 0 gives 0.
  pick_window.width_chars = one_char_pixels > 0 ? std::max(0, (list_pixels - 2) / one_char_pixels) : 0;
}

std::string pick_row_text(int row) {
  const auto width = static_cast<size_t>(std::max(0, pick_window.width_chars));
  std::string text;
  if (row >= 0 && static_cast<size_t>(row) < pick_window.pick_item_list.size())
    text = pick_window.pick_item_list[static_cast<size_t>(row)];
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A row is protected when the text proc refuses it.
bool pick_row_protected(int row) { return !accept_check(row); }

bool pick_ok() {
  // OK with nothing selected is refused.
  if (pick_window.selected < 0) return false;
  return accept_check(pick_window.selected);
}

bool pick_double_click() { return pick_ok(); }

void pick_char_to_item(char typed) {
  if (pick_window.pick_item_list.empty()) return;
  const char c = upcase(typed);
  const char first = pick_window.hot_key_letter;
  // A label of a letter and "_" means one letter was typed. With rows ALPHA and ABLE, typing A
  // selects ALPHA and B then finds ABLE, making the label AB.
  if (pick_window.hot_key_label.size() == 2 && pick_window.hot_key_label[1] == '_') {
    const int r = first_row_where([&](int row) { return row_letter(row, 0) == first && row_letter(row, 1) == c; });
    if (r >= 0) {
      pick_window.selected = r;
      pick_window.hot_key_label = std::string{first, c};
      return;
    }
  }
  // Otherwise the search restarts on the first letter; no match keeps the selection and clears the
  // label to blanks.
  pick_window.hot_key_letter = ' ';
  const int r = first_row_where([&](int row) { return row_letter(row, 0) == c; });
  if (r >= 0) {
    pick_window.selected = r;
    pick_window.hot_key_letter = c;
  }
  pick_window.hot_key_label = pick_window.hot_key_letter != ' ' ? std::string{pick_window.hot_key_letter, '_'} : "  ";
}

}  // namespace zdb::windows
