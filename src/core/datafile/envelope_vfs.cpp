/*
 * Registers two SQLite VFSes layered over the default one, and openDatabase selects one by name
 * through db_open_read_only. vfsOpen wraps only the main database file: it opens the base file
 * read-only inside the same allocation and, for the scrambled VFS, attaches a BlockKeys built from
 * the file size. The wrapper forwards to the base file, passes read bytes through those keys,
 * refuses writes and reports the file immutable. Temporary files and every other VFS call go
 * straight to the base VFS. Registration happens once per process.
 */
#include "datafile/envelope_vfs.h"

#include "datafile/envelope.h"
#include "datafile/sqlite_access.h"
#include "foundation/arch_time.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

namespace velomark::envelope {

namespace {

// One registered VFS: which default VFS it sits on and whether it removes the envelope.
struct ShimVfs {
    sqlite3_vfs vfs;
    sqlite3_vfs* base;
    // Read by vfsOpen to decide whether the file gets BlockKeys and a size check.
    bool scrambled;
};

// A main database file: SQLite sees `file`; the base VFS's own file follows it in the
// same allocation.
struct ShimFile {
    // Must stay first: SQLite passes a pointer to this member, and shimOf casts it back to the
    // whole ShimFile.
    sqlite3_file file;
    sqlite3_file* base;
    // Owned: allocated in vfsOpen and deleted in fileClose.
    BlockKeys* keys; // null for a plain file
};

// sizeof(ShimFile) rounded up to a multiple of 8, so the base file that follows is 8-byte aligned;
// a 20-byte struct would give (20 + 7) & ~7 = 24.
constexpr int kShimHeader = static_cast<int>((sizeof(ShimFile) + 7) & ~std::size_t { 7 });

constexpr const char* kScrambledName = "velomark-envelope";
constexpr const char* kPlainName = "velomark-read-only";

ShimFile* shimOf(sqlite3_file* f)
{
    return reinterpret_cast<ShimFile*>(f);
}

sqlite3_vfs* baseOf(sqlite3_vfs* vfs)
{
    return static_cast<ShimVfs*>(vfs->pAppData)->base;
}

// The file's methods: reads pass through and lose the envelope; nothing is written.
int fileClose(sqlite3_file* f)
{
    ShimFile* s = shimOf(f);
    // pMethods is null when the base open failed, and then there is nothing to close; the keys are
    // freed either way.
    const int rc = s->base->pMethods ? s->base->pMethods->xClose(s->base) : SQLITE_OK;
    delete s->keys;
    s->keys = nullptr;
    return rc;
}

int fileRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset)
{
    ShimFile* s = shimOf(f);
    const int rc = s->base->pMethods->xRead(s->base, buf, amount, offset);
    // A short read is zero-filled past the end of the file, where no key byte falls.
    if (s->keys && (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ))
        s->keys->apply(offset, static_cast<std::uint8_t*>(buf), static_cast<std::size_t>(amount));
    return rc;
}

int fileWrite(sqlite3_file*, const void*, int, sqlite3_int64)
{
    // Every write and truncate fails with SQLITE_READONLY, while sync reports success because
    // nothing was written.
    return SQLITE_READONLY;
}

int fileTruncate(sqlite3_file*, sqlite3_int64)
{
    return SQLITE_READONLY;
}

int fileSync(sqlite3_file*, int)
{
    return SQLITE_OK;
}

int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    ShimFile* s = shimOf(f);
    return s->base->pMethods->xFileSize(s->base, size);
}

int fileLock(sqlite3_file* f, int level)
{
    ShimFile* s = shimOf(f);
    return s->base->pMethods->xLock(s->base, level);
}

int fileUnlock(sqlite3_file* f, int level)
{
    ShimFile* s = shimOf(f);
    return s->base->pMethods->xUnlock(s->base, level);
}

int fileCheckReservedLock(sqlite3_file* f, int* out)
{
    ShimFile* s = shimOf(f);
    return s->base->pMethods->xCheckReservedLock(s->base, out);
}

int fileControl(sqlite3_file* f, int op, void* arg)
{
    ShimFile* s = shimOf(f);
    return s->base->pMethods->xFileControl(s->base, op, arg);
}

int fileSectorSize(sqlite3_file* f)
{
    ShimFile* s = shimOf(f);
    return s->base->pMethods->xSectorSize(s->base);
}

// Immutable: SQLite reads the file as it is, without locks and without looking for
// (or making) a journal beside it.
int fileDeviceCharacteristics(sqlite3_file* f)
{
    ShimFile* s = shimOf(f);
    return s->base->pMethods->xDeviceCharacteristics(s->base) | SQLITE_IOCAP_IMMUTABLE;
}

// Version 1: no shared memory and no memory mapping, so every byte SQLite sees comes
// through fileRead.
const sqlite3_io_methods kFileMethods = {
    1,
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
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    const auto* app = static_cast<ShimVfs*>(vfs->pAppData);
    sqlite3_vfs* base = app->base;
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0) // temporary files of a query: the base's own, in the temp folder
        return base->xOpen(base, name, f, flags, outFlags);

    ShimFile* s = shimOf(f);
    // Zeroing both parts leaves keys null for a plain file and gives the base file no methods
    // until its own open succeeds.
    std::memset(s, 0, sizeof(ShimFile));
    s->base = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kShimHeader);
    std::memset(s->base, 0, static_cast<std::size_t>(base->szOsFile));
    // Strips the flags that would write, create or delete the file and adds READONLY:
    // READWRITE|CREATE|MAIN_DB becomes READONLY|MAIN_DB.
    const int readOnly
        = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE))
        | SQLITE_OPEN_READONLY;
    int rc = base->xOpen(base, name, s->base, readOnly, outFlags);
    // Only the scrambled VFS checks the size and builds keys; the plain one accepts a file of any
    // length.
    if (rc == SQLITE_OK && app->scrambled) {
        sqlite3_int64 size = 0;
        rc = s->base->pMethods->xFileSize(s->base, &size);
        if (rc == SQLITE_OK && size < kEnvelopeBlockSize)
            rc = SQLITE_CANTOPEN; // too short to carry an envelope
        if (rc == SQLITE_OK) {
            s->keys = new (std::nothrow) BlockKeys(size);
            if (!s->keys)
                rc = SQLITE_NOMEM;
        }
    }
    // On failure both method pointers are cleared, so SQLite does not call fileClose on a file
    // that never opened.
    if (rc != SQLITE_OK) {
        if (s->base->pMethods)
            s->base->pMethods->xClose(s->base);
        s->base->pMethods = nullptr;
        s->file.pMethods = nullptr;
        return rc;
    }
    s->file.pMethods = &kFileMethods;
    return SQLITE_OK;
}

// Everything else is the base VFS's.
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xDelete(b, name, syncDir);
}

int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xAccess(b, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xFullPathname(b, name, n, out);
}

void* vfsDlOpen(sqlite3_vfs* vfs, const char* name)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xDlOpen(b, name);
}

void vfsDlError(sqlite3_vfs* vfs, int n, char* msg)
{
    sqlite3_vfs* b = baseOf(vfs);
    b->xDlError(b, n, msg);
}

using Symbol = void (*)(void);
Symbol vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xDlSym(b, handle, symbol);
}

void vfsDlClose(sqlite3_vfs* vfs, void* handle)
{
    sqlite3_vfs* b = baseOf(vfs);
    b->xDlClose(b, handle);
}

int vfsRandomness(sqlite3_vfs* vfs, int n, char* out)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xRandomness(b, n, out);
}

int vfsSleep(sqlite3_vfs* vfs, int micros)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xSleep(b, micros);
}

int vfsCurrentTime(sqlite3_vfs* vfs, double* now)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xCurrentTime(b, now);
}

int vfsGetLastError(sqlite3_vfs* vfs, int n, char* out)
{
    sqlite3_vfs* b = baseOf(vfs);
    return b->xGetLastError ? b->xGetLastError(b, n, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    sqlite3_vfs* b = baseOf(vfs);
    // Fallback for a version-1 base: the day count from xCurrentTime is scaled by kMsPerDay.
    if (b->iVersion >= 2 && b->xCurrentTimeInt64)
        return b->xCurrentTimeInt64(b, now);
    double days = 0;
    const int rc = b->xCurrentTime(b, &days);
    *now = static_cast<sqlite3_int64>(days * velomark::kMsPerDay);
    return rc;
}

// Static storage, so the sqlite3_vfs structs stay valid for as long as SQLite keeps them
// registered.
ShimVfs g_scrambled {};
ShimVfs g_plain {};

bool registerShim(ShimVfs& shim, sqlite3_vfs* base, const char* name, bool scrambled)
{
    shim.base = base;
    shim.scrambled = scrambled;
    sqlite3_vfs& v = shim.vfs;
    // Version 2 makes SQLite use vfsCurrentTimeInt64.
    v.iVersion = 2;
    // SQLite allocates this many bytes per open file: the ShimFile header, then the base file
    // after it.
    v.szOsFile = kShimHeader + base->szOsFile;
    v.mxPathname = base->mxPathname;
    v.zName = name;
    v.pAppData = &shim;
    v.xOpen = vfsOpen;
    v.xDelete = vfsDelete;
    v.xAccess = vfsAccess;
    v.xFullPathname = vfsFullPathname;
    v.xDlOpen = vfsDlOpen;
    v.xDlError = vfsDlError;
    v.xDlSym = vfsDlSym;
    v.xDlClose = vfsDlClose;
    v.xRandomness = vfsRandomness;
    v.xSleep = vfsSleep;
    v.xCurrentTime = vfsCurrentTime;
    v.xGetLastError = vfsGetLastError;
    v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The second argument 0 keeps the existing default VFS as the default.
    return sqlite3_vfs_register(&v, 0) == SQLITE_OK;
}

bool registered()
{
    // Runs once per process under the static-initialisation guard; if either registration fails,
    // the result stays false and later calls do not retry.
    static const bool ok = [] {
        if (sqlite3_initialize() != SQLITE_OK)
            return false;
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        return base != nullptr && registerShim(g_scrambled, base, kScrambledName, true)
            && registerShim(g_plain, base, kPlainName, false);
    }();
    return ok;
}

} // namespace

bool openDatabase(const QString& path, bool scrambled, sqlite3*& db)
{
    if (!registered())
        return false;
    // Only the VFS name differs between the two modes; db_open_read_only does the opening.
    return db_open_read_only(path, db, scrambled ? kScrambledName : kPlainName);
}

} // namespace velomark::envelope
