#pragma once
// Raw binary and S19 images written straight into target memory, or compared with it, through the
// block engine (image_block.h); the load and verify commands of the target dispatcher.
#include <cstdint>
#include <functional>
#include <string>

#include "shell/command_line.h"
#include "platform/service.h"

namespace zdb::readers {

// The interpreter's load state that the image commands read and leave.
struct image_load_state_record {
  std::string load_file_argument;
  bool ask_load_file_name = true;  // take the name from parameter 2 or the file dialog
  std::string last_loaded_file;
};
extern image_load_state_record image_load_state;

// Where an image command's file name comes from when the command asks for one.
class image_file_service {
 public:
  virtual ~image_file_service() = default;
  // name holds the given name, if any; false when no file results, not_found telling why.
  virtual bool get_file_name(std::string& name, const std::string& title, const std::string& filter,
                             bool& not_found) = 0;
};
extern platform::service<image_file_service> image_file;
// The file dialog in the default folder, or the given name checked.
class image_file_dialog final : public image_file_service {
 public:
  bool get_file_name(std::string& name, const std::string& title, const std::string& filter,
                     bool& not_found) override;
};
// Nobody to answer: the given name stands as it is.
class given_image_file final : public image_file_service {
 public:
  bool get_file_name(std::string&, const std::string&, const std::string&, bool&) override { return true; }
};
void reset_image_load_state();

// Parameter 2 the file name, parameter 3 the base address; image_state().load_verify_mode chooses.
// on_file_chosen runs once a file was named and found, before anything is loaded.
void load_binary_image(const shell::command_line& line, const std::function<void()>& on_file_chosen = {});
// Parameter 2 (or the dialog) when ask_load_file_name is set, else load_file_argument.
void load_s19_image(const shell::command_line& line, const std::function<void()>& on_file_chosen = {});

// The target dispatcher's handlers: LOAD_BIN, LOADV_BIN, VERIFY, LOADALL and LOADV.
void load_bin_command(const shell::command_line& line);
void loadv_bin_command(const shell::command_line& line);
void verify_command(const shell::command_line& line);
void loadall_command(const shell::command_line& line);
void loadv_command(const shell::command_line& line);

}  // namespace zdb::readers
