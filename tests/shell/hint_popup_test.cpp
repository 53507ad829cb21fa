// The hint popup's model over a fake popup, cursor and screen; one offscreen test of Tpophint1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "common/fake_services.h"
#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/forms/Tpophint1.h"
#include "shell/hint_popup.h"
#include "shell/hr_timer.h"

using namespace zdb;

namespace {

struct fake_popup : shell::hint_popup_view {
  int x = 150, y = 150, screen_w = 800, screen_h = 600;
  bool visible = false, timer1 = false, timer2 = false;
  int timer1_interval = 0, shows = 0;
  int left = 0, top = 0, width = 0, height = 0;
  std::string text;
  void cursor_pos(int& cx, int& cy) override { cx = x, cy = y; }
  void screen_size(int& w, int& h) override { w = screen_w, h = screen_h; }
  void text_size(const std::string& t, int& w, int& h) override { w = int(t.size()) * 8, h = 14; }
  bool popup_visible() override { return visible; }
  void show_popup(const std::string& t, int l, int tp, int w, int h) override {
    text = t, left = l, top = tp, width = w, height = h, visible = true, ++shows;
  }
  void hide_popup() override { visible = false; }
  void set_timer1(bool on, int ms) override { timer1 = on, timer1_interval = on ? ms : timer1_interval; }
  void set_timer2(bool on, int) override { timer2 = on; }
};

struct fake_window : shell::hint_window {
  std::string title = "Code Window 1";
  void screen_rect(int& l, int& t, int& w, int& h) override { l = 100, t = 100, w = 400, h = 300; }
  std::string caption() override { return title; }
  void set_caption(const std::string& c) override { title = c; }
};

std::string g_text = "counter = 5";
int g_asked = 0;
void provider(int, int, int32_t, int32_t, int32_t, std::string& text) {
  ++g_asked;
  text = g_text;
}

class HintPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::reset_hint_state();
    shell::hint_state().view = &popup;
    g_text = "counter = 5";
    g_asked = 0;
  }
  void TearDown() override { shell::reset_hint_state(); }
  void request(int32_t context = 1) { shell::request_hint(provider, context, &window, 700, 0, 0); }
  fake_popup popup;
  fake_window window;
};

TEST_F(HintPopup, CaptionShowsTheHintAndGetsItsOwnBack) {
  request();
  EXPECT_TRUE(popup.timer1);
  EXPECT_EQ(popup.timer1_interval, 700);
  shell::hint_timer1_tick();
  EXPECT_EQ(window.title, "counter = 5");
  EXPECT_FALSE(popup.visible);  // only the caption by default
  EXPECT_TRUE(popup.timer2);
  request();  // the same request while shown: nothing restarts
  EXPECT_EQ(window.title, "counter = 5");
  EXPECT_FALSE(popup.timer1);
  g_text = "counter = 6";
  shell::hint_timer2_tick();  // the mouse stayed: refreshed
  EXPECT_EQ(window.title, "counter = 6");
  g_text = "  ";
  shell::hint_timer2_tick();  // an empty text ends the hint
  EXPECT_EQ(window.title, "Code Window 1");
  EXPECT_FALSE(popup.timer2);
}

TEST_F(HintPopup, CursorRuleAndMovement) {
  struct {
    int x, y;
    bool shown;
  } rows[] = {{150, 150, true}, {100, 150, false}, {499, 150, true}, {500, 150, false},
              {150, 120, false}, {150, 121, true}, {150, 399, true}, {150, 400, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
    shell::hide_hint();
    popup.x = r.x, popup.y = r.y;
    request(r.x * 1000 + r.y);
    shell::hint_timer1_tick();
    EXPECT_EQ(shell::hint_state().shown, r.shown);
  }
  popup.x += 1;  // the mouse moved: the hint goes
  shell::hint_timer2_tick();
  EXPECT_FALSE(shell::hint_state().shown);
  EXPECT_EQ(window.title, "Code Window 1");
}

TEST_F(HintPopup, PopupPlacementAmpersandAndMarker) {
  shell::hint_options().show_as_popup = true;
  g_text = "\x05&a & b";
  request();
  shell::hint_timer1_tick();
  EXPECT_TRUE(popup.visible);
  EXPECT_EQ(popup.text, "&a & b");  // the marker goes, each "&" is shown once
  EXPECT_EQ(popup.left, 158);
  EXPECT_EQ(popup.width, 6 * 8 + 12);
  // Near the bottom right corner the popup is moved fully onto the screen.
  int l, t, w, h;
  shell::hint_size("0123456789", 790, 595, l, t, w, h);
  EXPECT_EQ(w, 92);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(l, 800 - 92);
  EXPECT_EQ(t, 600 - 24 + 10 - 43);
  EXPECT_LE(t + h, 600);
  shell::hint_key_press();
  EXPECT_FALSE(popup.visible);
}

TEST_F(HintPopup, DisabledOrRunningShowsNothingAndOptionsRoundTrip) {
  test::fakes().target_status.on_target_running = [] { return true; };
  request();
  shell::hint_timer1_tick();
  EXPECT_FALSE(shell::hint_state().shown);
  test::fakes().target_status.on_target_running = nullptr;
  shell::hint_options().hints_disabled = true;
  request();
  EXPECT_FALSE(popup.timer1);
  auto& o = shell::hint_options();
  o = {true, true, true, false};
  shell::save_hint_options();
  o = {};
  shell::load_hint_options();
  EXPECT_TRUE(o.hints_disabled && o.show_in_command_window && o.show_as_popup && !o.show_as_caption);
  const std::string file = shell::settings_file_path(shell::app_state.desktop_file_name);
  EXPECT_EQ(shell::read_ini_string(file, "POPHINT", "show_hint_as_a_popup", "", true), "1");
}

TEST(GuiPophint, FramelessNavyAndYellowWithPlainText) {
  Tpophint1 form;
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0, 0, 128));
  EXPECT_EQ(form.Panel2->palette().color(QPalette::WindowText), QColor(255, 255, 0));
  EXPECT_EQ(form.Panel2->textFormat(), Qt::PlainText);
  EXPECT_EQ(shell::hint_state().view, &form);
  form.show_popup("<b>x</b> & y", 10, 20, 100, 24);
  EXPECT_EQ(form.Panel2->text(), "<b>x</b> & y");
  EXPECT_EQ(form.geometry(), QRect(10, 20, 100, 24));
}

}  // namespace
