#pragma once
// The screen the desktop layout is made for.
#include <functional>

namespace zdb::platform {

struct ScreenMetrics {
  int width = 1280;
  int height = 1024;
  int pixels_per_inch = 96;
  // False without a real screen (offscreen, minimal): its size says nothing about the user's screen.
  bool real = true;
};

// The primary screen; without a provider (tests, no display) 1280 x 1024 at 96 pixels per inch.
ScreenMetrics screen_metrics();
void set_screen_metrics_provider(std::function<ScreenMetrics()> provider);

}  // namespace zdb::platform
