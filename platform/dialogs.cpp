#include "platform/dialogs.h"

#include <cstdio>

namespace zdb::platform {

namespace {

unsigned first_button(unsigned buttons) {
  for (unsigned b = 1; b != 0 && b <= BtnAll; b <<= 1)
    if (buttons & b) return b;
  return BtnOk;
}

}  // namespace

unsigned default_answer(unsigned buttons) { return (buttons & BtnCancel) ? BtnCancel : first_button(buttons); }

namespace {

const char* button_name(unsigned button) {
  switch (button) {
  case BtnOk: return "OK";
  case BtnCancel: return "Cancel";
  case BtnYes: return "Yes";
  case BtnNo: return "No";
  case BtnAbort: return "Abort";
  case BtnRetry: return "Retry";
  case BtnIgnore: return "Ignore";
  default: return "All";
  }
}

// Each box shows on stderr with the answer it takes, so that an unattended run says what it decided.
class HeadlessDialogs : public DialogService {
public:
  unsigned message_box(const std::string& title, const std::string& text, MsgIcon, unsigned buttons) override {
    const unsigned answer = default_answer(buttons);
    std::fprintf(stderr, "[%s] %s\n[%s] nobody to answer, %s taken.\n", title.c_str(), text.c_str(), title.c_str(),
                 button_name(answer));
    return answer;
  }
  int choice_box(const std::string& title, const std::string& text, MsgIcon, const std::vector<std::string>&) override {
    std::fprintf(stderr, "[%s] %s\n[%s] nobody to answer, closed without a choice.\n", title.c_str(), text.c_str(),
                 title.c_str());
    return -1;
  }
  bool input_box(const std::string& title, const std::string& prompt, std::string&) override {
    return nobody(title.empty() ? prompt : title);
  }
  bool open_file(FileDialogRequest& request) override { return nobody(request.title); }
  bool save_file(FileDialogRequest& request) override { return nobody(request.title); }

private:
  static bool nobody(const std::string& title) {
    std::fprintf(stderr, "[%s] nobody to answer, Cancel taken.\n", title.c_str());
    return false;
  }
};

struct dialog_state_record {
  HeadlessDialogs headless;
  DialogService* installed = nullptr;
};
dialog_state_record dialog_state;

}  // namespace

DialogService& dialogs() { return dialog_state.installed ? *dialog_state.installed : dialog_state.headless; }
void set_dialogs(DialogService* service) { dialog_state.installed = service; }
bool nobody_can_answer() { return dialog_state.installed == nullptr; }

unsigned ScriptedDialogs::message_box(const std::string& title, const std::string& text, MsgIcon icon,
                                      unsigned buttons) {
  shown.push_back({"message", title, text, icon, buttons, {}});
  if (message_answers.empty()) return default_answer(buttons);
  unsigned a = message_answers.front();
  message_answers.pop_front();
  return a;
}

int ScriptedDialogs::choice_box(const std::string& title, const std::string& text, MsgIcon icon,
                                const std::vector<std::string>& buttons) {
  std::string joined;
  for (auto& b : buttons) joined += (joined.empty() ? "" : "|") + b;
  Shown s{"choice", title, text, icon, static_cast<unsigned>(buttons.size()), {}};
  s.request.filter = joined;
  shown.push_back(s);
  if (choice_answers.empty()) return -1;
  int a = choice_answers.front();
  choice_answers.pop_front();
  return a;
}

bool ScriptedDialogs::input_box(const std::string& title, const std::string& prompt, std::string& value) {
  shown.push_back({"input", title, prompt, MsgIcon::None, 0, {}});
  if (input_answers.empty()) return false;
  auto a = input_answers.front();
  input_answers.pop_front();
  if (a.first) value = a.second;
  return a.first;
}

bool ScriptedDialogs::file(const char* kind, FileDialogRequest& request) {
  shown.push_back({kind, request.title, request.file_name, MsgIcon::None, 0, request});
  if (file_answers.empty()) return false;
  FileAnswer a = file_answers.front();
  file_answers.pop_front();
  if (a.confirm) request.file_name = a.file_name;
  return a.confirm;
}

bool ScriptedDialogs::open_file(FileDialogRequest& request) { return file("open", request); }
bool ScriptedDialogs::save_file(FileDialogRequest& request) { return file("save", request); }

}  // namespace zdb::platform
