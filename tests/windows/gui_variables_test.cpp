// The variables window, the Add and Modify dialogs and the examiner offscreen: the forms copy the
// models, their handlers reach them, nobody to answer takes Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "../debuginfo/symbol_fixture.h"
#include "shell/app_state.h"
#include "windows/forms/TVarAdd1.h"
#include "windows/forms/TVarMod1.h"
#include "windows/forms/TVarWatch1.h"
#include "windows/forms/Texamine_variable_form.h"
#include "windows/variable_dialogs.h"
#include "windows/variable_expression.h"

namespace zdb::debuginfo::test {
namespace {

using namespace zdb::windows;

// Setting the pc to main's address from nm puts expressions in main's scope. The symbol resolver
// and the variable expression lookup are installed here. TearDown puts the store's expression
// lookup back.
struct GuiVariables : SymbolTest {
  void SetUp() override {
    SymbolTest::SetUp();
    load("app_ram.elf");
    target.pc = nm_symbols(fixture("app_ram.elf")).at("main");
    zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
    debuginfo::expression_lookup.install(variable_expression_lookup());
    reset_variables_windows();
    shell::app_state.desktop_file_name = "";
  }
  void TearDown() override {
    reset_variables_windows();
    debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
    SymbolTest::TearDown();
  }
};

// Windows are numbered in the order they are constructed, so one is 1 and two is 2.
TEST_F(GuiVariables, WindowRowsKeysAndMenu) {
  TVarWatch1 one, two;
  ASSERT_EQ(one.record->window_number, 1);
  EXPECT_EQ(two.windowTitle(), "Variables Window 2");
  TVariable v;
  v.expression = "initialised";
  add_watch_variable(*one.record, v);
  v.expression = "&initialised";
  add_watch_variable(*one.record, v);
  one.show();
  // Two watched expressions give three rows; after one is deleted, two rows remain.
  ASSERT_EQ(one.Listbox1->model()->rowCount(), 3);
  EXPECT_TRUE(one.Listbox1->model()->index(0, 0).data().toString().startsWith("initialised : $00000007"));
  // The pointer line is drawn without its marker, in the pointer colour.
  const QModelIndex p = one.Listbox1->model()->index(1, 0);
  EXPECT_TRUE(p.data().toString().startsWith("&initialised : $"));
  EXPECT_EQ(p.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
  one.Listbox1->setCurrentIndex(p);
  // The popup menu's items are enabled for the current row: a line with "&" can be deleted but not
  // modified.
  one.PopupMenu1Popup();
  EXPECT_FALSE(one.ModifyVariable1->isEnabled());  // a line with "&"
  EXPECT_TRUE(one.DeleteVariable1->isEnabled());
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(one.Listbox1, &del);
  EXPECT_EQ(one.Listbox1->model()->rowCount(), 2);
  EXPECT_FALSE(one.Panel3->isVisible());  // a single-core device
}

// Constructing TVarAdd1 makes it the variable dialogs seam. stderr is captured from here to
// collect the three "nobody to answer" lines checked below.
TEST_F(GuiVariables, DialogsAndExaminerOffscreen) {
  TVarWatch1 one;
  TVarAdd1 add;
  TVarMod1 mod;
  ASSERT_EQ(&variable_dialogs(), static_cast<variable_dialogs_view*>(&add));
  testing::internal::CaptureStderr();
  // The add dialog preselects the given type and then, offscreen, takes Cancel.
  add.run_add_variable(*one.record, vt_unsigned_word);
  EXPECT_EQ(add.RadioGroup1->item_index(), vt_unsigned_word);
  EXPECT_EQ(add.RadioGroup1->buttons->button(3)->text(), "String");
  TVariable v;
  v.expression = "initialised";
  add_watch_variable(*one.record, v);
  // Cancel makes run_modify return false, but the form is already filled: the expression is shown
  // and cannot be edited.
  EXPECT_FALSE(mod.run_modify(*one.record, *one.record->variables[0]));
  EXPECT_EQ(mod.Edit1->text(), "initialised");
  EXPECT_FALSE(mod.Edit1->isEnabled());
  // The length box is named by its label, greyed with it.
  EXPECT_EQ(mod.StrLenLabel->buddy(), mod.StrLenEdit);
  EXPECT_TRUE(mod.StrLenLabel->text().contains("Length"));
  EXPECT_FALSE(mod.StrLenLabel->isEnabled());
  EXPECT_EQ(mod.RadioGroup1->buttons->button(3)->text(), "String (Length)");
  // Both the check and its handler are needed: the handler enables the radio group, and choosing
  // vt_string then enables the length box and its label.
  mod.ModDispBox1->setChecked(true);
  mod.ModDispBox1Click();
  EXPECT_TRUE(mod.RadioGroup1->isEnabled());
  mod.RadioGroup1->set_item_index(vt_string);
  mod.RadioGroup1Click();
  EXPECT_TRUE(mod.StrLenEdit->isEnabled());
  EXPECT_TRUE(mod.StrLenLabel->isEnabled());
  mod.StrLenEdit->setText("31");
  // OK with a length of 31 returns false and leaves the length box focused or its text selected;
  // either one passes.
  EXPECT_FALSE(mod.OKBtnClick());
  EXPECT_TRUE(mod.StrLenEdit->hasFocus() || mod.StrLenEdit->selectedText() == "31");
  // Offscreen the examiner builds its three nodes and closes with nobody to answer.
  open_examiner_form(1, "records[1].pos");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Add Variable: nobody to answer, Cancel taken."), std::string::npos);
  EXPECT_NE(said.find("Modify Variable: nobody to answer, Cancel taken."), std::string::npos);
  EXPECT_NE(said.find("Examine Variable: nobody to answer, 3 nodes built, closed."), std::string::npos);
  // The examiner form's tree over a built examination.
  examination_record e;
  e.window = 1;
  // The tree's root is the expression itself with two children; Add on child row 1 adds
  // records[1].pos.y to window 1, at index 0 or 1.
  ASSERT_TRUE(build_examination("records[1].pos", e));
  Texamine_variable_form form(e);
  const QModelIndex root = form.TreeView1->model()->index(0, 0);
  EXPECT_EQ(root.data().toString(), "records[1].pos");
  ASSERT_EQ(form.TreeView1->model()->rowCount(root), 2);
  form.TreeView1->setCurrentIndex(form.TreeView1->model()->index(1, 0, root));
  form.AddVarBtnClick();
  ASSERT_EQ(one.record->variables.size(), 3u);
  EXPECT_TRUE(one.record->variables[0]->expression == "records[1].pos.y" ||
              one.record->variables[1]->expression == "records[1].pos.y");
}

}  // namespace
}  // namespace zdb::debuginfo::test
