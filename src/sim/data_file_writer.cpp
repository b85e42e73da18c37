#include "sim/data_file_writer.h"

namespace velomark::sim {
ArchiveWriter::ArchiveWriter() = default;
ArchiveWriter::~ArchiveWriter() = default;
bool ArchiveWriter::open(const QString& path) { path_ = path; return fail(QStringLiteral("not implemented")); }
bool ArchiveWriter::addRevision(const ChannelRevision&) { return false; }
bool ArchiveWriter::addSegment(const Segment&) { return false; }
bool ArchiveWriter::finish(const Envelope&) { return false; }
bool ArchiveWriter::fail(const QString& what) { error_ = what; return false; }
bool writeArchive(const QString&, const ArchiveSpec&, const Envelope&, QString*) { return false; }
bool writeJournal(const QString&, const JournalSpec&, const Envelope&, QString*) { return false; }
bool applyEnvelope(const QString&, const Envelope&, QString*) { return false; }
bool xorEnvelopeBlocks(const QString&) { return false; }
QByteArray makeTrailer(const QString&) { return {}; }
bool writeDemoArchive(const QString&, const Envelope&, int, double, int, std::int32_t, QString*) { return false; }
JournalSpec demoJournal(std::int32_t) { return {}; }
}  // namespace velomark::sim
