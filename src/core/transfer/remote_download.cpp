#include "transfer/remote_download.h"

#include "datafile/data_file_info.h"
#include "datafile/file_io.h"
#include "device/transfer_files.h"
#include "export/export_objects.h"
#include "foundation/helpers.h"
#include "foundation/home.h"
#include "foundation/log.h"
#include "foundation/safe_serial.h"
#include "foundation/text_format.h"
#include "transfer/download_job.h"
#include "transfer/owner_transfer.h"
#include "transfer/temp_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velomark::remote {

namespace {

const QString kPanel = QStringLiteral("Remote_exp_panel");

const QString kArchPanel = QStringLiteral("Remote_arch_exp_panel");
const QString kJourPanel = QStringLiteral("Remote_jour_exp_panel");

QStringList csvFiles(const TDB_export& obj, bool journal, TExpType type, const QString& dataFile)
{
    const QString root = velomark::homePath(QStringLiteral("Export_to_csv"));
    QStringList files;
    if (journal) {
        Q_UNUSED(dataFile); // the name is the download's (the next free one), not the file's
        files << obj.writtenFiles();
    } else {
        const auto& arch = static_cast<const TDB_Archive_exp&>(obj);
        auto channelFiles = [&](const Tparams_for_arch_data_export& q) {
            const QString serial = q.serial.isEmpty() ? QStringLiteral("123456") : q.serial;
            for (int i = 0; i < q.exp_ch.channels_count && i < 48; ++i)
                files << root + QLatin1Char('/') + serial + QLatin1Char('/')
                        + channel_csv_name(serial, q.exp_ch.ch_id[static_cast<std::size_t>(i)], q.time_from, q.time_to);
        };
        const Tparams_for_arch_data_export& p = arch.exp_params();
        if (type == ET_CSV_GROUP) {
            for (int g = 1; g <= arch.task_groups().group_count; ++g)
                files << root + QLatin1Char('/') + p.serial + QLatin1Char('/')
                        + group_csv_name(p.serial, g, p.time_from, p.time_to);
            channelFiles(arch.exp_params_one());
        } else {
            channelFiles(p);
        }
    }
    QStringList existing;
    for (const QString& f : files)
        if (QFileInfo::exists(f) && !existing.contains(f))
            existing << f;
    return existing;
}

// Why a downloaded file said to be recorder `expected`'s is another's (it names serial
// number `found`); empty when it is that recorder's, or when the recorder's number is
// not fit to tell (every such recorder files under the fallback name).
QString otherRecorderText(const QString& found, const QString& expected)
{
    const QString safe = safe_serial(expected);
    if (safe == QLatin1String(kFallbackSerial) || safe_serial(found.trimmed()) == safe)
        return {};
    return QStringLiteral("it carries serial number %1, not %2").arg(found.trimmed(), safe);
}

// Why the inflated download at `path` is not recorder `serial`'s archive; empty when it
// opens as one.
QString unfitArchive(const QString& path, const QString& serial)
{
    velomark::db::DataFileInfo info;
    if (!velomark::db::inspectDataFile(path, T_ARCHIVE_DB, info))
        return info.reason;
    return otherRecorderText(info.serial, serial);
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Opens the plain file at `path` for reading, never through a link; -1 when it is
// missing, a link or not a plain file.
int openPlainFile(const QString& path)
{
    const int fd = velomark::db::fileio::openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat st { };
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Puts the bytes of the file at `path` on the disk; false when it cannot be opened as
// a plain file or the disk refuses.
bool syncFile(const QString& path)
{
    const velomark::db::fileio::Fd fd(openPlainFile(path));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

// Copies `source` to a new file beside `target`, created exclusively and never through
// a link, its bytes on the disk; the copy's name, or empty when it cannot be made.
QString copyBeside(const QString& source, const QString& target)
{
    const velomark::db::fileio::Fd in(openPlainFile(source));
    if (!in.valid())
        return {};
    for (int k = 1; k < 1000; ++k) {
        const QString name = target + QStringLiteral(".%1_%2.part").arg(::getpid()).arg(k);
        velomark::db::fileio::Fd out(
            velomark::db::fileio::openFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
        if (!out.valid()) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        std::vector<std::uint8_t> piece(65536);
        std::int64_t at = 0;
        std::int64_t got = 0;
        bool written = true;
        while (written
            && (got = velomark::db::fileio::readAt(in.get(), piece.data(), std::int64_t(piece.size()), at)) > 0) {
            written = velomark::db::fileio::writeAt(out.get(), piece.data(), got, at) == got;
            at += got;
        }
        if (written && ::fsync(out.get()) == 0)
            return name;
        out.reset();
        ::unlink(native(name).constData());
        return {};
    }
    return {};
}

// Converts the inflated file with an export object, as the dialogs do.
bool convert(const Tparams_for_arch_data_export& params, const QString& serial, const DownloadRequest& request,
    DownloadResult& result, const std::function<void(int, const QString&)>& progress)
{
    std::unique_ptr<TDB_export> obj;
    if (request.journal)
        obj = std::make_unique<TDB_Journal_exp>(params.path);
    else
        obj = std::make_unique<TDB_Archive_exp>(params.path);
    const TExpType type = request.journal ? ET_CSV_JOURNAL : request.csvType;
    if (!prepareConversion(*obj, params, serial, request.journal, type, request.format, request.encoding, result.error))
        return false;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    obj->setOnThreadDone([&](TDB_export*) {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    });
    obj->Start_exp_thread();
    int shown = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
                break;
        }
        const int p = obj->Exp_progress();
        if (p != shown && progress) {
            shown = p;
            progress(conversionProgress(request.journal, p), velomark::svc::converting_caption());
        }
    }
    obj->WaitExport();
    obj->setOnThreadDone({});
    result.written = csvFiles(*obj, request.journal, type, params.path);
    result.error = conversionFailure(*obj);
    return result.error.isEmpty();
}

} // namespace

bool prepareConversion(TDB_export& obj, const Tparams_for_arch_data_export& params, const QString& serial, bool journal,
    TExpType type, TCsvDateFormat format, velomark::CsvEncoding encoding, QString& why)
{
    const QString routine = QStringLiteral("OpenDBAndConvert");
    const QString unit = journal ? kJourPanel : kArchPanel;
    if (obj.errCode() != 0) {
        LogError(unit, routine,
            (journal ? QStringLiteral("Failed to create FDB_Jour: ") : QStringLiteral("Failed to create FDB_Arch: "))
                + QString::number(obj.errCode()));
        why = QStringLiteral("the downloaded file cannot be used (error ") + QString::number(obj.errCode()) + ')';
        return false;
    }
    const QString fileSerial = obj.serial_num(); // as the file names it
    obj.setSerialNum(serial);
    if (journal)
        LogInfo(unit, routine, QStringLiteral("Set serial number for journal: ") + serial);
    if (!obj.Open_db()) {
        LogError(unit, routine, QStringLiteral("Failed to open temp db: ") + params.path);
        why = QStringLiteral("the downloaded file cannot be opened (error ") + QString::number(obj.errCode()) + ')';
        return false;
    }
    LogInfo(unit, routine, QStringLiteral("Open db: ") + params.path);
    // the CSV files are named after the recorder asked: another recorder's file would
    // take the place of its files
    const QString other = otherRecorderText(fileSerial, serial);
    if (!other.isEmpty()) {
        LogError(unit, routine,
            QStringLiteral("Downloaded file of another recorder: ") + params.path + QStringLiteral(": ") + other);
        why = QStringLiteral("the downloaded file cannot be converted: ") + other;
        return false;
    }
    obj.setgExportType(type);
    obj.setgCsvTimeFormat(format);
    if (journal) // named after the recorder and the interval, never over an earlier download's
        obj.setCsvFileName(journal_download_csv_name(serial, params.time_from, params.time_to));
    obj.setCsvEncoding(encoding);
    if (!journal) {
        TUser_Time_Interval user {};
        user.time_interval = TTime_Interval { params.time_from, params.time_to };
        obj.Set_User_Interval(user);
        static_cast<TDB_Archive_exp&>(obj).User_Channels() = params.exp_ch;
        LogInfo(unit, routine, QStringLiteral("time_from: ") + QString::number(params.time_from));
        LogInfo(unit, routine, QStringLiteral("time_to: ") + QString::number(params.time_to));
        LogInfo(unit, routine, QStringLiteral("change_from: FALSE"));
        LogInfo(unit, routine, QStringLiteral("change_to: FALSE"));
    }
    return true;
}

int conversionProgress(bool journal, int percent)
{
    return journal ? 50 + percent / 2 : 80 + percent / 5;
}

QString conversionFailure(const TDB_export& obj)
{
    if (obj.exportFailed() || obj.gExportType() == ET_OFF)
        return QStringLiteral("the conversion to CSV failed (see the log for details)");
    return {};
}

QString noTempFileText()
{
    return QStringLiteral("no temporary file can be made in temp_files_folder");
}

velomark::transfer::TempClaim claimTempFile(const QString& serial)
{
    velomark::transfer::TempClaim claim;
    const QString folder = velomark::homePath(QStringLiteral("temp_files_folder"));
    if (!ForceFolder(folder)) {
        LogInfo(kPanel, QStringLiteral("DoExecuteExp"), QStringLiteral("FAILED to create temp folder: ") + folder);
        return claim;
    }
    claim.claim(folder + QLatin1Char('/'), safe_serial(serial));
    return claim;
}

void updateTmpFile(Tparams_for_arch_data_export& params)
{
    const QString routine = QStringLiteral("UpdateTmpFile");
    QFile::remove(params.path);
    LogInfo(kPanel, routine, QStringLiteral("Delete compress temp file"));
    params.path += QStringLiteral(".tdb");
    LogInfo(kPanel, routine, QStringLiteral("Update path to temp db: ") + params.path);
}

QString storeArchive(const Tparams_for_arch_data_export& params, const QString& serial, QString* error)
{
    const QString routine = QStringLiteral("StoreArchDBFile");
    const QString safe = safe_serial(serial);
    QString folder = velomark::homePath(QStringLiteral("Export_to_db"));
    auto fail = [&](const QString& log, const QString& why) {
        LogError(kArchPanel, routine, log);
        if (error)
            *error = why;
        return QString();
    };
    if (!ForceFolder(folder))
        return fail(QStringLiteral("Failed to create or find dir: [") + folder + QStringLiteral("/]"),
            folder + QStringLiteral(": cannot be made"));
    folder += QLatin1Char('/') + safe;
    if (!ForceFolder(folder))
        return fail(QStringLiteral("Failed to create or find dir for dev: [") + folder + QStringLiteral("/]"),
            folder + QStringLiteral(": cannot be made"));
    // a file that is not this recorder's archive never takes the place of a copy
    // stored before
    const QString unfit = unfitArchive(params.path, serial);
    if (!unfit.isEmpty())
        return fail(QStringLiteral("Downloaded file is not stored: [") + params.path + QStringLiteral("]: ") + unfit,
            QStringLiteral("the downloaded file cannot be stored: ") + unfit);
    QString target = folder + QLatin1Char('/') + archive_copy_name(safe, params.time_from, params.time_to);
    // the file's bytes, and the recorder's folder in Export_to_db/, are on the disk
    // before the file takes its name: a power cut never leaves a short copy there
    if (!syncFile(params.path))
        return fail(QStringLiteral("Failed to move file: [") + target + QLatin1Char(']'),
            target + QStringLiteral(": cannot be written"));
    velomark::db::fileio::syncFolderOf(folder);
    // and once it has, the new name and the old one gone are on the disk too
    auto settled = [&params](const QString& stored) {
        velomark::db::fileio::syncFolderOf(stored);
        velomark::db::fileio::syncFolderOf(params.path);
        return stored;
    };
    bool moved = false;
    if (safe == QLatin1String(kFallbackSerial)) {
        // Recorders without a usable serial number all file under one name, so a copy
        // there may be another recorder's: it is never replaced. The archive takes the
        // first free name of copy_…rad, copy_…_2.rad, copy_…_3.rad …, claimed by a link
        // that fails on an existing name.
        // (Where no link can be made, on another volume or a file system without links,
        // the first name free now is taken.)
        const QString base = target.chopped(4);
        bool otherVolume = false;
        for (int k = 1; k < 10000 && !moved && !otherVolume; ++k) {
            const QString candidate = k == 1 ? target : base + QStringLiteral("_%1.rad").arg(k);
            if (::link(QFile::encodeName(params.path).constData(), QFile::encodeName(candidate).constData()) == 0) {
                velomark::db::fileio::syncFolderOf(candidate);
                ::unlink(QFile::encodeName(params.path).constData());
                target = candidate;
                moved = true;
            } else if (errno == EXDEV || errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
                otherVolume = true;
                for (int j = k; j < 10000 && QFileInfo::exists(target); ++j)
                    target = j == 1 ? target : base + QStringLiteral("_%1.rad").arg(j);
            } else if (errno != EEXIST) {
                return fail(QStringLiteral("Failed to move file: [") + candidate + QLatin1Char(']'),
                    candidate + QStringLiteral(": cannot be written"));
            }
        }
        if (moved)
            return settled(target);
        if (!otherVolume)
            return fail(QStringLiteral("Failed to move file: [") + target + QLatin1Char(']'),
                target + QStringLiteral(": cannot be written"));
    }
    // A second download of the same interval replaces the first in one step: the
    // previous copy stays until the new one is in place.
    moved = ::rename(QFile::encodeName(params.path).constData(), QFile::encodeName(target).constData()) == 0;
    if (!moved && errno == EXDEV) {
        // another volume: a copy beside the target first, then the same one step
        const QString copy = copyBeside(params.path, target);
        moved = !copy.isEmpty() && ::rename(native(copy).constData(), native(target).constData()) == 0;
        if (moved)
            ::unlink(native(params.path).constData());
        else if (!copy.isEmpty())
            ::unlink(native(copy).constData());
    }
    if (!moved)
        return fail(QStringLiteral("Failed to move file: [") + target + QLatin1Char(']'),
            target + QStringLiteral(": cannot be written"));
    return settled(target);
}

void deleteTempFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (QFile::remove(path))
        LogInfo(kPanel, QStringLiteral("Delete_temp_files"), QStringLiteral("Temp files were deleted: ") + path);
    else
        LogError(kPanel, QStringLiteral("Delete_temp_files"), QStringLiteral("failed to delete temp files: ") + path);
}

DownloadResult runOwnerDownload(device::TSourceOwner& owner, std::int16_t deviceID, const DownloadRequest& request,
    const std::function<void(int progress, const QString& caption)>& progress,
    const std::function<bool()>& cancelRequested)
{
    DownloadResult result;
    QString serial;
    for (const TDeviceID& d : owner.AllDevice()) {
        if (d.deviceID == deviceID)
            serial = d.Serial.text();
    }
    WaitedRequest w;
    w.journal = request.journal;
    w.range = request.range;
    w.from = request.from;
    w.to = request.to;
    w.channels = request.channels;
    w.store = !request.journal && !request.csv;
    w.waitSeconds = request.waitSeconds;
    w.inflateBound = request.inflateBound;
    const WaitedResult got = runDownloadJob(
        owner, deviceID, w, progress, cancelRequested, [&](const Tparams_for_arch_data_export& inflated) {
            Tparams_for_arch_data_export params = inflated;
            params.date_format = request.format;
            params.encoding = request.encoding;
            DownloadResult converted;
            const bool ok = convert(params, safe_serial(serial), request, converted, progress);
            result.written = converted.written;
            return ok ? QString() : converted.error;
        });
    if (!got.stored.isEmpty())
        result.written << got.stored;
    result.ok = got.ok;
    result.cancelled = got.cancelled;
    result.error = got.error;
    return result;
}

} // namespace velomark::remote
