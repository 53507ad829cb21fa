// The script options dialog offscreen: it reads the settings when created, OK takes the controls,
// and it writes the settings back when destroyed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>

#include "platform/ini_file.h"
#include "ppc/forms/Tzdbscriptsconfigform.h"
#include "ppc/reset_connect.h"
#include "ppc/script_options.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"

using namespace zdb;

TEST(GuiScriptOptions, OkTakesTheControlsAndDestructionSaves) {
  const std::string desktop = shell::settings_file_path(shell::app_state.desktop_file_name);
  platform::reset_ini_cache();
  std::filesystem::remove(desktop);
  ppc::reset_reset_connect_state();
  {
    Tzdbscriptsconfigform form;
    EXPECT_EQ(form.windowTitle(), "ZDB Automatic Script Options");
    EXPECT_TRUE(form.QuietStartup->isChecked());
    EXPECT_TRUE(form.QuietReset->isChecked());
    EXPECT_FALSE(form.runscriptonreset->isChecked());
    form.runscriptonreset->setChecked(true);
    form.resetscriptname->setText("init.mac");
    form.SilentReset->setChecked(true);
    form.OK_buttonClick();
    EXPECT_TRUE(ppc::reset_connect().reset_script_enabled);
    EXPECT_EQ(ppc::reset_connect().reset_script_mode, 2);
    form.Default_ButtonClick();
    EXPECT_FALSE(form.runscriptonreset->isChecked());
    EXPECT_TRUE(form.QuietReset->isChecked());
  }
  platform::IniFile ini(desktop);
  EXPECT_EQ(ini.read_string("SCRIPTFILE", "RESET_SCRIPT_FILE", ""), "init.mac");
  EXPECT_EQ(ini.read_integer("SCRIPTFILE", "RESET_SCRIPT_FILE_RUN_MODE", 9), 2);
  ppc::reset_reset_connect_state();
  ppc::reset_script_settings();
  std::filesystem::remove(desktop);
  platform::reset_ini_cache();
}
