// A SQLite VFS over the default one that fails writes on demand, as a full disk or a
// failing device would: the database's own engine (WAL, rollback, recovery) meets the
// error exactly where it would meet the real one.
//
// While an object lives it is the default VFS, so every connection opened meanwhile uses
// it; create it before the application under test and destroy it after.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace nuvra::testing {

class FaultVfs {
 public:
  enum class Fault { none, disk_full, io_error };

  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Writes to database and WAL files from now on fail with SQLITE_FULL or SQLITE_IOERR_WRITE.
  void set(Fault fault) { fault_ = fault; }
  Fault fault() const { return fault_; }
  int failed_writes() const { return failed_writes_.load(); }
  void count_failure() { ++failed_writes_; }

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* base_ = nullptr;
  std::atomic<Fault> fault_{Fault::none};
  std::atomic<int> failed_writes_{0};
};

}  // namespace nuvra::testing
