#include "readers/forms/TPHWarnBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "readers/elf_reader.h"
#include "readers/phwarn_model.h"

using namespace zdb::readers;

TEST(GuiPHWarnBox, TextsAndAnswers) {
  TPHWarnBox box;
  EXPECT_EQ(box.windowTitle().toStdString(), "Warning");
  EXPECT_EQ(box.Label5->text().toStdString(), "Click \"Yes\" to use the nonstandard p_paddr field.");
  EXPECT_EQ(box.dontAsk->text().toStdString(), "Don't ask again");

  zdb::platform::ScriptedDialogs dialogs;
  zdb::platform::set_dialogs(&dialogs);
  box.helpButton->click();
  zdb::platform::set_dialogs(nullptr);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].icon, zdb::platform::MsgIcon::None);
  EXPECT_EQ(dialogs.shown[0].buttons, unsigned{zdb::platform::BtnOk});
  EXPECT_NE(dialogs.shown[0].text.find("loaded to the target. \n\n\rTypically"), std::string::npos);
  EXPECT_NE(dialogs.shown[0].text.find("program headers\n\rto indicate"), std::string::npos);

  reset_elf_reader_state();
  // Answer the modal box once it shows: tick "Don't ask again", then Yes.
  QTimer::singleShot(0, [] {
    auto* shown = qobject_cast<TPHWarnBox*>(QApplication::activeModalWidget());
    if (!shown) return;
    shown->dontAsk->setChecked(true);
    shown->yesButton->click();
  });
  PhysicalAddressAnswer a = box.ask();
  EXPECT_TRUE(a.use_physical_address);
  EXPECT_TRUE(a.dont_ask_again);
  reset_elf_reader_state();
}

// With nobody at the screen the box is not shown (its modal loop would wait for ever): no answer, and
// stderr names the box and what stands instead.
TEST(GuiPHWarnBox, NobodyAtTheScreenGetsNoBoxAndNoAnswer) {
  testing::internal::CaptureStderr();
  const std::optional<PhysicalAddressAnswer> a = ask_phwarn_box();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: nobody to answer, the address field chosen before kept.\n");
  EXPECT_FALSE(a.has_value());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
