/*
 * Puts a wrapper around SQLite's default file system and registers it as the default, so that file
 * calls pass through here first. Each open file is a FaultyFile whose method table checks the
 * owner's current fault, then either notes an errno with the owner and returns an error code, or
 * forwards to the real file behind it. SQLite gets that errno back through lastError. The fault is
 * looked up at the time of the call, so a new setting also reaches files already open.
 */
#include "support/FaultySqliteFiles.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

// SQLite allocates the memory and passes it around as sqlite3_file*, so base must stay the first
// member for the casts in faulty() to hold.
struct FaultyFile {
  sqlite3_file base;
  FaultySqliteFiles* owner;
  sqlite3_file* inner;  // the real file, in the space after this struct
};

FaultyFile* faulty(sqlite3_file* file) { return reinterpret_cast<FaultyFile*>(file); }
sqlite3_file* inner(sqlite3_file* file) { return faulty(file)->inner; }
FaultySqliteFiles::Fault faultOf(sqlite3_file* file) { return faulty(file)->owner->fault(); }

// Takes the owner, for calls on the file system itself: remove, for one, has no file to find the
// owner by.
int fail(FaultySqliteFiles* owner, int code, int systemErrno) {
  owner->noteSystemErrno(systemErrno);
  return code;
}

int fail(sqlite3_file* file, int code, int systemErrno) {
  return fail(faulty(file)->owner, code, systemErrno);
}

// Closes the real file and frees nothing, since the memory of both structs belongs to SQLite.
int fileClose(sqlite3_file* file) { return inner(file)->pMethods->xClose(inner(file)); }
int fileRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  if (faultOf(file) == FaultySqliteFiles::Fault::ReadError)
    return fail(file, SQLITE_IOERR_READ, EIO);
  return inner(file)->pMethods->xRead(inner(file), data, amount, offset);
}
// None and ReadError take the default branch, so under ReadError writes still reach the disk.
int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  switch (faultOf(file)) {
    case FaultySqliteFiles::Fault::DiskFull:
      return fail(file, SQLITE_FULL, ENOSPC);
    case FaultySqliteFiles::Fault::ReadOnly:
      return fail(file, SQLITE_IOERR_WRITE, EROFS);
    default:
      return inner(file)->pMethods->xWrite(inner(file), data, amount, offset);
  }
}
// DiskFull does not stop truncating or syncing; it fails writes and the growth of shared memory.
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
  if (faultOf(file) == FaultySqliteFiles::Fault::ReadOnly) {
    return fail(file, SQLITE_IOERR_TRUNCATE, EROFS);
  }
  return inner(file)->pMethods->xTruncate(inner(file), size);
}
int fileSync(sqlite3_file* file, int flags) {
  if (faultOf(file) == FaultySqliteFiles::Fault::ReadOnly)
    return fail(file, SQLITE_IOERR_FSYNC, EROFS);
  return inner(file)->pMethods->xSync(inner(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  return inner(file)->pMethods->xFileSize(inner(file), size);
}
// Locks are forwarded whatever the fault, so a connection can still release what it holds after an
// injected error.
int fileLock(sqlite3_file* file, int level) {
  return inner(file)->pMethods->xLock(inner(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
  return inner(file)->pMethods->xUnlock(inner(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
  return inner(file)->pMethods->xCheckReservedLock(inner(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
  return inner(file)->pMethods->xFileControl(inner(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) { return inner(file)->pMethods->xSectorSize(inner(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) {
  return inner(file)->pMethods->xDeviceCharacteristics(inner(file));
}
// With extend 0 SQLite asks only for a region that may exist already, so that call is forwarded
// even under DiskFull.
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  // Shared memory is a file too: on a full disk it cannot be given its pages.
  if (faultOf(file) == FaultySqliteFiles::Fault::DiskFull && extend) {
    *out = nullptr;
    return fail(file, SQLITE_IOERR_SHMSIZE, ENOSPC);
  }
  return inner(file)->pMethods->xShmMap(inner(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return inner(file)->pMethods->xShmLock(inner(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) { inner(file)->pMethods->xShmBarrier(inner(file)); }
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
  return inner(file)->pMethods->xShmUnmap(inner(file), deleteFlag);
}
// No memory-mapped reads: every read goes through fileRead.
int fileFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  // Success with a null pointer tells SQLite that no mapping is to be had, and it falls back to
  // xRead.
  return SQLITE_OK;
}
int fileUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// The entries are positional and must keep the order of sqlite3_io_methods. Version 3 is what
// makes SQLite look at the shared-memory methods (from version 2) and the fetch pair.
const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

}  // namespace

// The way back from SQLite's callbacks: pAppData points here, which gives each static function the
// real file system and the owner. SQLite keeps the address of vfs while it is registered, so this
// object must not move.
struct FaultySqliteFiles::Impl {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  FaultySqliteFiles* owner = nullptr;

  static Impl* of(sqlite3_vfs* vfs) { return static_cast<Impl*>(vfs->pAppData); }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* outFlags) {
    Impl* self = of(vfs);
    auto* wrapper = faulty(file);
    // SQLite closes a file after a failed open if pMethods is set. Null keeps it from closing a
    // real file that the early return below never opened.
    wrapper->base.pMethods = nullptr;
    wrapper->owner = self->owner;
    wrapper->inner = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    // An open with neither flag is read-only and goes through even under ReadOnly.
    const bool writing = (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) != 0;
    if (self->owner->fault() == Fault::ReadOnly && writing) {
      return fail(self->owner, SQLITE_CANTOPEN, EROFS);
    }
    int rc = self->real->xOpen(self->real, name, wrapper->inner, flags, outFlags);
    // The real open may set its methods even when it fails, and then the file still needs closing.
    // So this follows pMethods and not rc.
    if (wrapper->inner->pMethods != nullptr) wrapper->base.pMethods = &kMethods;
    return rc;
  }
  static int remove(sqlite3_vfs* vfs, const char* name, int syncDir) {
    if (of(vfs)->owner->fault() == Fault::ReadOnly) {
      return fail(of(vfs)->owner, SQLITE_IOERR_DELETE, EROFS);
    }
    return of(vfs)->real->xDelete(of(vfs)->real, name, syncDir);
  }
  static int access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return of(vfs)->real->xAccess(of(vfs)->real, name, flags, out);
  }
  static int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return of(vfs)->real->xFullPathname(of(vfs)->real, name, size, out);
  }
  static int randomness(sqlite3_vfs* vfs, int size, char* out) {
    return of(vfs)->real->xRandomness(of(vfs)->real, size, out);
  }
  static int sleep(sqlite3_vfs* vfs, int micros) {
    return of(vfs)->real->xSleep(of(vfs)->real, micros);
  }
  static int currentTime(sqlite3_vfs* vfs, double* out) {
    return of(vfs)->real->xCurrentTime(of(vfs)->real, out);
  }
  static int lastError(sqlite3_vfs* vfs, int size, char* text) {
    // An injected errno hides real ones until setFault resets it to 0.
    if (int injected = of(vfs)->owner->systemErrno()) return injected;
    return of(vfs)->real->xGetLastError(of(vfs)->real, size, text);
  }
  static int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return of(vfs)->real->xCurrentTimeInt64(of(vfs)->real, out);
  }
};

FaultySqliteFiles::FaultySqliteFiles() : impl_(std::make_unique<Impl>()) {
  // Must come before the registration below: after it, the default found would be this wrapper,
  // and calls would forward to themselves without end.
  impl_->real = sqlite3_vfs_find(nullptr);
  impl_->owner = this;
  sqlite3_vfs& vfs = impl_->vfs;
  vfs.iVersion = 2;
  // Room for the wrapper and the real struct right behind it: with a 24-byte FaultyFile and a real
  // file of 120 bytes, SQLite allocates 144.
  vfs.szOsFile = static_cast<int>(sizeof(FaultyFile)) + impl_->real->szOsFile;
  vfs.mxPathname = impl_->real->mxPathname;
  vfs.zName = "zub-faulty-files";
  vfs.pAppData = impl_.get();
  vfs.xOpen = &Impl::open;
  vfs.xDelete = &Impl::remove;
  vfs.xAccess = &Impl::access;
  vfs.xFullPathname = &Impl::fullPathname;
  vfs.xRandomness = &Impl::randomness;
  vfs.xSleep = &Impl::sleep;
  vfs.xCurrentTime = &Impl::currentTime;
  vfs.xGetLastError = &Impl::lastError;
  vfs.xCurrentTimeInt64 = &Impl::currentTimeInt64;
  sqlite3_vfs_register(&vfs, 1);
}

// SQLite's list holds the address of vfs, so it is taken out before impl_ is destroyed.
// Registering the real file system again, though it is still listed, just makes it the default
// once more.
FaultySqliteFiles::~FaultySqliteFiles() {
  sqlite3_vfs_unregister(&impl_->vfs);
  sqlite3_vfs_register(impl_->real, 1);
}

}  // namespace testsupport
