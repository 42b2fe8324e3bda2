/*
 * Wraps SQLite's "unix" VFS so that chosen writes can fail while the other file operations reach
 * the real implementation. The constructor registers a copy of the base VFS with fault_open in
 * place of its xOpen; each file opened through it becomes a FaultFile whose calls go through
 * FAULT_METHODS. Those wrappers forward to the base file stored behind ours, and fault_write alone
 * asks the owning FaultVfs for the current fault. A fault set while connections are open therefore
 * takes effect at their next guarded write.
 */
#include "support/fault_vfs.h"

#include <cstring>

namespace nuvra::testing {
namespace {

// Our file object; the base VFS's own file object follows it in the same allocation.
struct FaultFile {
  // Must stay the first member: SQLite passes a pointer to this header, and the casts back to
  // FaultFile rely on both having the same address.
  sqlite3_file header;
  sqlite3_file* real;
  FaultVfs* owner;
  bool guarded;  // a main database or WAL file, whose writes may fail
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

int fault_close(sqlite3_file* file) {
  // A null pMethods means the base file has nothing open, so there is no xClose to call and
  // closing succeeds.
  int result = real(file)->pMethods ? real(file)->pMethods->xClose(real(file)) : SQLITE_OK;
  file->pMethods = nullptr;
  return result;
}
int fault_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int fault_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  auto* self = reinterpret_cast<FaultFile*>(file);
  if (self->guarded) {
    // Read once into a local, so the test and the returned code agree even if another thread calls
    // set() in between.
    FaultVfs::Fault fault = self->owner->fault();
    if (fault != FaultVfs::Fault::none) {
      self->owner->count_failure();
      // Returning before the base xWrite leaves the file's bytes as they were; a failed write is
      // never a partial one.
      return fault == FaultVfs::Fault::disk_full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }
  }
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int fault_truncate(sqlite3_file* file, sqlite3_int64 size) { return real(file)->pMethods->xTruncate(real(file), size); }
int fault_sync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int fault_file_size(sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); }
int fault_lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int fault_unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int fault_check_reserved(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fault_file_control(sqlite3_file* file, int op, void* argument) {
  return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int fault_sector_size(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int fault_device(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
int fault_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int fault_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void fault_shm_barrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int fault_shm_unmap(sqlite3_file* file, int delete_flag) { return real(file)->pMethods->xShmUnmap(real(file), delete_flag); }
int fault_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int fault_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
}

// The entries are positional and must follow the order of sqlite3_io_methods. The leading 3 is the
// structure version, which tells SQLite that the shared-memory methods and xFetch/xUnfetch are
// present.
const sqlite3_io_methods FAULT_METHODS = {
    3,           fault_close,   fault_read,      fault_write,        fault_truncate,     fault_sync,
    fault_file_size, fault_lock, fault_unlock,   fault_check_reserved, fault_file_control, fault_sector_size,
    fault_device, fault_shm_map, fault_shm_lock, fault_shm_barrier,  fault_shm_unmap,    fault_fetch,
    fault_unfetch,
};

int fault_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* owner = static_cast<FaultVfs*>(vfs->pAppData);
  // Looked up by name because the default VFS is now this one; asking for the default would lead
  // back into fault_open.
  auto* base = static_cast<sqlite3_vfs*>(sqlite3_vfs_find("unix"));
  auto* self = reinterpret_cast<FaultFile*>(file);
  // The first byte after our struct, inside the extra room that szOsFile reserves for the base's
  // file object.
  self->real = reinterpret_cast<sqlite3_file*>(self + 1);
  self->owner = owner;
  // Rollback journals and temporary files carry other open flags, so their writes keep succeeding
  // during a fault.
  self->guarded = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
  // SQLite calls xClose on any file whose pMethods is set, even after a failed open, so it stays
  // null until the base open has succeeded.
  file->pMethods = nullptr;
  int result = base->xOpen(base, name, self->real, flags, out_flags);
  if (result == SQLITE_OK) file->pMethods = &FAULT_METHODS;
  return result;
}

}  // namespace

FaultVfs::FaultVfs() {
  base_ = sqlite3_vfs_find("unix");
  // The copy keeps the base's functions for deleting, path handling, time and so on; only opening
  // needs replacing.
  vfs_ = *base_;
  vfs_.zName = "nuvra-fault";
  // SQLite allocates this many bytes per file, so it has to cover our struct and the base's object
  // behind it.
  vfs_.szOsFile = static_cast<int>(sizeof(FaultFile)) + base_->szOsFile;
  vfs_.pNext = nullptr;
  vfs_.pAppData = this;
  vfs_.xOpen = fault_open;
  sqlite3_vfs_register(&vfs_, 1);
}

FaultVfs::~FaultVfs() {
  // SQLite holds a pointer to vfs_, so it is unregistered before the memory goes away; registering
  // the base again then makes it the default.
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(base_, 1);
}

}  // namespace nuvra::testing
