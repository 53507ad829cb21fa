#include "windows/window_services.h"

#include "windows/variables_window.h"

namespace zdb::windows {

void windows_desk::save_user_variables(int n, const std::string& file) {
  if (variables_window_record* w = variables_window(n)) windows::save_user_variables(*w, file);
}

void windows_desk::load_user_variables(int n, const std::string& file) {
  if (variables_window_record* w = variables_window(n)) windows::load_user_variables(*w, file);
}

}  // namespace zdb::windows
