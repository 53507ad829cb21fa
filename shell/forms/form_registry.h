// Every form the debugger creates at start-up, by class name, in creation order. The factories are
// registered by the program's wiring (apps/ZdbPPCw/wiring.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zdb::forms {

class FormRegistry {
 public:
  using Factory = std::function<QWidget*()>;

  void add_factory(const std::string& name, Factory factory);
  // Creates the next form of that class (its constructor runs its creation handler).
  QWidget* create(const std::string& name);
  QWidget* find(const std::string& name, int index = 1) const;
  int count(const std::string& name) const;
  // "Name" or "Name#2" for the second of a pair, in creation order.
  std::vector<std::string> creation_order() const;
  // Destroys the forms in the reverse order of their creation.
  void destroy_all();

  template <typename T>
  T* get(const std::string& name, int index = 1) const {
    return dynamic_cast<T*>(find(name, index));
  }

 private:
  struct entry {
    std::string name;
    int index;
    QWidget* widget;
  };
  std::vector<std::pair<std::string, Factory>> factories_;
  std::vector<entry> forms_;
};

FormRegistry& form_registry();

}  // namespace zdb::forms
