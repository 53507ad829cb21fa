#include "platform/forms/qt_platform.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zdb::platform;

namespace {

// Acts on the modal box once it is shown.
template <typename Fn>
void when_modal(Fn fn) {
  QTimer::singleShot(0, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    fn(w);
  });
}

TEST(GuiQtDialogs, MessageBoxAnswersWithTheButtonPressed) {
  QtDialogs d;
  when_modal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Overwrite?");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(d.message_box("T", "Overwrite?", MsgIcon::Question, BtnYes | BtnNo), unsigned(BtnNo));
}

TEST(GuiQtDialogs, ChoiceBoxReturnsTheIndexOfItsOwnButton) {
  QtDialogs d;
  when_modal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "&Append") b->click();
  });
  EXPECT_EQ(d.choice_box("T", "Logfile Already Exists!", MsgIcon::Warning, {"&Overwrite", "&Append", "&Cancel"}), 1);
}

TEST(GuiQtDialogs, InputBoxGivesTheTypedText) {
  QtDialogs d;
  when_modal([](QWidget* w) {
    auto* box = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(box, nullptr);
    box->setTextValue("1000");
    box->accept();
  });
  std::string v = "0";
  EXPECT_TRUE(d.input_box("T", "Specify FLASH Base Address (in Hex)", v));
  EXPECT_EQ(v, "1000");
}

} // namespace
