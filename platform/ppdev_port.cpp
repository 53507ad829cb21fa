#include "platform/ppdev_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zdb::platform {
namespace {

class PpdevPort : public ParallelPort {
public:
  explicit PpdevPort(int fd) : fd_(fd) {}
  ~PpdevPort() override {
    ioctl(fd_, PPRELEASE);
    close(fd_);
  }
  void write_data(uint8_t value) override { ioctl(fd_, PPWDATA, &value); }
  uint8_t read_data() override { return get(PPRDATA); }
  uint8_t read_status() override { return get(PPRSTATUS); }
  void write_control(uint8_t value) override { ioctl(fd_, PPWCONTROL, &value); }
  uint8_t read_control() override { return get(PPRCONTROL); }

private:
  uint8_t get(unsigned long request) {
    unsigned char v = 0xFF;
    if (ioctl(fd_, request, &v) != 0) return 0xFF;
    return v;
  }
  int fd_;
};

}  // namespace

std::unique_ptr<ParallelPort> open_ppdev_port(const std::string& device, std::string& error) {
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = device + ": " + std::strerror(errno);
    return nullptr;
  }
  if (ioctl(fd, PPCLAIM) != 0) {
    error = device + ": cannot claim the port: " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  // Compatibility mode: the cable is driven by plain register writes.
  int mode = IEEE1284_MODE_COMPAT;
  ioctl(fd, PPSETMODE, &mode);
  return std::make_unique<PpdevPort>(fd);
}

}  // namespace zdb::platform
