#pragma once
// Message boxes, input boxes and file dialogs behind one interface: Qt in the programs, a script in tests.
#include <deque>
#include <string>
#include <vector>

namespace zdb::platform {

enum class MsgIcon { None, Information, Warning, Error, Question };

// Standard buttons; a box shows the set it is given and answers with the one pressed.
enum MsgButton : unsigned {
  BtnOk = 1u << 0,
  BtnCancel = 1u << 1,
  BtnYes = 1u << 2,
  BtnNo = 1u << 3,
  BtnAbort = 1u << 4,
  BtnRetry = 1u << 5,
  BtnIgnore = 1u << 6,
  BtnAll = 1u << 7,
};

struct FileDialogRequest {
  std::string title;
  std::string filter;        // "description|pattern|description|pattern", patterns may hold several masks separated by ";"
  int filter_index = 0;
  std::string initial_dir;
  std::string file_name;     // in: the proposed name; out: the chosen path
  std::string default_ext;   // appended (with a ".") to a typed name without extension
  bool path_must_exist = true;
  bool file_must_exist = false;
  bool hide_read_only = true;
};

class DialogService {
public:
  virtual ~DialogService() = default;
  // Returns the MsgButton pressed (BtnCancel when the box was closed another way and Cancel was offered,
  // else the first button offered).
  virtual unsigned message_box(const std::string& title, const std::string& text, MsgIcon icon, unsigned buttons) = 0;
  // A box with buttons of the caller's own captions ("&Overwrite"); returns the index pressed, -1 when closed.
  virtual int choice_box(const std::string& title, const std::string& text, MsgIcon icon,
                         const std::vector<std::string>& buttons) = 0;
  // True when confirmed; value holds the proposal on entry and the answer on return.
  virtual bool input_box(const std::string& title, const std::string& prompt, std::string& value) = 0;
  // True when confirmed; request.file_name then holds the chosen path.
  virtual bool open_file(FileDialogRequest& request) = 0;
  virtual bool save_file(FileDialogRequest& request) = 0;
};

// The service in use. Without one installed, a headless service writes boxes to stderr and answers
// with the safe default (first button, cancel for prompts). The caller keeps ownership.
DialogService& dialogs();
void set_dialogs(DialogService* service);
// True while no dialog service is installed: nobody can answer a box or press a key (offscreen, a script runner).
bool nobody_can_answer();

// A scripted service for tests: answers come from queues, and everything shown is recorded.
// An empty queue answers like the headless service.
class ScriptedDialogs : public DialogService {
public:
  struct Shown {
    std::string kind; // "message", "choice", "input", "open", "save"
    std::string title;
    std::string text;
    MsgIcon icon = MsgIcon::None;
    unsigned buttons = 0;
    FileDialogRequest request; // for file dialogs, as it was when the dialog opened
  };
  struct FileAnswer {
    bool confirm = false;
    std::string file_name;
  };

  std::deque<unsigned> message_answers;
  std::deque<int> choice_answers;
  std::deque<std::pair<bool, std::string>> input_answers;
  std::deque<FileAnswer> file_answers; // shared by open and save, in order
  std::vector<Shown> shown;

  unsigned message_box(const std::string& title, const std::string& text, MsgIcon icon, unsigned buttons) override;
  int choice_box(const std::string& title, const std::string& text, MsgIcon icon,
                 const std::vector<std::string>& buttons) override;
  bool input_box(const std::string& title, const std::string& prompt, std::string& value) override;
  bool open_file(FileDialogRequest& request) override;
  bool save_file(FileDialogRequest& request) override;

private:
  bool file(const char* kind, FileDialogRequest& request);
};

// The answer of a box nobody answers: Cancel when offered, else the lowest button of the set.
unsigned default_answer(unsigned buttons);

}  // namespace zdb::platform
