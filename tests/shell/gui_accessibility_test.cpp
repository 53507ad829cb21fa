// What a screen reader finds in the debugger: every form the program makes, over its own wiring and the
// simulated board of each device, shown at once and walked through Qt's accessibility interfaces (the
// tree the at-spi bridge hands on): every window, list and field has a name and a proper role, the code
// rows say which is the PC line and which hold breakpoints, and the CPU window's values are read with
// their register names.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

#include "apps/ZdbPPCw/wiring.h"
#include "platform/forms/accessible_roles.h"
#include "shell/command_window.h"
#include "shell/forms/form_registry.h"
#include "shell/startup.h"
#include "tests/shell/debugger_session.h"
#include "windows/code_window.h"
#include "windows/forms/TCPUWin.h"
#include "windows/forms/TDIS_CODE1.h"

namespace zdb::test {
namespace {

struct GuiAccessibility : ::testing::TestWithParam<const char*> {
  testing_fakes::SimTarget t;
  forms::FormRegistry& registry = forms::form_registry();  // the program's: the refreshes reach its forms
  void SetUp() override {
    platform::install_accessible_roles();
    start_debugger_session(t, GetParam());
    wiring::register_standard_forms(registry);
    for (const auto* list : {&shell::startup_forms, &shell::per_core_forms})
      for (const auto& f : *list) ASSERT_NE(registry.create(f.name), nullptr) << f.name;
  }
  void TearDown() override {
    registry.destroy_all();
    end_debugger_session(t);
  }
};

std::string describe(QAccessibleInterface* a) {
  const QObject* o = a->object();
  return "role " + std::to_string(int(a->role())) + " " + (o ? o->objectName().toStdString() : std::string("(row)")) +
         " \"" + a->text(QAccessible::Name).toStdString() + "\"";
}

bool needs_name(QAccessible::Role r) {
  static const std::set<QAccessible::Role> named = {
      QAccessible::List,         QAccessible::Table,   QAccessible::Tree,        QAccessible::ComboBox,
      QAccessible::EditableText, QAccessible::SpinBox, QAccessible::PageTabList, QAccessible::Window,
      QAccessible::Dialog,       QAccessible::Grouping};
  return named.count(r) != 0;
}

// Every shown object under a: a list, field, group (of radio buttons) or window without a name, and a
// window whose role is the generic client, are faults.
void walk(QAccessibleInterface* a, const std::string& window, std::vector<std::string>& faults) {
  for (int i = 0; i < a->childCount(); ++i) {
    QAccessibleInterface* c = a->child(i);
    if (!c || c->state().invisible) continue;
    const QAccessible::Role r = c->role();
    if (needs_name(r) && c->text(QAccessible::Name).trimmed().isEmpty())
      faults.push_back(window + ": unnamed " + describe(c));
    if (r == QAccessible::ListItem || r == QAccessible::Row || r == QAccessible::Cell || r == QAccessible::TreeItem)
      continue;  // the rows are the lists' texts
    walk(c, window, faults);
  }
}

TEST_P(GuiAccessibility, EveryWindowListAndFieldHasANameAndARole) {
  testing_fakes::capture_output();
  shell::execute_command("load " + std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf");
  std::vector<std::string> faults;
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMenu*>(w) || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
    if (!w->parentWidget() && w->windowType() != Qt::Desktop) w->show();
  }
  QApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr) << w->objectName().toStdString();
    const std::string window = w->objectName().toStdString() + " (" + w->windowTitle().toStdString() + ")";
    const QAccessible::Role r = a->role();
    if (r != QAccessible::Window && r != QAccessible::Dialog && r != QAccessible::ToolTip)
      faults.push_back(window + ": window role " + std::to_string(int(r)));
    if (r != QAccessible::ToolTip && a->text(QAccessible::Name).trimmed().isEmpty())
      faults.push_back(window + ": unnamed window");
    ++windows;
    walk(a, window, faults);
  }
  EXPECT_GE(windows, int(shell::startup_forms.size()));
  std::string all;
  for (const auto& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace
}  // namespace zdb::test

namespace zdb::test {
namespace {

// The code rows' marks are read out: the PC line and a breakpoint line say so, a plain row says nothing.
TEST_P(GuiAccessibility, CodeRowsSayWhichIsThePcLineAndWhichHoldBreakpoints) {
  testing_fakes::capture_output();
  shell::execute_command("load " + std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf");
  shell::execute_command("pc 40000000");
  shell::execute_command("br 40000008");
  // Window 2 shows core 1 on both devices.
  auto* code = static_cast<TDIS_CODE1*>(registry.find("TDIS_CODE1", 2));
  ASSERT_NE(code, nullptr);
  code->resize(560, 300);
  code->show();
  QApplication::processEvents();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(code->Listbox1);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->childCount(), 4);
  auto row = [&](int k) { return list->child(k)->text(QAccessible::Name).toStdString(); };
  auto state = [&](int k) { return list->child(k)->text(QAccessible::Description).toStdString(); };
  // Rows 40000000 (the PC, which starts line 11 of main.c), 40000004, 40000008 (the breakpoint).
  EXPECT_TRUE(row(0).ends_with("STWU R1,-0030(R1) (program counter, source line)")) << row(0);
  EXPECT_EQ(state(0), "program counter, source line");
  EXPECT_TRUE(row(1).starts_with("40000004")) << row(1);
  EXPECT_EQ(state(1), "");
  EXPECT_TRUE(row(2).starts_with("40000008")) << row(2);
  EXPECT_TRUE(row(2).ends_with("(breakpoint)")) << row(2);
  EXPECT_EQ(state(2), "breakpoint");
}

// Each register value of the CPU window is read with its register's name and is labelled by it.
TEST_P(GuiAccessibility, CpuValuesAreReadWithTheirNames) {
  auto* cpu = static_cast<TCPUWin*>(registry.find("TCPUWin"));
  ASSERT_NE(cpu, nullptr);
  cpu->show();
  QApplication::processEvents();
  int values = 0;
  for (QLabel* l : cpu->findChildren<QLabel*>()) {
    if (!l->isVisible() || !l->objectName().endsWith("Str")) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
    const auto labels = a->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1) << l->objectName().toStdString();
    const QString caption = labels[0].first->text(QAccessible::Name);
    EXPECT_FALSE(caption.isEmpty());
    EXPECT_EQ(a->text(QAccessible::Name), caption + " " + l->text().trimmed()) << l->objectName().toStdString();
    ++values;
  }
  EXPECT_GE(values, 6);
}

INSTANTIATE_TEST_SUITE_P(Devices, GuiAccessibility, ::testing::Values("mpc5554", "mpc5516"));

}  // namespace
}  // namespace zdb::test
