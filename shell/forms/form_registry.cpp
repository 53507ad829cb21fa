#include "shell/forms/form_registry.h"

#include <QWidget>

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

}  // namespace zdb::forms
