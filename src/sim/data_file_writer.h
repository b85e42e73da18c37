#pragma once
// The data-file writer: archives (*.rad) and journals (*.rjd) in the recorder's
// layout, with or without the trailer, plain or scrambled. It is the test and demo
// partner of the reading code and shares none of it: the envelope is applied by an
// implementation of its own.

#include "foundation/measurement.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velomark::sim {

inline constexpr std::int32_t kFailedSample = velomark::kFailedMeasurementRaw;

// How the finished database is wrapped.
struct Envelope {
    bool trailer = true; // append the 66-byte trailer
    QString serial = QStringLiteral("1234");
    bool scrambled = true; // XOR the first and last 8000 bytes
};

// One chan_rev row.
struct ChannelRevision {
    std::int32_t chan_id = 1;
    std::int32_t rev_id = 1;
    bool on = true;
    QString name;
    QString unit;
    double scale_min = 0.0;
    double scale_max = 100.0;
    std::int32_t digits = 5;
    std::int32_t decimals = 1;
};

// One a1 row: a run of samples of one channel with one period and one revision.
struct Segment {
    std::int32_t chan_id = 1;
    std::int32_t rev_id = 1;
    std::int32_t start_sec = 0;
    std::int32_t start_msec = 0;
    std::int32_t period_ms = 1000;
    std::vector<std::int32_t> samples;
    bool closed = true;
    // Close_Sec_time of a closed segment; -1 = the second of its last sample (or of its
    // start when empty). An open segment always stores 0.
    std::int32_t close_sec = -1;
    // Sample count column; -1 = samples.size().
    std::int32_t count = -1;
    // A damaged segment: NULL in place of the sample data, the columns as they are.
    bool null_data = false;
};

struct ArchiveContent {
    std::vector<ChannelRevision> revisions;
    std::vector<Segment> segments; // written in this order; Id = first_id + position
    std::int64_t first_id = 1;
};

// Journal rows.
struct JournalRecord {
    std::int32_t sec = 0;
    std::int32_t msec = 0;
    std::int32_t code = 0;
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    std::int32_t p3 = 0;
    std::int32_t p4 = 0;
    std::int32_t rev = 1;
    std::int32_t id = 0; // 0 = previous Id + 1
};
struct RevChannel {
    std::int32_t rev_id = 1;
    std::int32_t chan_id = 1;
    QString name;
};
struct RevEvent {
    std::int32_t rev_id = 1;
    std::int32_t event_id = 1;
    QString text;
};
struct RevSetpoint {
    std::int32_t rev_id = 1;
    std::int32_t sp_id = 1;
    std::int32_t number = 1;
    QString name;
    QString source2;
    std::int32_t level = 0;
    std::int32_t direction = 0;
    std::int32_t source_kind = 0;
    QString source;
    QString hysteresis;
    std::int32_t colour = 0;
};
struct JournalContent {
    std::vector<JournalRecord> records;
    std::vector<RevChannel> channels;
    std::vector<RevEvent> events;
    std::vector<RevSetpoint> setpoints;
    bool extraIndex = false; // add an index (five catalogue entries)
};

// Streams an archive into a file: one transaction, prepared statements.
class ArchiveWriter {
public:
    ArchiveWriter();
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Replaces an existing file; the first segment gets Id `firstId`, each next one the
    // following Id (a recorder's counter may stand anywhere, also beyond 32 bits).
    bool open(const QString& path, std::int64_t firstId = 1);
    bool addRevision(const ChannelRevision& revision);
    bool addSegment(const Segment& segment);
    // Commits, closes and wraps the file. False on any earlier or present failure.
    bool finish(const Envelope& envelope);
    QString error() const { return error_; }

private:
    bool fail(const QString& what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* revStmt_ = nullptr;
    sqlite3_stmt* segStmt_ = nullptr;
    QString path_;
    QString error_;
    std::int64_t nextId_ = 1;
};

bool writeArchive(
    const QString& path, const ArchiveContent& content, const Envelope& envelope, QString* error = nullptr);
bool writeJournal(
    const QString& path, const JournalContent& content, const Envelope& envelope, QString* error = nullptr);

// Wraps an existing plain file: optional trailer, optional scrambling.
bool applyEnvelope(const QString& path, const Envelope& envelope, QString* error = nullptr);
// The writer's own key-stream XOR of both 8000-byte blocks (its own inverse).
bool xorEnvelopeBlocks(const QString& path);
// The 66-byte trailer for `serial`.
QByteArray makeTrailer(const QString& serial);

// Demo content: `channels` channels named in Cyrillic with unit "°C", one revision
// each, closed hourly segments covering `hours` hours sampled every `periodMs` from
// `startSec`; some channels carry an occasional failed measurement.
bool writeDemoArchive(const QString& path, const Envelope& envelope, int channels, double hours, int periodMs,
    std::int32_t startSec, QString* error = nullptr, std::int64_t firstId = 1);
// A harder archive for comparisons: channels recorded at 50 ms … 300000 ms on phases
// off the whole second, pauses after which a channel resumes on another phase, a run
// cut into segments that each begin on another phase (mostly more than one period into
// a second that also holds the last samples of the segment before),
// revisions that change the decimals, failed measurements, still-open tails, a
// channel whose only segment is still open (channel 6, open since the first second),
// ramps of raw samples; segment Ids from `firstId` in recording order. About
// `minutes` minutes long.
ArchiveContent mixedArchive(std::int32_t startSec, std::int64_t firstId = 1, int minutes = 40);

// A journal with a record of every event-code family and its revision rows.
JournalContent demoJournal(std::int32_t startSec);

} // namespace velomark::sim
