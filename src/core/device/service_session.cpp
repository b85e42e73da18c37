/*
 * Turns the recorder's reply frames into session state and events for both the TCP source and the
 * serial line, whose rules differ in logging, package numbering and resending. parse_work_buf
 * walks one reply stream, dispatch routes each payload by its reply code, and the handlers store
 * values, settings, the serial number, ranges and intervals, or drive a file transfer. Steps that
 * must wait go through arm, which keeps one timed step pending; requestTimerFired turns it into a
 * request code for queueRequest. A transfer runs from an accepted build reply, through package
 * replies written to the temp file that TmpFileOpen opens, to a complete reply that closes the
 * file and reports it, or to a cancel that deletes it.
 */
#include "device/service_session.h"

#include "foundation/log.h"
#include "foundation/text_format.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace velomark::svc;

namespace {

// Wraps a routine name as the QString the log calls take; the names are Latin-1 literals.
QString R(const char* routine)
{
    return QString::fromLatin1(routine);
}

} // namespace

namespace {
// The serial line's journal step (the TCP source uses kJournalProgressStep).
constexpr std::int32_t kSerialJournalProgressStep = 300;
} // namespace

// No method here changes FLine, so the line chosen here picks the serial or TCP rules in every
// handler below for the session's whole life.
TServiceSession::TServiceSession(QString unit, ServiceLine line)
    : FUnit(std::move(unit))
    , FLine(line)
    , FTmp(FUnit, line == ServiceLine::Tcp) // the serial line does not log opening it
{
    if (serialLine())
        FPkNum = 0; // the serial line starts from package 0, the TCP source from -1
}

// Seeds the session with known settings and device info; FSerial is taken from inf.Serial's text,
// as takeSerial also keeps the two together.
void TServiceSession::presetDevice(const TChannelSettingsArray& settings, const TDeviceInf& inf)
{
    FChanSett = settings;
    FDeviceInf = inf;
    FSerial = inf.Serial.text();
}

// Reports a failed exchange to the listener, if one is set: archive true gives
// err_ARCHIVER_CONNECTION, false gives err_JOURNALER_CONNECTION.
void TServiceSession::raiseError(bool archive)
{
    if (events.onReciveError)
        events.onReciveError(deviceID(), archive ? err_ARCHIVER_CONNECTION : err_JOURNALER_CONNECTION);
}

// Maps a step to the preparation request that starts it: cmd_ARCHIVE_TIME gives 206 (the ranges
// preparation), cmd_JOURNAL_TIME gives 140, and any other step gives 0.
std::uint8_t TServiceSession::rangeRequest(TRequest_cmd cmd)
{
    return cmd == cmd_ARCHIVE_TIME ? REQ_ARCH_RANGES_PREPARE : cmd == cmd_JOURNAL_TIME ? REQ_JOUR_TIME_PREPARE : 0;
}

// Build request for a data start: 220 for the archive, 150 for the journal, 0 for any other step.
std::uint8_t TServiceSession::dataRequest(TRequest_cmd cmd)
{
    return cmd == cmd_ARCHIVE_DATA_START ? REQ_ARCH_BUILD : cmd == cmd_JOURNAL_DATA_START ? REQ_JOUR_BUILD : 0;
}

// Cancel request: 240 for the archive, 170 for the journal, 0 for any other step.
std::uint8_t TServiceSession::cancelRequest(TRequest_cmd cmd)
{
    return cmd == cmd_ARCHIVE_CANCEL ? REQ_ARCH_CANCEL : cmd == cmd_JOURNAL_CANCEL ? REQ_JOUR_CANCEL : 0;
}

// Starts the request timer for step cmd after ms milliseconds. While a step is pending,
// FRequestTimerCmd keeps the first step and later calls have no effect; nothing is armed when no
// startRequestTimer callback is set.
void TServiceSession::arm(int ms, TRequest_cmd cmd)
{
    // one pending at a time: a step asked for meanwhile waits for it
    if (FRequestTimerOn || !startRequestTimer)
        return;
    FRequestTimerOn = true;
    FRequestTimerCmd = cmd;
    startRequestTimer(ms, cmd);
}

void TServiceSession::requestTimerFired()
{
    // Cleared before queueing, so the reply to the queued request can arm the next step.
    FRequestTimerOn = false;
    if (serialLine())
        LogInfo(FUnit, R("DoRequest_by_timer"), QStringLiteral("TIMER CALL"));
    std::uint8_t code = 0;
    // Only the steps that follow a wait map to a request: ARCHIVE_TIME to 212, ARCHIVE_RANGE to
    // 208, JOURNAL_TIME to 142, and the data steps to the package requests 204 and 134. A start or
    // cancel step queues nothing.
    switch (FRequestTimerCmd) {
    case cmd_ARCHIVE_TIME:
        code = REQ_ARCH_TIME;
        break;
    case cmd_ARCHIVE_RANGE:
        if (serialLine())
            LogInfo(FUnit, R("DoRequest_by_timer"), QStringLiteral("prepare command of ranges for queue"));
        code = REQ_ARCH_RANGES;
        break;
    case cmd_JOURNAL_TIME:
        code = REQ_JOUR_TIME;
        break;
    case cmd_ARCHIVE_DATA:
        code = REQ_ARCH_PACKAGES;
        break;
    case cmd_JOURNAL_DATA:
        code = REQ_JOUR_PACKAGES;
        break;
    default:
        return;
    }
    if (queueRequest)
        queueRequest(code);
}

void TServiceSession::caption(const QString& text)
{
    FProgressCaption = text;
    if (events.onRecivePrCaption)
        events.onRecivePrCaption(deviceID(), text);
}

// Handles one whole reply stream and returns the code of its last frame, or -1 when no frame was
// found. FPackageRefused is reset for each stream, so dispatch's complete check only sees packages
// refused in this same stream.
int TServiceSession::parse_work_buf(const QByteArray& stream)
{
    FBuff_pos = 15; // the data of a first package frame at the start of the stream
    FPackageRefused = false;
    int last = -1;
    const bool complete = scan_frames(stream, [&](const FrameRef& f) {
        // Points at a package's data: the frame offset, plus 7 for the prefix and length, plus 8
        // for the code, 3 reserved bytes and the number. A frame at offset 533 gives 548.
        FBuff_pos = f.offset + kPayloadOffset + 8;
        dispatch(f.payload, f.length);
        last = f.code;
        return true;
    });
    // False means a prefix search reached the stream's end; frames already dispatched stand.
    if (!complete)
        LogWarning(FUnit, R("parse_work_buf"), QStringLiteral("Empty prefix in buffer"));
    // the next batch, unless the transfer ended (completed, cancelled, past its bound)
    if (last == REP_ARCH_PACKAGE && FLoadSessionOn && queueRequest)
        queueRequest(REQ_ARCH_PACKAGES);
    else if (last == REP_JOUR_PACKAGE && FLoadSessionOn && queueRequest)
        queueRequest(REQ_JOUR_PACKAGES);
    return last;
}

// Routes a payload by its byte 0; a null pointer or an empty payload is ignored.
void TServiceSession::dispatch(const std::uint8_t* p, int n)
{
    if (!p || n < 1)
        return;
    const std::uint8_t code = p[0];
    switch (code) {
    case REP_VALUES:
        takeValues(p, n);
        break;
    case REP_SETTINGS:
        takeSettingsChunk(p, n);
        break;
    case REP_SERIAL:
        takeSerial(p, n);
        break;
    case REP_ARCH_RANGES_PREPARED:
    case REP_ARCH_TIME_PREPARED:
    case REP_JOUR_TIME_PREPARED:
        prepared(code, p, n);
        break;
    case REP_ARCH_RANGES:
        ranges(p, n);
        break;
    case REP_ARCH_TIME:
    case REP_JOUR_TIME:
        interval(code, p, n);
        break;
    case REP_ARCH_BUILD:
    case REP_JOUR_BUILD:
        buildResult(code, p, n);
        break;
    case REP_ARCH_PACKAGE:
    case REP_JOUR_PACKAGE:
        // Packages that arrive outside a load session, for example after a cancel or the bound
        // stop, are dropped unwritten.
        if (FLoadSessionOn)
            package(p, n);
        break;
    case REP_ARCH_NOT_READY:
    case REP_JOUR_NOT_READY:
        notReady(code);
        break;
    case REP_ARCH_COMPLETE:
    case REP_JOUR_COMPLETE:
        // A complete reply while a package is still outstanding is not taken as the end. On the
        // serial line FReSendQuery marks a refused package until one is written; on TCP
        // FPackageRefused marks one refused in this stream.
        if (FLoadSessionOn && (serialLine() ? FReSendQuery : FPackageRefused))
            completeTooSoon(code);
        else if (FLoadSessionOn)
            complete(code);
        break;
    case REP_ARCH_CANCELLED:
    case REP_JOUR_CANCELLED:
        cancelled(code);
        break;
    default:
        break; // not a reply of this protocol
    }
}

// A values payload shorter than 426 bytes leaves the last values in place and is not counted, so
// FValuesReplies counts decoded replies only.
void TServiceSession::takeValues(const std::uint8_t* p, int n)
{
    ValuesReply v;
    if (!decode_values(p, n, v))
        return;
    FValues.gChanValue = v.values;
    FValues.gRelay = v.relays;
    FValues.gDigitalIn = v.inputs;
    ++FValuesReplies;
}

void TServiceSession::takeSettingsChunk(const std::uint8_t* p, int n)
{
    if (serialLine()) {
        // the serial line takes the chunks in the order they come
        if (n > 8)
            FConfig.recive_config_data(p + 8, static_cast<std::size_t>(n - 8));
        if (payload_number(p, n) == 1) {
            FConfig.apply_config_buff(FChanSett);
            ++FSettingsApplied;
            LogInfo(FUnit, R("ReciveSetings"), QStringLiteral("Device settings were applied"));
        }
        return;
    }
    if (n < 8)
        return;
    // On TCP the chunks count down and chunk 1 comes last. With Fpk_num 3, chunk 2 continues the
    // collection; any other number restarts it from that chunk. After an apply Fpk_num is 0, so
    // the first chunk of the next block always restarts at offset 0.
    const std::int32_t c = payload_number(p, n);
    if (c != Fpk_num - 1)
        FConfig.cancel_config_data(); // out of order: the collection starts again at offset 0
    Fpk_num = static_cast<std::int16_t>(c);
    FConfig.recive_config_data(p + 8, static_cast<std::size_t>(n - 8)); // never past the buffer's end
    if (c == 1) {
        FConfig.apply_config_buff(FChanSett);
        Fpk_num = 0;
        ++FSettingsApplied;
        LogInfo(FUnit, R("apply_config_buff"), QStringLiteral("Device settings were applied"));
    }
}

void TServiceSession::takeSerial(const std::uint8_t* p, int n)
{
    if (serialLine()) {
        // up to 25 bytes from byte 1, kept to the first 8 characters (7 for the serial)
        const int k = std::min(25, n - 1);
        FDeviceInf.Serial = k > 0 ? bytes_to_text(p + 1, k) : QString();
        FSerial = FDeviceInf.Serial.text().left(7);
    } else {
        FSerial = decode_serial(p, n);
        FDeviceInf.Serial = FSerial;
    }
    // Called on either line, after the serial is stored.
    if (onReadDeviceInfo)
        onReadDeviceInfo();
}

// Answers a preparation reply. When it is accepted, the matching fetch is armed for one second
// later and FTimeRequestOn opens the asking that ranges and interval close. When it is refused,
// the listener gets the journal error for 141 and the archive error for 207 and 211.
void TServiceSession::prepared(std::uint8_t code, const std::uint8_t* p, int n)
{
    const char* routine = code == REP_ARCH_RANGES_PREPARED ? "get_range_request_result"
        : code == REP_ARCH_TIME_PREPARED                   ? "get_time_request_result"
                                                           : "get_time_jour_request_result";
    const char* what = code == REP_ARCH_RANGES_PREPARED ? "archive ranges"
        : code == REP_ARCH_TIME_PREPARED                ? "archive time"
                                                        : "journal time";
    if (payload_accepted(p, n)) {
        LogInfo(FUnit, R(routine), QStringLiteral("Recive request result of ") + QLatin1String(what));
        arm(1000,
            code == REP_ARCH_RANGES_PREPARED     ? cmd_ARCHIVE_RANGE
                : code == REP_ARCH_TIME_PREPARED ? cmd_ARCHIVE_TIME
                                                 : cmd_JOURNAL_TIME);
        FTimeRequestOn = true;
    } else {
        LogError(FUnit, R(routine), QStringLiteral("Failed to recive request result of ") + QLatin1String(what));
        if (events.onReciveError)
            events.onReciveError(
                deviceID(), code == REP_JOUR_TIME_PREPARED ? err_JOURNALER_CONNECTION : err_ARCHIVER_CONNECTION);
    }
}

void TServiceSession::ranges(const std::uint8_t* p, int n)
{
    // Freq_result keeps the latest list even when it is empty or no request is open.
    Freq_result = decode_ranges(p, n);
    LogInfo(FUnit, R("get_arch_ranges"),
        QStringLiteral("Recive Archive ranges count = ") + QString::number(Freq_result.range_count));
    if (Freq_result.range_count == 0) {
        // asked again while the export is open; a cancel ends the asking
        if (FTimeRequestOn)
            arm(1000, cmd_ARCHIVE_RANGE);
    } else if (FTimeRequestOn) {
        FTimeRequestOn = false;
        LogInfo(FUnit, R("get_arch_ranges"), QStringLiteral("Recive request value of archive ranges"));
        if (events.onReciveRanges)
            events.onReciveRanges(deviceID(), Freq_result);
    }
}

// A time_from of -1 means the recorder has no interval yet, so the fetch is armed again while
// FTimeRequestOn holds. A real interval closes the asking and is reported once; replies that come
// with no asking open are ignored.
void TServiceSession::interval(std::uint8_t code, const std::uint8_t* p, int n)
{
    const TTime_Interval range = decode_interval(p, n);
    if (range.time_from == -1) {
        if (FTimeRequestOn)
            arm(1000, code == REP_ARCH_TIME ? cmd_ARCHIVE_TIME : cmd_JOURNAL_TIME);
    } else if (FTimeRequestOn) {
        FTimeRequestOn = false;
        LogInfo(FUnit, R("get_arch_time_range"),
            code == REP_ARCH_TIME ? QStringLiteral("Recive request value of archive time")
                                  : QStringLiteral("Recive request value of journal time"));
        if (events.onReciveRange)
            events.onReciveRange(deviceID(), range);
    }
}

// An accepted build opens the load session and arms the first package request; a refused one
// closes the temp file and reports the error. FJournalTransfer keeps the direction for the bound
// check in package.
void TServiceSession::buildResult(std::uint8_t code, const std::uint8_t* p, int n)
{
    const bool archive = code == REP_ARCH_BUILD;
    const QString routine = archive ? R("get_arch_data_result") : R("get_jour_data_result");
    const QString what = archive ? QStringLiteral("archive") : QStringLiteral("journal");
    if (payload_accepted(p, n)) {
        FLoadSessionOn = true;
        FJournalTransfer = !archive;
        LogInfo(
            FUnit, routine, QStringLiteral("Recive request result of building temp ") + what + QStringLiteral(" file"));
        FProgressValue = 0;
        // Without export parameters the archive step is 1, so progress then equals the package
        // number.
        FProgress_step = archive ? (FExpParams ? archive_progress_step(*FExpParams) : 1)
            : serialLine()       ? kSerialJournalProgressStep
                                 : kJournalProgressStep;
        if (!serialLine())
            LogInfo(FUnit, routine, QStringLiteral("Set progress step: ") + QString::number(FProgress_step));
        caption(building_caption());
        // Zero, so that package 1 passes TmpWriteData's number check.
        FPkNum = 0;
        FReSendQuery = false;
        arm(1000, archive ? cmd_ARCHIVE_DATA : cmd_JOURNAL_DATA);
    } else {
        FPkNum = 0;
        TmpFileClose();
        LogError(FUnit, routine,
            QStringLiteral("Failed to recive request result of building temp ") + what + QStringLiteral(" file"));
        raiseError(archive);
    }
}

// Appends a package's data bytes (n - 8, which is 512 for a full package) to the temp file, but
// only when its number is FPkNum + 1: with FPkNum 4, only package 5 is written. On the serial line
// a payload shorter than 8 bytes is refused without a log, and a wrong number sets FReSendQuery,
// logging the resend once until a package is written again.
bool TServiceSession::TmpWriteData(const std::uint8_t* p, int n)
{
    if (!FTmp.isOpen() || (serialLine() && n < 8)) {
        if (!serialLine())
            LogError(FUnit, R("TmpWriteData"), QStringLiteral("Temp file closed"));
        return false;
    }
    const std::int32_t number = payload_number(p, n);
    if (n < 8 || number != FPkNum.load() + 1) {
        if (!serialLine()) {
            LogError(FUnit, R("TmpWriteData"),
                QStringLiteral("error, FPkNum = ") + QString::number(FPkNum.load()) + QStringLiteral(", lnum = ")
                    + QString::number(number));
            return false;
        }
        LogError(FUnit, R("TmpWriteData"),
            QStringLiteral("Wrong pkg num: FPkNum = %1lnum = %2").arg(FPkNum.load()).arg(number));
        if (!FReSendQuery) {
            LogError(FUnit, R("TmpWriteData"), QStringLiteral("Resend query for pkg = %1").arg(FPkNum.load()));
            FReSendQuery = true;
        }
        return false;
    }
    // A short package is still written on TCP; only this warning marks it.
    if (n != kPackagePayload && !serialLine())
        LogWarning(FUnit, R("TmpWriteData"),
            QStringLiteral("pkg_size <> 520, pkg_size = ") + QString::number(n) + QStringLiteral(", FPkNum = ")
                + QString::number(FPkNum.load()));
    if (!FTmp.write(reinterpret_cast<const char*>(p + 8), n - 8)) {
        if (!serialLine())
            LogError(FUnit, R("TmpWriteData"), QStringLiteral("Failed to write temp file: ") + FTmp.name());
        return false;
    }
    FReceivedBytes += n - 8;
    FReSendQuery = false;
    return true;
}

void TServiceSession::package(const std::uint8_t* p, int n)
{
    const bool written = TmpWriteData(p, n);
    if (written)
        FPkNum = payload_number(p, n);
    else
        FPackageRefused = true;
    // Progress counts steps of packages: with step 800, package 1600 gives 2. The event fires only
    // when that count changes.
    const int progress = FPkNum.load() / std::max(1, FProgress_step);
    if (progress != FProgressValue) {
        FProgressValue = progress;
        if (events.onReciveProgress)
            events.onReciveProgress(deviceID(), progress);
    }
    // The caption switches to the transfer caption at the first package and is sent once, not for
    // every package.
    if (FProgressCaption != transfer_caption())
        caption(transfer_caption());
    if (written && FReceivedBytes > FTransferBound) {
        // A recorder that keeps numbering packages would fill the disk: the file may
        // grow no further than the download's bound.
        const bool archive = !FJournalTransfer;
        FLoadSessionOn = false;
        LogError(FUnit, R("TmpWriteData"),
            QStringLiteral("Temp file grows beyond ") + QString::number(FTransferBound)
                + QStringLiteral(" bytes, the transfer is stopped: ") + FTmp.name());
        TmpFileClose();
        raiseError(archive);
        return;
    }
    // onPackage learns whether this package was written, after progress and caption are handled.
    if (onPackage)
        onPackage(written);
}

// While no progress has been shown, each not-ready reply moves the caption's dots one step. TCP
// sends the caption every time, the serial line only when it changed. Either way the same package
// request is armed again for one second later.
void TServiceSession::notReady(std::uint8_t code)
{
    if (FProgressValue == 0) {
        const QString next = next_caption_dots(FProgressCaption);
        const bool changed = next != FProgressCaption;
        FProgressCaption = next;
        if (events.onRecivePrCaption && (changed || !serialLine()))
            events.onRecivePrCaption(deviceID(), FProgressCaption);
    }
    if (code == REP_ARCH_NOT_READY && !serialLine())
        LogInfo(FUnit, R("get_arch_wait_cmd"), QStringLiteral("Wait for packed ") + QString::number(FPkNum.load()));
    arm(1000, code == REP_ARCH_NOT_READY ? cmd_ARCHIVE_DATA : cmd_JOURNAL_DATA);
}

void TServiceSession::complete(std::uint8_t code)
{
    const bool archive = code == REP_ARCH_COMPLETE;
    const QString routine = archive ? R("get_arch_complit_cmd") : R("get_jour_complit_cmd");
    // Ends the load session before the file is closed, so package replies still in the stream are
    // dropped by dispatch.
    FLoadSessionOn = false;
    LogInfo(FUnit, routine,
        archive ? QStringLiteral("Download temp archive file DONE")
                : QStringLiteral("Download temp journal file DONE"));
    if (!TmpFileClose())
        LogError(FUnit, routine, QStringLiteral("Failed to close temp file"));
    // Progress jumps to 70 for the archive and 40 for the journal.
    if (events.onReciveProgress)
        events.onReciveProgress(deviceID(), archive ? 70 : 40);
    // The compressed file is whole and closed; inflating it is heavy work that belongs
    // to whoever waits for the file, not to the thread that talks to the recorder.
    if (events.onReciveFile)
        events.onReciveFile(deviceID());
}

// The recorder ends its batch with "complete", but a package of that batch was not
// written: the file is not whole yet. The next package request carries the last package
// written, so the recorder sends the rest again and says "complete" once more.
void TServiceSession::completeTooSoon(std::uint8_t code)
{
    const bool archive = code == REP_ARCH_COMPLETE;
    LogError(FUnit, archive ? R("get_arch_complit_cmd") : R("get_jour_complit_cmd"),
        QStringLiteral("Complete before pkg = ") + QString::number(FPkNum.load() + 1)
            + QStringLiteral(" was written, request it again"));
    // on the serial line the repeated request is queued already, with the refused package
    if (!serialLine() && queueRequest)
        queueRequest(archive ? REQ_ARCH_PACKAGES : REQ_JOUR_PACKAGES);
}

// Ends the load session whether or not a transfer was running; the temp file is deleted only under
// the check below.
void TServiceSession::cancelled(std::uint8_t code)
{
    const QString routine
        = code == REP_ARCH_CANCELLED ? R("get_arch_cancel_exp_result") : R("get_jour_cancel_exp_result");
    const QString name = FTmp.name();
    if (code == REP_ARCH_CANCELLED) {
        LogInfo(FUnit, routine, QStringLiteral("Recive arch cancel exp result"));
        if (serialLine())
            LogInfo(FUnit, routine, QStringLiteral("FTmpName = ") + name);
    }
    FLoadSessionOn = false;
    // Only the file of the transfer this session still has open: a confirmation that
    // comes after its transfer ended must not delete a later download's file that
    // happens to carry the same name.
    if (FTmp.isOpen() && !name.isEmpty() && QFileInfo::exists(name)) {
        FTmp.close();
        LogInfo(FUnit, routine, QStringLiteral("close tmp file: ") + name);
        if (QFile::remove(name))
            LogInfo(FUnit, routine, QStringLiteral("Delete temp file: ") + name);
        else
            LogWarning(FUnit, routine, QStringLiteral("Failed to delete temp file: ") + name);
    }
}

// Opens the temp file at the export path, or with an empty name when there are no export
// parameters. It resets the byte count that package checks against the bound; the bound comes from
// effectiveInflateBound for that name and FInflateBound.
bool TServiceSession::TmpFileOpen()
{
    const QString name = FExpParams ? FExpParams->path : QString();
    FReceivedBytes = 0;
    FTransferBound = velomark::transfer::effectiveInflateBound(name, FInflateBound);
    return FTmp.open(name);
}

// Returns the close result; complete logs a false one.
bool TServiceSession::TmpFileClose()
{
    return FTmp.close();
}
