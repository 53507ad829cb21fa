/*
 * Sends read failures from deep inside a reader to the session of the reader entry now running.
 * register_session_reader wraps each non-empty entry so that a file-scope pointer names the
 * entry's session while it runs. note_read_failure forwards to that pointer and drops the note
 * when it is null.
 */
#include "readers/session_reads.h"

#include <utility>

namespace zdb::readers {

namespace {

debuginfo::reader_session* running_session = nullptr;

// Entries may nest (a format test that opens); the innermost session takes the note.
class session_scope {
 public:
  explicit session_scope(debuginfo::reader_session& session) : outer_(std::exchange(running_session, &session)) {}
  // Restoring the outer pointer in the destructor also holds when the entry throws.
  ~session_scope() { running_session = outer_; }
  session_scope(const session_scope&) = delete;
  session_scope& operator=(const session_scope&) = delete;

 private:
  debuginfo::reader_session* outer_;
};

void bind(debuginfo::reader_entry& entry) {
  // An empty entry stays empty, so the registry still sees it as absent.
  if (!entry) return;
  entry = [inner = std::move(entry)](debuginfo::reader_session& session) {
    session_scope scope(session);
    inner(session);
  };
}

}  // namespace

void note_read_failure(const std::string& file, const std::string& reason) {
  if (running_session) running_session->note_read_failure(file, reason);
}

void register_session_reader(uint8_t reader_number, debuginfo::debug_dll_entries entries) {
  for (debuginfo::reader_entry* e : {&entries.set_name, &entries.error_text, &entries.load, &entries.open,
                                     &entries.close, &entries.debug, &entries.test})
    bind(*e);
  debuginfo::register_debug_reader(reader_number, std::move(entries));
}

}  // namespace zdb::readers
