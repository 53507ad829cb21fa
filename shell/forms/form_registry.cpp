#include "shell/forms/form_registry.h"

#include <QWidget>

#include "shell/forms/TLauterbach_UDP.h"
#include "shell/forms/TMainWin1.h"
#include "shell/forms/Tpophint1.h"
#include "shell/forms/Tstatus1.h"
#include "debuginfo/forms/TGuiMap.h"
#include "links/forms/TIPForm1.h"
#include "links/forms/TSerialcom2.h"
#include "links/forms/Taskupdate_bdmtetherbox1.h"
#include "links/forms/Tconnectiondialog1.h"
#include "links/forms/Tlptaddrform.h"
#include "isa/forms/TAsmWin.h"
#include "ppc/forms/TTrace_window1.h"
#include "ppc/forms/Tzdbscriptsconfigform.h"
#include "windows/forms/TAboutBox.h"
#include "windows/forms/TBreakWin1.h"
#include "windows/forms/TCPUWin.h"
#include "windows/forms/TChangeColor1.h"
#include "windows/forms/TConfig_form.h"
#include "windows/forms/TDIS_CODE1.h"
#include "windows/forms/TDialog1.h"
#include "windows/forms/TLoadBar1.h"
#include "windows/forms/TLoadDialog1.h"
#include "windows/forms/TMMUMap.h"
#include "windows/forms/TMemWin.h"
#include "windows/forms/TPickWIndow1.h"
#include "windows/forms/TRegisterWindow.h"
#include "windows/forms/TSPRMap.h"
#include "windows/forms/TTermwin1.h"
#include "windows/forms/TVarAdd1.h"
#include "windows/forms/TVarMod1.h"
#include "windows/forms/TVarWatch1.h"
#include "windows/forms/Tgui_list_all_functions_form.h"
#include "windows/forms/Tgui_list_all_symbols_form.h"
#include "windows/forms/Tgui_list_global_symbols_form.h"
#include "windows/forms/Tgui_list_local_symbols_form.h"
#include "windows/forms/Tgui_list_register_symbols_form.h"
#include "windows/forms/Tmmwin.h"
#include "windows/forms/Tstackzdbwin.h"

namespace zdb::forms {

FormRegistry& form_registry() {
  static FormRegistry registry;
  return registry;
}

void FormRegistry::add_factory(const std::string& name, Factory factory) {
  for (auto& f : factories_)
    if (f.first == name) {
      f.second = std::move(factory);
      return;
    }
  factories_.emplace_back(name, std::move(factory));
}

QWidget* FormRegistry::create(const std::string& name) {
  for (auto& f : factories_) {
    if (f.first != name) continue;
    QWidget* w = f.second();
    forms_.push_back({name, count(name) + 1, w});
    return w;
  }
  return nullptr;
}

QWidget* FormRegistry::find(const std::string& name, int index) const {
  for (const auto& e : forms_)
    if (e.name == name && e.index == index) return e.widget;
  return nullptr;
}

int FormRegistry::count(const std::string& name) const {
  int n = 0;
  for (const auto& e : forms_)
    if (e.name == name) ++n;
  return n;
}

std::vector<std::string> FormRegistry::creation_order() const {
  std::vector<std::string> out;
  for (const auto& e : forms_) out.push_back(e.index == 1 ? e.name : e.name + "#" + std::to_string(e.index));
  return out;
}

void FormRegistry::destroy_all() {
  while (!forms_.empty()) {
    QWidget* w = forms_.back().widget;
    forms_.pop_back();
    delete w;
  }
}

template <typename T>
static void add(FormRegistry& r, const char* name) {
  r.add_factory(name, [] { return static_cast<QWidget*>(new T()); });
}

void register_standard_forms(FormRegistry& r) {
  add<TMainWin1>(r, "TMainWin1");
  add<TLauterbach_UDP>(r, "TLauterbach_UDP");
  add<Taskupdate_bdmtetherbox1>(r, "Taskupdate_bdmtetherbox1");
  add<Tconnectiondialog1>(r, "Tconnectiondialog1");
  add<TIPForm1>(r, "TIPForm1");
  add<TSPRMap>(r, "TSPRMap");
  add<TMMUMap>(r, "TMMUMap");
  add<TLoadDialog1>(r, "TLoadDialog1");
  add<TSerialcom2>(r, "TSerialcom2");
  add<Tlptaddrform>(r, "Tlptaddrform");
  add<Tzdbscriptsconfigform>(r, "Tzdbscriptsconfigform");
  add<TConfig_form>(r, "TConfig_form");
  add<TGuiMap>(r, "TGuiMap");
  add<Tgui_list_all_symbols_form>(r, "Tgui_list_all_symbols_form");
  add<Tgui_list_global_symbols_form>(r, "Tgui_list_global_symbols_form");
  add<Tgui_list_local_symbols_form>(r, "Tgui_list_local_symbols_form");
  add<Tgui_list_register_symbols_form>(r, "Tgui_list_register_symbols_form");
  add<Tgui_list_all_functions_form>(r, "Tgui_list_all_functions_form");
  add<TChangeColor1>(r, "TChangeColor1");
  add<Tstatus1>(r, "Tstatus1");
  add<TPickWIndow1>(r, "TPickWIndow1");
  add<TRegisterWindow>(r, "TRegisterWindow");
  add<TTermwin1>(r, "TTermwin1");
  add<Tpophint1>(r, "Tpophint1");
  add<TBreakWin1>(r, "TBreakWin1");
  add<TDialog1>(r, "TDialog1");
  add<TLoadBar1>(r, "TLoadBar1");
  add<TTrace_window1>(r, "TTrace_window1");
  add<TAsmWin>(r, "TAsmWin");
  add<TCPUWin>(r, "TCPUWin");
  add<TAboutBox>(r, "TAboutBox");
  add<Tstackzdbwin>(r, "Tstackzdbwin");
  add<Tmmwin>(r, "Tmmwin");
  add<TDIS_CODE1>(r, "TDIS_CODE1");
  add<TMemWin>(r, "TMemWin");
  add<TVarAdd1>(r, "TVarAdd1");
  add<TVarWatch1>(r, "TVarWatch1");
  add<TVarMod1>(r, "TVarMod1");
}

}  // namespace zdb::forms
