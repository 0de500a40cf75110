#pragma once

#include <atomic>
#include <memory>

struct sqlite3_vfs;

namespace testsupport {

// SQLite's file system, failing on demand the way a real disk fails, so that tests reach the
// store's error paths through SQLite itself. While it lives it is SQLite's default file system
// (every connection opened meanwhile goes through it); close those connections before it goes.
// Any thread.
//
//   testsupport::FaultySqliteFiles files;
//   files.setFault(testsupport::FaultySqliteFiles::Fault::DiskFull);
class FaultySqliteFiles {
 public:
  enum class Fault {
    None,
    // Writes fail with SQLITE_FULL, and shared memory that must grow cannot (ENOSPC), as on a
    // full disk.
    DiskFull,
    // The file system is read-only: opening for writing fails (EROFS), and so do writes to files
    // already open.
    ReadOnly,
    // Reads fail with an input/output error (EIO).
    ReadError,
  };

  FaultySqliteFiles();
  ~FaultySqliteFiles();
  FaultySqliteFiles(const FaultySqliteFiles&) = delete;
  FaultySqliteFiles& operator=(const FaultySqliteFiles&) = delete;

  void setFault(Fault fault) {
    systemErrno_.store(0);
    fault_.store(fault);
  }
  Fault fault() const { return fault_.load(); }
  // The operating system's error number of the last fault met, as SQLite asks for it.
  int systemErrno() const { return systemErrno_.load(); }
  void noteSystemErrno(int value) { systemErrno_.store(value); }

  struct Impl;

 private:
  std::atomic<Fault> fault_{Fault::None};
  std::atomic<int> systemErrno_{0};
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
