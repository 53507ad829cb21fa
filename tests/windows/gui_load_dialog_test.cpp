// The file-load dialog offscreen: the flash algorithm box shows the algorithm's name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>

#include "windows/forms/TLoadDialog1.h"
#include "windows/load_dialog.h"

namespace {

TEST(GuiLoadDialog, AlgorithmBoxShowsTheAlgorithmsName) {
  zdb::windows::reset_load_dialog();
  TLoadDialog1 dialog;
  const std::string name = "Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL";
  const std::string path = "/home/someone/tools/debugger/data/Algorithms/" + name;
  zdb::windows::load_dialog().controls.algorithm = path;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dialog.show_load_modal());  // offscreen nobody answers; the controls are filled first
  testing::internal::GetCapturedStderr();
  dialog.show();
  QApplication::processEvents();
  QLineEdit* box = dialog.File4EditBox->lineEdit();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), path);
  EXPECT_EQ(box->cursorPosition(), static_cast<int>(path.size()));  // the end of the path is what shows
  EXPECT_GE(box->width(), QFontMetrics(box->font()).horizontalAdvance(QString::fromStdString(name)));
  dialog.hide();
  zdb::windows::reset_load_dialog();
}

}  // namespace
