#include "shell/key_playback.h"

#include "shell/strutil.h"

namespace zdb::shell {

const key_name_entry key_name_table[24] = {
    {"F1", 112},     {"F2", 113},    {"F3", 114},    {"F4", 115},   {"F5", 116},   {"F6", 117},
    {"F7", 118},     {"F8", 119},    {"F9", 120},    {"F10", 121},  {"F11", 122},  {"F12", 123},
    {"INSERT", 45},  {"DELETE", 46}, {"HOME", 36},   {"END", 35},   {"PGUP", 33},  {"PGDN", 34},
    {"TAB", 9},      {"ENTER", 13},  {"BKSP", 8},    {"PRTSC", 44}, {"SHIFT", 16}, {"ESCAPE", 27},
};

key_player_record key_player;
platform::service<key_delivery_service> key_delivery("shell::key_delivery", "the key delivery service");

namespace {

// A US layout stands in for the system's keyboard layout: (virtual key, needs Shift).
uint16_t vk_key_scan(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<uint16_t>(u - 'a' + 'A');
  if (u >= 'A' && u <= 'Z') return static_cast<uint16_t>(0x100 | u);
  if (u >= '0' && u <= '9') return u;
  static const struct { char c; uint8_t vk; bool shift; } table[] = {
      {' ', 32, false},  {'\r', 13, false}, {'\n', 13, false}, {'\t', 9, false},  {'\b', 8, false},
      {27, 27, false},   {'!', '1', true},  {'@', '2', true},  {'#', '3', true},  {'$', '4', true},
      {'%', '5', true},  {'^', '6', true},  {'&', '7', true},  {'*', '8', true},  {'(', '9', true},
      {')', '0', true},  {';', 186, false}, {':', 186, true},  {'=', 187, false}, {'+', 187, true},
      {',', 188, false}, {'<', 188, true},  {'-', 189, false}, {'_', 189, true},  {'.', 190, false},
      {'>', 190, true},  {'/', 191, false}, {'?', 191, true},  {'`', 192, false}, {'~', 192, true},
      {'[', 219, false}, {'{', 219, true},  {'\\', 220, false}, {'|', 220, true}, {']', 221, false},
      {'}', 221, true},  {'\'', 222, false}, {'"', 222, true},
  };
  for (const auto& e : table)
    if (e.c == c) return static_cast<uint16_t>((e.shift ? 0x100 : 0) | e.vk);
  return 0xFFFF;  // no key on this layout
}

// Set-1 scan codes of the keys the table and the layout produce.
uint32_t map_virtual_key(uint8_t vk) {
  static const char* letters = "\x1e\x30\x2e\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31\x18\x19\x10\x13\x1f\x14\x16\x2f\x11\x2d\x15\x2c";
  if (vk >= 'A' && vk <= 'Z') return static_cast<unsigned char>(letters[vk - 'A']);
  if (vk >= '1' && vk <= '9') return 2u + (vk - '1');
  if (vk == '0') return 0x0b;
  if (vk >= 112 && vk <= 121) return 0x3bu + (vk - 112);
  switch (vk) {
    case 122: return 0x57;
    case 123: return 0x58;
    case 8: return 0x0e;
    case 9: return 0x0f;
    case 13: return 0x1c;
    case 16: return 0x2a;
    case 17: return 0x1d;
    case 18: return 0x38;
    case 27: return 0x01;
    case 32: return 0x39;
    case 33: return 0x49;
    case 34: return 0x51;
    case 35: return 0x4f;
    case 36: return 0x47;
    case 44: return 0x37;
    case 45: return 0x52;
    case 46: return 0x53;
    default: return 0;
  }
}

bool sys_key(uint8_t vk) {
  return key_player.alt_pending && !key_player.ctrl_pending &&
         (vk == VK_MENU || (vk >= 'A' && vk <= 'Z') || (vk >= 112 && vk <= 123));
}

void queue_key_event(uint32_t message, uint8_t vk, char ch) {
  key_event e;
  e.message = message;
  e.param_low = vk;
  e.param_high = map_virtual_key(vk);
  e.time = key_delivery().tick_count();
  e.ch = ch;
  key_player.events->push_back(e);
}

void queue_key_down(uint8_t vk, char ch = 0) { queue_key_event(sys_key(vk) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, ch); }
void queue_key_up(uint8_t vk, char ch = 0) { queue_key_event(sys_key(vk) ? WM_SYSKEYUP : WM_KEYUP, vk, ch); }

void press_key(uint8_t vk, uint8_t shift_state, char ch) {
  auto& p = key_player;
  if (p.alt_pending) queue_key_down(VK_MENU);
  if (p.ctrl_pending) queue_key_down(VK_CONTROL);
  const bool shift = ((shift_state & 1) && !p.ctrl_pending) || p.shift_pending;
  if (shift) queue_key_down(VK_SHIFT);
  queue_key_down(vk, ch);
  queue_key_up(vk, ch);
  if (shift) queue_key_up(VK_SHIFT);
  p.shift_pending = false;
  if (p.ctrl_pending) {
    queue_key_up(VK_CONTROL);
    p.ctrl_pending = false;
  }
  if (p.alt_pending) {
    queue_key_up(VK_MENU);
    p.alt_pending = false;
  }
}

void parse_key_string(std::string_view text) {
  auto& p = key_player;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '@') {
      p.alt_pending = true;
    } else if (c == '^') {
      p.ctrl_pending = true;
    } else if (c == '~') {
      p.shift_pending = true;
    } else if (c == '{') {
      std::string name;
      size_t j = i + 1;
      while (true) {
        if (j >= text.size()) throw ESKInvalidToken("No closing brace");
        if (text[j] == '}') break;
        if (name.size() == 7) throw ESKInvalidToken("No closing brace");
        name += text[j++];
      }
      uint8_t vk = 0;
      if (!find_key_name(name, vk)) throw ESKInvalidToken("Invalid token");
      press_key(vk, 0, 0);
      i = j;
    } else {
      const uint16_t scan = vk_key_scan(c);
      // A character the layout cannot type still reaches the field as itself.
      if (scan == 0xFFFF)
        press_key(0, 0, c);
      else
        press_key(static_cast<uint8_t>(scan & 0xFF), static_cast<uint8_t>(scan >> 8), c);
    }
    ++i;
  }
}

void stop_playback() {
  key_player.events.reset();
  key_player.playing = false;
}

void start_playback() {
  auto& p = key_player;
  if (p.events->empty()) throw ESendKeyError("List index out of bounds (0)");
  p.current = p.events->front();
  p.index = 0;
  p.alt_pending = p.ctrl_pending = p.shift_pending = false;
  p.playing = true;
  if (!key_delivery().start()) {
    p.playing = false;
    throw ESKSetHookError();
  }
}

}  // namespace

bool find_key_name(std::string_view name, uint8_t& virtual_key) {
  const std::string upper = upcase_str(name.substr(0, 7));
  for (const auto& e : key_name_table) {
    if (upper == e.name) {
      virtual_key = e.virtual_key;
      return true;
    }
  }
  return false;
}

void reset_key_player() { key_player = key_player_record{}; }

int play_keys(std::string_view text) {
  if (key_player.playing) return 4;
  key_player.events = std::make_unique<TMessageList>();
  int result = 0;
  try {
    parse_key_string(text);
    start_playback();
    return 0;
  } catch (const ESKSetHookError&) {
    result = 1;
  } catch (const ESKInvalidToken&) {
    result = 2;
  } catch (const platform::service_missing&) {
    throw;
  } catch (...) {
    result = 3;
  }
  // Marks of a failed text must not carry over to the next key typed.
  key_player.events.reset();
  key_player.alt_pending = key_player.ctrl_pending = key_player.shift_pending = false;
  return result;
}

void send_keys(std::string_view text) { (void)play_keys(text); }

bool playback_step() {
  auto& p = key_player;
  if (!p.playing || !p.events) return false;
  key_delivery().deliver(p.current);
  ++p.index;
  if (p.index < p.events->size()) {
    p.current = (*p.events)[p.index];
    return true;
  }
  stop_playback();
  return false;
}

TMessageList parse_keys_for_test(std::string_view text) {
  key_player.events = std::make_unique<TMessageList>();
  parse_key_string(text);
  TMessageList out = *key_player.events;
  reset_key_player();
  return out;
}

}  // namespace zdb::shell
