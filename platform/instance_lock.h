// One running copy per program file: a per-user lock file held with flock, and a per-user Unix
// socket beside it on which the holder hears the instance message of a newer copy.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zdb::platform {

// $XDG_RUNTIME_DIR/zdbppc, else <settings folder>/run; created 0700.
std::string instance_folder(const std::string& settings_folder);
// What makes two copies one instance: the same program file and the same settings folder.
std::string instance_identity(const std::string& program_path, const std::string& settings_folder);

class InstanceLock {
 public:
  // identity names the instance (instance_identity); other identities get other names. The folder is
  // used only when it is ours alone (our own, mode 0700, no symlink) and short enough for a socket
  // address; otherwise a private folder of our own stands in, and note() says so.
  InstanceLock(std::string folder, const std::string& identity);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Drops a lock this object holds, then tries to take it: true when another process (or another
  // lock object) holds it. When the lock was taken, the socket is listening.
  bool another_instance_running();
  void close();
  bool holding() const { return lock_fd_ >= 0; }

  // Sends a message to the holder; false when nobody listens.
  bool send_message(std::string_view message);
  // Sends a request that stays valid only while we wait for its answer: the connection stays open
  // until stop_waiting() (or this object's end), and the holder obeys only while it is open, so a
  // request we gave up on is never obeyed later.
  bool send_waiting_request(std::string_view message);
  void stop_waiting();
  // A message that arrived on our socket, if any; never blocks. A sender has a few seconds to send
  // its message and close; reading goes on across calls, so a slow sender never holds the caller.
  std::optional<std::string> poll_message();

  // Empty, or why another folder than the one asked for is used.
  const std::string& note() const { return note_; }
  const std::string& folder() const { return folder_; }

 private:
  struct Pending {
    int fd;
    std::string data;
    std::chrono::steady_clock::time_point deadline;
  };
  void drop_pending();
  std::string folder_;
  std::string note_;
  std::string lock_path_;
  std::string socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int waiting_fd_ = -1;
  std::vector<Pending> pending_;
};

}  // namespace zdb::platform
