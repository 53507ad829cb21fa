#include "platform/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"

namespace zdb::platform {
namespace {

struct serial_state_record {
  SerialStack* stack = nullptr;
};
serial_state_record serial_state;

speed_t speed_constant(uint32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

class TermiosSerial : public SerialDevice {
 public:
  explicit TermiosSerial(int fd) : fd_(fd) { line_errors(); }
  ~TermiosSerial() override { ::close(fd_); }

  bool configure(const SerialSettings& s) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL | CMSPAR);
    t.c_cflag |= s.data_bits == 5 ? CS5 : s.data_bits == 6 ? CS6 : s.data_bits == 7 ? CS7 : CS8;
    if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
    switch (s.parity) {
      case 'E': t.c_cflag |= PARENB; break;
      case 'O': t.c_cflag |= PARENB | PARODD; break;
      case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 'S': t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t sp = speed_constant(s.baud);
    if (sp != B0) {
      cfsetispeed(&t, sp);
      cfsetospeed(&t, sp);
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    if (sp == B0 && !set_custom_baud(fd_, s.baud)) return false;
    baud_ = s.baud;
    return true;
  }
  uint32_t baud() const override { return baud_; }

  bool write(const uint8_t* data, size_t n) override {
    while (n > 0) {
      ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;  // a line that takes nothing for a second is stuck
        continue;
      }
      if (w <= 0) return false;
      data += w;
      n -= size_t(w);
    }
    return true;
  }

  size_t read(uint8_t* data, size_t capacity) override {
    for (;;) {
      ssize_t r = ::read(fd_, data, capacity);
      if (r >= 0) return size_t(r);
      if (errno != EINTR) return 0;
    }
  }

  size_t input_waiting() override {
    int n = 0;
    return ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? size_t(n) : 0;
  }
  size_t output_waiting() override {
    int n = 0;
    return ioctl(fd_, TIOCOUTQ, &n) == 0 && n > 0 ? size_t(n) : 0;
  }
  void flush_input() override { tcflush(fd_, TCIFLUSH); }
  void flush_output() override { tcflush(fd_, TCOFLUSH); }

  bool set_rts(bool high) override { return set_line(TIOCM_RTS, high); }
  bool set_dtr(bool high) override { return set_line(TIOCM_DTR, high); }
  bool modem_lines(bool& rts, bool& dtr) override {
    int m = 0;
    if (ioctl(fd_, TIOCMGET, &m) != 0) return false;
    rts = m & TIOCM_RTS;
    dtr = m & TIOCM_DTR;
    return true;
  }

  int line_errors() override {
    serial_icounter_struct c{};
    if (!counts_errors_) return 0;
    if (ioctl(fd_, TIOCGICOUNT, &c) != 0) {
      counts_errors_ = errno != ENOTTY && errno != EINVAL;  // a pseudo-terminal never counts: ask no more
      return 0;
    }
    const int total = c.frame + c.parity + c.overrun + c.buf_overrun;
    const int fresh = total - errors_seen_;
    errors_seen_ = total;
    return fresh > 0 ? fresh : 0;
  }

  bool wait_input(uint64_t deadline_us) override {
    // The line's own readiness event: no count asked before or after it.
    Clock& c = clock();
    for (;;) {
      const uint64_t now = c.now_us();
      const uint64_t remaining = deadline_us > now ? deadline_us - now : 0;
      const uint64_t slice_us = std::min<uint64_t>(remaining, 60'000'000);
      pollfd p{fd_, POLLIN, 0};
      const int r = poll(&p, 1, int((slice_us + 999) / 1000));
      if (r > 0 && (p.revents & POLLIN)) return true;
      // The other side is gone: nothing will arrive before the deadline.
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
      if (remaining == 0) return false;
      if (r == 0 && c.now_us() == now) c.pass_us(slice_us);
    }
  }
  bool drain(uint64_t deadline_us) override {
    // A pseudo-terminal's queue empties only when the other side reads; poll for it, up to the deadline.
    return wait(0, deadline_us, [this] { return output_waiting() == 0; });
  }

 private:
  bool set_line(int bit, bool high) { return ioctl(fd_, high ? TIOCMBIS : TIOCMBIC, &bit) == 0; }

  template <class Ready>
  bool wait(short events, uint64_t deadline_us, Ready ready) {
    Clock& c = clock();
    for (;;) {
      if (ready()) return true;
      const uint64_t now = c.now_us();
      if (now >= deadline_us) return false;
      const uint64_t remaining = deadline_us - now;
      // Output has no readiness event for "queue empty": look again every millisecond.
      const uint64_t slice_us =
          events ? std::min<uint64_t>(remaining, 60'000'000) : std::min<uint64_t>(remaining, 1000);
      pollfd p{fd_, events, 0};
      int r = poll(&p, 1, int((slice_us + 999) / 1000));
      if (r == 0 && c.now_us() == now) c.pass_us(slice_us);
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
        // The other side is gone: nothing will arrive before the deadline.
        return ready();
      }
    }
  }

  int fd_;
  bool counts_errors_ = true;
  uint32_t baud_ = 0;
  int errors_seen_ = 0;
};

}  // namespace

std::unique_ptr<SerialDevice> TermiosSerialStack::open(const std::string& device, std::string& error) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    ::close(fd);
    error = "not a serial device";
    return nullptr;
  }
  auto port = std::make_unique<TermiosSerial>(fd);
  // Linux raises RTS and DTR on open; drop them at once (a pseudo-terminal has no lines: ignored).
  port->set_rts(false);
  port->set_dtr(false);
  return port;
}

SerialStack* serial_stack() { return serial_state.stack; }
void set_serial_stack(SerialStack* stack) { serial_state.stack = stack; }

}  // namespace zdb::platform
