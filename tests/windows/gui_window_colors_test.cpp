// The colour dialog's form offscreen: the grid's buttons, the boxes, OK and Cancel reach the registry.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QApplication>

#include "shell/shell_fixture.h"
#include "windows/forms/TChangeColor1.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

struct GuiChangeColor1 : ShellTest {
  std::vector<std::tuple<int, uint32_t, uint32_t>> calls;
  void SetUp() override {
    ShellTest::SetUp();
    reset_color_dialog();
    shell::window_colors.install(window_color_registry());
  }
};

TEST_F(GuiChangeColor1, GridButtonsBoxesOkAndCancel) {
  TChangeColor1 form;  // FormCreate: the list exists, the form serves the dialog seam
  ASSERT_TRUE(color_dialog_form.installed());
  auto rec = [this](int i, uint32_t f, uint32_t b) { calls.emplace_back(i, f, b); };
  register_window_color(rec, "Stack Window - Text Color", 0, clr_window, 0, kind_both);
  register_window_color(rec, "CPU Window - CPU Register Names", 0, clr_window, 1, kind_foreground);
  form.resize(600, 360);
  form.FormShow();
  EXPECT_EQ(form.OvcVirtualListbox1->count(), 2);
  EXPECT_TRUE(form.ForeGroundCheckbox->isChecked());

  const int cw = form.ColorGrid1->width() / 4, ch = form.ColorGrid1->height() / 4;
  auto press = [&](Qt::MouseButton b, int i) {
    const QPointF p((i % 4) * cw + cw / 2, (i / 4) * ch + ch / 2);
    QMouseEvent e(QEvent::MouseButtonPress, p, form.ColorGrid1->mapToGlobal(p), b, b, Qt::NoModifier);
    QApplication::sendEvent(form.ColorGrid1, &e);
  };
  press(Qt::LeftButton, 9);   // red foreground
  press(Qt::RightButton, 12);  // blue background
  EXPECT_EQ(color_dialog.grid_foreground_index, 9);
  EXPECT_EQ(color_dialog.grid_background_index, 12);
  EXPECT_FALSE(form.ForeGroundCheckbox->isChecked());

  form.OvcVirtualListbox1->setCurrentRow(1);  // foreground only: the right button is refused with a hint
  EXPECT_FALSE(form.BackgroundcheckBox->isEnabled());
  press(Qt::RightButton, 3);
  EXPECT_EQ(form.Label1->text(), "Use the LEFT mouse button to set the FOREGROUND Color");
  EXPECT_TRUE(form.Timer1->isActive());

  form.BitBtn1Click();
  EXPECT_EQ(calls, (std::vector<std::tuple<int, uint32_t, uint32_t>>{{0, 0x0000FF, 0xFF0000}}));
  // Offscreen nobody answers: COLORS takes Cancel and reminds of nothing.
  type("colors");
  EXPECT_FALSE(said("Colors have changed. Use the SAVEDESK command to save change."));
}

TEST_F(GuiChangeColor1, DestroyingTheFormEndsTheList) {
  color_dialog_view* before = &color_dialog_form();
  {
    TChangeColor1 form;
    EXPECT_TRUE(color_dialog.list_exists);
  }
  EXPECT_FALSE(color_dialog.list_exists);
  EXPECT_EQ(&color_dialog_form(), before);  // the form put back what stood before it
}

}  // namespace
}  // namespace zdb::test
