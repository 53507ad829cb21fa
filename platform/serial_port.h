#pragma once
// A serial line for the stand-alone programmer: termios on a tty or a pseudo-terminal. The product
// opens it through the installed SerialStack (termios in the programs, an in-process wire in tests).
// Nothing here blocks: reads take what is waiting, and every wait ends at a platform::Clock deadline.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zdb::platform {

struct SerialSettings {
  uint32_t baud = 9600;
  char parity = 'N';  // N, E, O, M, S
  uint8_t data_bits = 8;
  uint8_t stop_bits = 1;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual bool configure(const SerialSettings& s) = 0;  // false when the line refuses the settings
  virtual uint32_t baud() const = 0;
  virtual bool write(const uint8_t* data, size_t n) = 0;
  virtual size_t read(uint8_t* data, size_t capacity) = 0;  // what is waiting, at most capacity
  virtual size_t input_waiting() = 0;
  virtual size_t output_waiting() = 0;
  virtual void flush_input() = 0;
  virtual void flush_output() = 0;
  // Modem lines; false when the line has none (a pseudo-terminal), which callers tolerate.
  virtual bool set_rts(bool high) = 0;
  virtual bool set_dtr(bool high) = 0;
  virtual bool modem_lines(bool& rts, bool& dtr) = 0;
  // Line errors counted since the last call (framing, parity, overrun); 0 when the line cannot tell.
  virtual int line_errors() = 0;
  // Waits until input is waiting or the deadline passes; true when input is waiting.
  virtual bool wait_input(uint64_t deadline_us) = 0;
  // Waits until the output has left or the deadline passes; true when it has.
  virtual bool drain(uint64_t deadline_us) = 0;
};

class SerialStack {
 public:
  virtual ~SerialStack() = default;
  // Opens the device with RTS and DTR low; nullptr with the reason in error.
  virtual std::unique_ptr<SerialDevice> open(const std::string& device, std::string& error) = 0;
};

class TermiosSerialStack : public SerialStack {
 public:
  std::unique_ptr<SerialDevice> open(const std::string& device, std::string& error) override;
};

SerialStack* serial_stack();
void set_serial_stack(SerialStack* stack);  // caller keeps ownership

// termios2 for rates without a B-constant (separate unit: its headers clash with <termios.h>).
bool set_custom_baud(int fd, uint32_t baud);

}  // namespace zdb::platform
