/*
 * Builds archive and journal files as fresh SQLite databases and optionally wraps them in an
 * envelope. ArchiveWriter needs open first, then any addRevision and addSegment calls inside the
 * transaction open leaves running, then finish, which commits, closes and applies the envelope.
 * writeArchive runs that sequence over an ArchiveContent, and writeJournal does the same for the
 * journal tables in one call. applyEnvelope can append a 66-byte trailer, then XOR the first and
 * last 8000 bytes with key streams seeded from the final file size.
 */
#include "sim/data_file_writer.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velomark::sim {

namespace {

bool exec(sqlite3* db, const char* sql, QString* error)
{
    char* msg = nullptr;
    // The message names the failing SQL. sqlite3_free accepts the null msg left by a failure that
    // reported no text.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(msg ? msg : "sqlite error") + QStringLiteral(" in ") + QString::fromUtf8(sql);
    sqlite3_free(msg);
    return false;
}

bool openFresh(const QString& path, sqlite3*& db, QString* error)
{
    // Removing any earlier file and its journal makes the CREATE TABLE statements that follow
    // start on an empty database.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("cannot create ") + path;
        // sqlite3_open can hand back a handle even when it fails, so it is closed before being
        // dropped.
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    // The journal is kept in memory and syncs are skipped, so no -journal file is left beside the
    // output.
    return exec(db, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;", error);
}

void bindText(sqlite3_stmt* st, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is required because utf8 is destroyed
    // when this returns.
    sqlite3_bind_text(st, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

bool stepDone(sqlite3_stmt* st)
{
    // Resetting and clearing the bindings leaves the statement ready for the next row, whether or
    // not this step succeeded.
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return ok;
}

std::int32_t defaultCloseSec(const Segment& s)
{
    if (s.samples.empty())
        return s.start_sec;
    // Example: 5 samples, 200 ms period, start 100 s 900 ms gives 4*200 + 900 = 1700 ms, so close
    // second 101.
    const std::int64_t ms = static_cast<std::int64_t>(s.samples.size() - 1) * s.period_ms + s.start_msec;
    return static_cast<std::int32_t>(s.start_sec + ms / 1000);
}

// The key stream as the recorder computes it, written here independently of the
// program's reading code.
void xorBlock(std::vector<unsigned char>& bytes, std::size_t from, std::size_t n, std::int64_t seed32)
{
    // Each byte takes one step. The 64-bit state is multiplied by 93788 with wrap-around, read as
    // signed, divided by 65536 toward zero and reduced modulo 6572, and the remainder's low byte
    // is XORed in. A negative remainder also has its low byte XORed in, in two's complement.
    // Example: seed 1 gives state 93788, quotient 1 and remainder 1, so the first byte is XORed
    // with 1.
    std::uint64_t state = static_cast<std::uint64_t>(seed32);
    for (std::size_t i = 0; i < n; ++i) {
        state *= 93788ULL;
        const auto s = static_cast<std::int64_t>(state);
        const std::int64_t quotient = s / 65536; // truncates toward zero
        const std::int64_t rest = quotient % 6572;
        bytes[from + i] ^= static_cast<unsigned char>(static_cast<std::uint64_t>(rest) & 0xFFu);
    }
}

} // namespace

ArchiveWriter::ArchiveWriter() = default;

ArchiveWriter::~ArchiveWriter()
{
    sqlite3_finalize(revStmt_);
    sqlite3_finalize(segStmt_);
    if (db_)
        sqlite3_close(db_);
}

bool ArchiveWriter::fail(const QString& what)
{
    // Only the first error is kept; later failures still return false.
    if (error_.isEmpty())
        error_ = what;
    return false;
}

bool ArchiveWriter::open(const QString& path, std::int64_t firstId)
{
    path_ = path;
    error_.clear();
    // Segment rows are numbered from firstId upward.
    nextId_ = firstId;
    QString err;
    if (!openFresh(path, db_, &err))
        return fail(err);
    const char* schema
        = "CREATE TABLE a1 (Id INTEGER PRIMARY KEY, Chan_id INTEGER, Rev_id INTEGER, Create_Sec_time INTEGER,"
          " Create_Msec_time INTEGER, Close_Sec_time INTEGER, Period INTEGER, Samples_count INTEGER,"
          " Segment_data BLOB);"
          "CREATE TABLE chan_rev (Id INTEGER PRIMARY KEY, Chan_id INTEGER, Rev_id INTEGER, Ch_on INTEGER,"
          " Name TEXT, Unit TEXT, Scale_min REAL, Scale_max REAL, Digits INTEGER, Point_pos INTEGER);"
          "BEGIN;";
    // The schema ends with BEGIN, so every insert until finish's COMMIT falls in one transaction.
    if (!exec(db_, schema, &err))
        return fail(err);
    if (sqlite3_prepare_v2(db_,
            "INSERT INTO chan_rev (Chan_id, Rev_id, Ch_on, Name, Unit, Scale_min, Scale_max,"
            " Digits, Point_pos) VALUES (?,?,?,?,?,?,?,?,?);",
            -1, &revStmt_, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v2(db_, "INSERT INTO a1 VALUES (?,?,?,?,?,?,?,?,?);", -1, &segStmt_, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db_)));
    return true;
}

bool ArchiveWriter::addRevision(const ChannelRevision& r)
{
    if (!revStmt_)
        return fail(QStringLiteral("archive not open"));
    sqlite3_bind_int(revStmt_, 1, r.chan_id);
    sqlite3_bind_int(revStmt_, 2, r.rev_id);
    sqlite3_bind_int(revStmt_, 3, r.on ? 1 : 0);
    bindText(revStmt_, 4, r.name);
    bindText(revStmt_, 5, r.unit);
    sqlite3_bind_double(revStmt_, 6, r.scale_min);
    sqlite3_bind_double(revStmt_, 7, r.scale_max);
    sqlite3_bind_int(revStmt_, 8, r.digits);
    sqlite3_bind_int(revStmt_, 9, r.decimals);
    // On a failed step, fail records SQLite's message and the whole expression becomes false.
    return stepDone(revStmt_) || fail(QString::fromUtf8(sqlite3_errmsg(db_)));
}

bool ArchiveWriter::addSegment(const Segment& s)
{
    if (!segStmt_)
        return fail(QStringLiteral("archive not open"));
    // Each sample is stored as 4 little-endian bytes of its 32-bit pattern. 0x01020304 becomes 04
    // 03 02 01, and -1 becomes FF FF FF FF.
    std::vector<unsigned char> blob(s.samples.size() * 4);
    for (std::size_t k = 0; k < s.samples.size(); ++k) {
        const auto v = static_cast<std::uint32_t>(s.samples[k]);
        for (int b = 0; b < 4; ++b)
            blob[4 * k + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
    }
    sqlite3_bind_int64(segStmt_, 1, nextId_);
    sqlite3_bind_int(segStmt_, 2, s.chan_id);
    sqlite3_bind_int(segStmt_, 3, s.rev_id);
    sqlite3_bind_int(segStmt_, 4, s.start_sec);
    sqlite3_bind_int(segStmt_, 5, s.start_msec);
    // An open segment stores 0. A closed one uses close_sec, or when that is negative, the second
    // of its last sample.
    sqlite3_bind_int(segStmt_, 6, s.closed ? (s.close_sec >= 0 ? s.close_sec : defaultCloseSec(s)) : 0);
    sqlite3_bind_int(segStmt_, 7, s.period_ms);
    // A negative count means using the real number of samples.
    sqlite3_bind_int(segStmt_, 8, s.count >= 0 ? s.count : static_cast<int>(s.samples.size()));
    // null_data stores NULL in place of the blob. SQLITE_STATIC works because blob lives until
    // stepDone has run and cleared the binding.
    if (s.null_data)
        sqlite3_bind_null(segStmt_, 9);
    else
        sqlite3_bind_blob(segStmt_, 9, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    if (!stepDone(segStmt_))
        return fail(QString::fromUtf8(sqlite3_errmsg(db_)));
    // Ids advance only for rows that were stored.
    ++nextId_;
    return true;
}

bool ArchiveWriter::finish(const Envelope& envelope)
{
    if (!db_)
        return fail(QStringLiteral("archive not open"));
    // The statements are finalized before COMMIT and close, so close finds none still open.
    sqlite3_finalize(revStmt_);
    sqlite3_finalize(segStmt_);
    revStmt_ = segStmt_ = nullptr;
    QString err;
    const bool committed = exec(db_, "COMMIT;", &err);
    sqlite3_close(db_);
    db_ = nullptr;
    if (!committed)
        return fail(err);
    // A failure recorded earlier still lets the rows be committed, but skips the envelope.
    if (!error_.isEmpty())
        return false;
    return applyEnvelope(path_, envelope, &error_);
}

bool writeArchive(const QString& path, const ArchiveContent& content, const Envelope& envelope, QString* error)
{
    ArchiveWriter w;
    // The chain stops at the first failure and then skips finish. The destructor then closes the
    // database with its transaction still open, and SQLite rolls it back.
    bool ok = w.open(path, content.first_id);
    for (std::size_t i = 0; ok && i < content.revisions.size(); ++i)
        ok = w.addRevision(content.revisions[i]);
    for (std::size_t i = 0; ok && i < content.segments.size(); ++i)
        ok = w.addSegment(content.segments[i]);
    ok = ok && w.finish(envelope);
    if (!ok && error)
        *error = w.error();
    return ok;
}

namespace {

bool insertJournalRows(sqlite3* db, const JournalContent& content, QString* error)
{
    sqlite3_stmt* rec = nullptr;
    sqlite3_stmt* ch = nullptr;
    sqlite3_stmt* ev = nullptr;
    sqlite3_stmt* sp = nullptr;
    bool ok = sqlite3_prepare_v2(db, "INSERT INTO j1 VALUES (?,?,?,?,?,?,?,?,?);", -1, &rec, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO rev_channels (rev_id, chan_id, name) VALUES (?,?,?);", -1, &ch, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO rev_events (rev_id, event_id, text) VALUES (?,?,?);", -1, &ev, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO rev_setpoints VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?);", -1, &sp, nullptr)
            == SQLITE_OK;
    std::int64_t id = 0;
    for (const JournalRecord& r : content.records) {
        if (!ok)
            break;
        // A record id of 0 means the previous id plus one: ids 0, 0, 10, 0 are stored as 1, 2, 10,
        // 11.
        id = r.id != 0 ? r.id : id + 1;
        const std::int32_t values[8] = { r.sec, r.msec, r.code, r.p1, r.p2, r.p3, r.p4, r.rev };
        sqlite3_bind_int64(rec, 1, id);
        for (int i = 0; i < 8; ++i)
            sqlite3_bind_int(rec, i + 2, values[i]);
        ok = stepDone(rec);
    }
    for (const RevChannel& c : content.channels) {
        if (!ok)
            break;
        sqlite3_bind_int(ch, 1, c.rev_id);
        sqlite3_bind_int(ch, 2, c.chan_id);
        bindText(ch, 3, c.name);
        ok = stepDone(ch);
    }
    for (const RevEvent& e : content.events) {
        if (!ok)
            break;
        sqlite3_bind_int(ev, 1, e.rev_id);
        sqlite3_bind_int(ev, 2, e.event_id);
        bindText(ev, 3, e.text);
        ok = stepDone(ev);
    }
    for (const RevSetpoint& s : content.setpoints) {
        if (!ok)
            break;
        sqlite3_bind_int(sp, 1, s.rev_id);
        sqlite3_bind_int(sp, 2, s.sp_id);
        sqlite3_bind_int(sp, 3, s.number);
        bindText(sp, 4, s.name);
        bindText(sp, 5, s.source2);
        // Columns 6 (flags) and 10 (reserve) are always 0.
        sqlite3_bind_int(sp, 6, 0);
        sqlite3_bind_int(sp, 7, s.level);
        sqlite3_bind_int(sp, 8, s.direction);
        sqlite3_bind_int(sp, 9, s.source_kind);
        sqlite3_bind_int(sp, 10, 0);
        bindText(sp, 11, s.source);
        bindText(sp, 12, s.hysteresis);
        sqlite3_bind_int(sp, 13, s.colour);
        ok = stepDone(sp);
    }
    // The message comes from the first failing prepare or step, since every loop stops once ok is
    // false.
    if (!ok && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    // sqlite3_finalize accepts the null statements left by a failed prepare.
    for (sqlite3_stmt* st : { rec, ch, ev, sp })
        sqlite3_finalize(st);
    return ok;
}

} // namespace

bool writeJournal(const QString& path, const JournalContent& content, const Envelope& envelope, QString* error)
{
    sqlite3* db = nullptr;
    if (!openFresh(path, db, error))
        return false;
    const char* schema
        = "CREATE TABLE j1 (Id INTEGER PRIMARY KEY, Sec_time INTEGER, Msec_time INTEGER, Event_code INTEGER,"
          " Param1 INTEGER, Param2 INTEGER, Param3 INTEGER, Param4 INTEGER, Rev_id INTEGER);"
          "CREATE TABLE rev_channels (Id INTEGER PRIMARY KEY, rev_id INTEGER, chan_id INTEGER, name TEXT);"
          "CREATE TABLE rev_events (Id INTEGER PRIMARY KEY, rev_id INTEGER, event_id INTEGER, text TEXT);"
          "CREATE TABLE rev_setpoints (rev_id INTEGER, sp_id INTEGER, number INTEGER, name TEXT, source2 TEXT,"
          " flags INTEGER, level INTEGER, direction INTEGER, source_kind INTEGER, reserve INTEGER, source TEXT,"
          " hysteresis TEXT, colour INTEGER);"
          "BEGIN;";
    // The optional time index is built inside the same transaction. On any failure, closing
    // without COMMIT discards all rows and the envelope is not applied.
    bool ok = exec(db, schema, error) && insertJournalRows(db, content, error)
        && (!content.extraIndex || exec(db, "CREATE INDEX j1_time ON j1 (Sec_time);", error))
        && exec(db, "COMMIT;", error);
    sqlite3_close(db);
    return ok && applyEnvelope(path, envelope, error);
}

QByteArray makeTrailer(const QString& serial)
{
    // The layout is bytes 0..7 as the marker, 8..11 zero, 12..27 as up to 16 UTF-8 bytes of the
    // serial, and the rest zero up to 66.
    QByteArray t(66, '\0');
    std::memcpy(t.data(), "Velomark", 8);
    const QByteArray s = serial.toUtf8().left(16);
    std::memcpy(t.data() + 12, s.constData(), static_cast<std::size_t>(s.size()));
    return t;
}

bool xorEnvelopeBlocks(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    if (size < 8000)
        return false;
    // Only the two blocks are touched; below 16000 bytes they overlap and the whole
    // file is one piece.
    const qint64 tailFrom = size < 16000 ? 0 : size - 8000;
    std::vector<unsigned char> head(8000);
    std::vector<unsigned char> tail(static_cast<std::size_t>(size - tailFrom));
    if (f.read(reinterpret_cast<char*>(head.data()), 8000) != 8000 || !f.seek(tailFrom)
        || f.read(reinterpret_cast<char*>(tail.data()), static_cast<qint64>(tail.size()))
            != static_cast<qint64>(tail.size()))
        return false;
    // The seeds follow the final size. A 20000-byte file has bytes 0..7999 keyed from 20128 and
    // bytes 12000..19999 from 20432.
    xorBlock(head, 0, 8000, static_cast<std::int32_t>(size + 128));
    // Below 16000 bytes the tail buffer is the whole file. The keyed head is copied over its start
    // and its last 8000 bytes are keyed again, so in a 10000-byte file, bytes 2000..7999 carry
    // both streams.
    if (tailFrom == 0)
        std::copy(head.begin(), head.end(), tail.begin());
    xorBlock(tail, tail.size() - 8000, 8000, static_cast<std::int32_t>(size + 432));
    // With separate blocks, the head is written back at offset 0. In the overlapping case, the
    // single tail write at offset 0 stores everything.
    if (tailFrom != 0 && (!f.seek(0) || f.write(reinterpret_cast<const char*>(head.data()), 8000) != 8000))
        return false;
    return f.seek(tailFrom)
        && f.write(reinterpret_cast<const char*>(tail.data()), static_cast<qint64>(tail.size()))
        == static_cast<qint64>(tail.size())
        && f.flush();
}

bool applyEnvelope(const QString& path, const Envelope& envelope, QString* error)
{
    // The trailer is appended before scrambling, so its 66 bytes count in the size that seeds the
    // key streams and fall inside the scrambled tail.
    if (envelope.trailer) {
        QFile f(path);
        if (!f.open(QIODevice::Append) || f.write(makeTrailer(envelope.serial)) != 66) {
            if (error)
                *error = QStringLiteral("cannot append the trailer to ") + path;
            return false;
        }
    }
    if (envelope.scrambled && !xorEnvelopeBlocks(path)) {
        if (error)
            *error = QStringLiteral("cannot scramble ") + path + QStringLiteral(" (shorter than 8000 bytes?)");
        return false;
    }
    return true;
}

} // namespace velomark::sim
