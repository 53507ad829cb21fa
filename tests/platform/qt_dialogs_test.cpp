#include "platform/forms/qt_platform.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zdb::platform;

namespace {

// Acts on the modal box once it is shown. A box that is never found or left open by a failed check is
// closed, so a failure ends the test instead of leaving it waiting on the box.
template <typename Fn>
void when_modal(Fn fn, int tries = 500) {
  QTimer::singleShot(tries == 500 ? 0 : 10, [fn, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      if (tries > 0) return when_modal(fn, tries - 1);
      ADD_FAILURE() << "no modal box appeared";
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) d->reject();
      return;
    }
    fn(w);
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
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

TEST(GuiQtDialogs, OpenFileDeliversTheChosenPathAndFiltersByAProposedMask) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(ZDB_BINARY_DIR) / "qt_open_dialog";
  fs::create_directories(dir);
  std::ofstream(dir / "main.elf") << "x";
  QtDialogs d;
  FileDialogRequest r;
  r.title = "Specify Object/Debug File to Load";
  r.filter = "Elf file (*.elf) | *.elf|All (*.*)|*.*";
  r.initial_dir = dir.string();
  r.file_name = "main.elf";
  when_modal([](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->windowTitle(), "Specify Object/Debug File to Load");
    EXPECT_EQ(fd->nameFilters(), (QStringList{"Elf file (*.elf) (*.elf)", "All (*.*) (*.*)"}));
    QMetaObject::invokeMethod(fd, "accept");
  });
  ASSERT_TRUE(d.open_file(r));
  EXPECT_EQ(fs::path(r.file_name), dir / "main.elf");

  r.file_name = " *.elf";
  when_modal([](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->nameFilters().first(), "*.elf");
    fd->reject();
  });
  EXPECT_FALSE(d.open_file(r));
}

}  // namespace
