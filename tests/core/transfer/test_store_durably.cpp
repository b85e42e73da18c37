// A stored archive is on the disk before it takes its name, and its name once it has:
// the file is synced before it is renamed (or linked) into Export_to_db/<serial>/, and
// the folder after. The file system calls of the program are watched through wrappers
// of fsync, rename and link that pass every call on.

#include "sim/data_file_writer.h"
#include "transfer/remote_download.h"

#include "support/print_qstring.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> gWatching { false };
std::mutex gMutex;
std::vector<std::string> gCalls; // "fsync PATH", "rename FROM TO", "link FROM TO"

void note(const std::string& call)
{
    if (!gWatching.load())
        return;
    std::lock_guard lock(gMutex);
    gCalls.push_back(call);
}

// Resolves a descriptor to its path through the /proc/self/fd link; readlink writes no terminator,
// so only its n bytes are used, and any failure yields "?", which never equals a real path.
std::string pathOf(int fd)
{
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string("?");
}

// RTLD_NEXT finds the next definition after this object, the C library's, so each wrapper passes
// its call on instead of calling itself.
template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// The static pointer is looked up once; the call is noted before it runs, so an fsync counts even
// if it fails.
extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    note("fsync " + pathOf(fd));
    return real(fd);
}

// Only a rename that succeeded is noted, so a failed attempt is never taken for the one that gave
// the file its name.
extern "C" int rename(const char* from, const char* to)
{
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    const int rc = real(from, to);
    if (rc == 0)
        note(std::string("rename ") + from + ' ' + to);
    return rc;
}

extern "C" int link(const char* from, const char* to)
{
    static const auto real = next<int (*)(const char*, const char*)>("link");
    const int rc = real(from, to);
    if (rc == 0)
        note(std::string("link ") + from + ' ' + to);
    return rc;
}

namespace {

using velomark::test::readFile;
using velomark::test::TempHome;

// Resolves links such as a linked /tmp so that recorded and expected paths compare alike; Qt
// returns an empty string for a path that does not exist.
std::string canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath().toStdString();
}

// The index of the first call equal to `call` after `from`, -1 when there is none.
int indexOf(const std::vector<std::string>& calls, const std::string& call, int from = 0)
{
    for (int i = from; i < int(calls.size()); ++i)
        if (calls[std::size_t(i)] == call)
            return i;
    return -1;
}

TEST(StoreDurably, TheFileIsSyncedBeforeItsRenameAndTheFolderAfter)
{
    struct Case {
        const char* name;
        QString serial;
        bool otherVolume; // the inflated file on another file system than the home folder
    };
    const Case cases[] = {
        { "a recorder's copy, renamed into place", QStringLiteral("1234567"), false },
        { "a copy under unknown, linked into place", QStringLiteral("48-37"), false },
        { "from another volume, copied beside and renamed", QStringLiteral("1234567"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        QString tempFolder = home.file(QStringLiteral("temp_files_folder"));
        // The case needs /dev/shm on another device than the home folder; when the stat calls fail
        // or the device numbers match, it is skipped.
        if (c.otherVolume) {
            struct stat shm { };
            struct stat here { };
            if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(home.path()).constData(), &here) != 0
                || shm.st_dev == here.st_dev) {
                std::cout << "no other volume at /dev/shm: case left out\n";
                continue;
            }
            // The process id keeps folders of concurrent test runs apart.
            tempFolder = QStringLiteral("/dev/shm/velomark_store_%1").arg(::getpid());
        }
        ASSERT_TRUE(QDir().mkpath(tempFolder));
        Tparams_for_arch_data_export params {};
        params.time_from = 1773532800;
        params.time_to = 1773532800 + 1799;
        params.path = tempFolder + QStringLiteral("/temp_db_1_1.tdb");
        ASSERT_TRUE(velomark::sim::writeDemoArchive(
            params.path, { true, QStringLiteral("1234567"), true }, 2, 0.5, 1000, params.time_from));
        // Read before storing, because the temporary file is gone afterwards, as the last check
        // expects.
        const QByteArray archive = readFile(params.path);
        const std::string tempCanonical = canonical(tempFolder);

        {
            // Cleared under the lock, and before watching starts, so that calls from setup never
            // count.
            std::lock_guard lock(gMutex);
            gCalls.clear();
        }
        gWatching = true;
        QString error;
        const QString stored = velomark::remote::storeArchive(params, c.serial, &error);
        gWatching = false;
        // Removed before the assertions below, so that a failed ASSERT, which returns, leaves
        // nothing behind in /dev/shm.
        if (c.otherVolume)
            QDir(tempFolder).removeRecursively();
        ASSERT_FALSE(stored.isEmpty()) << error.toStdString();
        EXPECT_TRUE(readFile(stored) == archive);
        std::vector<std::string> calls;
        {
            std::lock_guard lock(gMutex);
            calls = gCalls;
        }
        std::string all;
        for (const std::string& s : calls)
            all += s + '\n';
        // On failure every recorded call is printed, one per line.
        SCOPED_TRACE(all);

        // the call that gave the stored file its name, and the file it came from
        const std::string target = canonical(stored);
        int placed = -1;
        std::string from;
        // The last rename or link whose destination resolves to the stored file wins; for "rename
        // /t/a /s/b", space is the last blank and from becomes "/t/a".
        for (int i = 0; i < int(calls.size()); ++i) {
            const std::string& call = calls[std::size_t(i)];
            const std::size_t space = call.rfind(' ');
            if ((call.rfind("rename ", 0) == 0 || call.rfind("link ", 0) == 0)
                && canonical(QString::fromStdString(call.substr(space + 1))) == target) {
                placed = i;
                from = call.substr(call.find(' ') + 1, space - call.find(' ') - 1);
            }
        }
        ASSERT_GE(placed, 0) << "no rename or link gave the stored file its name";
        // The source no longer exists under its old name, so only its folder is resolved and the
        // file name is appended again.
        const std::string fromDir = from.substr(0, from.rfind('/'));
        const std::string fromCanonical = canonical(QString::fromStdString(fromDir)) + from.substr(from.rfind('/'));
        // A missing fsync gives -1, which the next check alone would pass; the check that it
        // exists catches that case.
        const int fileSynced = indexOf(calls, "fsync " + fromCanonical);
        EXPECT_GE(fileSynced, 0) << "the file was never synced";
        EXPECT_LT(fileSynced, placed) << "the file was synced only after it took its name";
        const std::string folder = canonical(QFileInfo(stored).absolutePath());
        // Export_to_db must be synced before the file is placed.
        EXPECT_GE(indexOf(calls, "fsync " + canonical(home.file(QStringLiteral("Export_to_db")))), 0);
        EXPECT_LT(indexOf(calls, "fsync " + canonical(home.file(QStringLiteral("Export_to_db")))), placed)
            << "Export_to_db was not synced before";
        // The search starts after placed, so an fsync of the folder before the placement does not
        // count.
        EXPECT_GT(indexOf(calls, "fsync " + folder, placed + 1), placed) << "the folder was not synced after";
        // Only when the file was moved off the temporary folder on the same volume must that
        // folder be synced after the move.
        if (!c.otherVolume) {
            EXPECT_GT(indexOf(calls, "fsync " + tempCanonical, placed + 1), placed)
                << "the temporary folder was not synced after";
        }
        // The temporary file no longer exists under its own name.
        EXPECT_FALSE(QFileInfo::exists(params.path));
    }
}

} // namespace
