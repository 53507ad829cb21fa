// Key playback: a short key string becomes key-down/key-up events that are played, one per
// turn of the event loop, into the focused field.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace zdb::shell {

inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint8_t VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18;

struct key_name_entry {
  const char* name;
  uint8_t virtual_key;
};
extern const key_name_entry key_name_table[24];

bool find_key_name(std::string_view name, uint8_t& virtual_key);

struct key_event {
  uint32_t message = 0;
  uint32_t param_low = 0;   // virtual key
  uint32_t param_high = 0;  // scan code
  uint32_t time = 0;
  uint32_t window = 0;
  char ch = 0;              // the character typed, 0 for named keys and modifiers (delivery only)
};

class ESendKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ESKSetHookError : public ESendKeyError {
 public:
  ESKSetHookError() : ESendKeyError("Couldn't set hook") {}
};
class ESKInvalidToken : public ESendKeyError {
 public:
  using ESendKeyError::ESendKeyError;
};
class ESKAlreadyPlaying : public ESendKeyError {
 public:
  ESKAlreadyPlaying() : ESendKeyError("") {}
};

using TMessageList = std::vector<key_event>;

struct key_player_record {
  bool alt_pending = false;
  bool ctrl_pending = false;
  bool shift_pending = false;
  std::unique_ptr<TMessageList> events;
  key_event current;
  uint16_t index = 0;
  bool playing = false;
};
extern key_player_record key_player;

// The layer that feeds events to the focused window. `start` is asked to call
// `playback_step` until it returns false; it returns false when it cannot.
class key_delivery_service {
 public:
  virtual ~key_delivery_service() = default;
  virtual bool start() = 0;
  virtual void deliver(const key_event& e) = 0;
  virtual uint32_t tick_count() = 0;
};
extern platform::service<key_delivery_service> key_delivery;

// A program that cannot play keys.
class no_key_delivery final : public key_delivery_service {
 public:
  bool start() override { return false; }
  void deliver(const key_event&) override {}
  uint32_t tick_count() override { return 0; }
};

void reset_key_player();

// 0 started, 1 could not start, 2 invalid token, 3 any other failure, 4 still playing.
int play_keys(std::string_view text);
void send_keys(std::string_view text);

// Delivers the current event and moves on; false once the list is played out.
bool playback_step();

// Exposed for tests: the parse into a fresh list without playing it.
TMessageList parse_keys_for_test(std::string_view text);

}  // namespace zdb::shell
