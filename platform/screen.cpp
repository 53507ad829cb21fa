#include "platform/screen.h"

namespace zdb::platform {

namespace {
struct screen_state_record {
  std::function<ScreenMetrics()> provider;
};
screen_state_record screen_state;
}  // namespace

ScreenMetrics screen_metrics() { return screen_state.provider ? screen_state.provider() : ScreenMetrics{}; }
void set_screen_metrics_provider(std::function<ScreenMetrics()> provider) { screen_state.provider = std::move(provider); }

}  // namespace zdb::platform
