#pragma once
// The CSV exports of journal and archive data: the journal into one file, the archive
// per channel (one file per channel) and per group (one file per recording period,
// channels side by side). The journal and per-channel exports run one step per call,
// each step about one second of work, so the worker can show progress and honour a
// stop request; the work record keeps the position between steps. The group export
// runs in one call.

#include "datafile/schema.h"
#include "export/csv_line_format.h"
#include "export/csv_out_file.h"
#include "export/export_params.h"
#include "foundation/arch_time.h"
#include "foundation/measurement.h"
#include "foundation/records.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

enum Texp_states : std::uint8_t { E_START = 0, E_REV = 1, E_DATA = 2, E_FIN = 3, E_OFF = 4 };

enum Tgroup_exp_states : std::uint8_t { G_OFF = 0, G_WORK = 1, G_NEED_GROUP = 2, G_NEED_CHANNELS = 3, G_FIN = 4 };

namespace velomark {

// Samples of one open segment blob, read in large pieces instead of 4 bytes a time.
class SegmentSamples {
public:
    SegmentSamples() = default;
    ~SegmentSamples() { close(); }
    SegmentSamples(const SegmentSamples&) = delete;
    SegmentSamples& operator=(const SegmentSamples&) = delete;

    // Opens the "Segment_data" blob of row `rowId` of "a1" read-only.
    bool open(sqlite3* db, std::int64_t rowId);
    bool isOpen() const { return blob_ != nullptr; }
    // Sample k (0-based); false when it lies beyond the blob or the read fails.
    bool sample(std::int32_t k, std::int32_t& raw);
    // True when closing reported no error (also when nothing was open).
    bool close();

private:
    sqlite3_blob* blob_ = nullptr;
    std::int32_t bytes_ = 0;
    std::int32_t first_ = 0; // index of chunk_[0]
    std::vector<std::int32_t> chunk_;
};

} // namespace velomark

// The work record of the journal and per-channel exports.
struct Texp_csv_params {
    Texp_states state = E_START;
    std::int32_t chan_index = 0;
    sqlite3_stmt* pSt_csv = nullptr;
    std::unique_ptr<velomark::SegmentSamples> p_blob;
    std::int64_t blob_row_id = 0;
    std::int32_t cur_rec_id = -1;
    std::int32_t cur_rev_id = 0;
    std::int32_t point_pos = 0;
    std::unique_ptr<velomark::CsvOutFile> file_csv;
    bool file_open = false;
    bool stop_flag = false;
    bool cancel_flag = false;
    bool error_flag = false;
    std::int32_t progress = 0;
    // Not part of the stored layout: the encoding of the file and the line formatter.
    velomark::CsvEncoding encoding = velomark::CsvEncoding::Cp1251;
    std::unique_ptr<velomark::CsvLineFormat> format;
    // Not part of the stored layout: the path of every file opened is appended here.
    QStringList* written = nullptr;
    // Not part of the stored layout: the journal's file name as a download gives it
    // (the next of name_2.csv, name_3.csv … when it exists; never overwritten); empty:
    // named after the data file.
    QString csv_name;

    Texp_csv_params();
    ~Texp_csv_params();
    Texp_csv_params(const Texp_csv_params&) = delete;
    Texp_csv_params& operator=(const Texp_csv_params&) = delete;
};

// Back to the start: state E_START, cur_rec_id -1, all else 0 (releases what is open;
// keeps the encoding).
void reset_exp_csv_params(Texp_csv_params& work);

// One channel's reader in a group export.
struct Tgroup_chan_reader {
    std::int32_t channel = 0;
    sqlite3_stmt* stmt = nullptr;
    velomark::SegmentSamples blob;
    std::int64_t blob_row_id = 0;
    std::int32_t index = -2; // -2 before the first segment, -1 between segments
    std::int32_t revision = 0;
    Trev_ch_sett sett;
    Tarch_time seg_start { 2147483647, 0 };
    std::int32_t seg_count = 0; // samples in the current segment
    double value = 0.0;
    std::int32_t raw = 0;
    Tarch_time sample_time { 0, 0 };
    bool at_line = true;
    bool at_end = false;
};

struct Tpair_search_time_index {
    std::int64_t index_from = 0;
    std::int64_t index_to = 0;
};

// The work record of the group export.
struct Texp_csv_group {
    Tgroup_exp_states common_state = G_OFF;
    std::int32_t cur_group_id = 0;
    Texp_states state = E_OFF;
    std::int32_t period = 0;
    Tarch_time cur_line_time { 0, 0 };
    std::int32_t chan_count = 0;
    Tparams_for_arch_data_export* p_exp_param = nullptr;
    std::array<Tgroup_chan_reader, velomark::kMaxChannels> ch_reader;
    velomark::CsvOutFile file_csv;
    bool file_open = false;
    bool need_sett_row = false;
    bool stop_flag = false;
    bool cancel_flag = false;
    bool error_flag = false;
    std::int32_t progress = 0;
    // Not part of the stored layout: a stop request of the worker, checked per line,
    // and where the path of every file opened is appended.
    const std::atomic<bool>* stop_request = nullptr;
    QStringList* written = nullptr;
};

// The journal export, one step. `db` is closed (and cleared) when the export ends.
bool export_journal_to_csv(sqlite3*& db, const QString& path, const TUser_Time_Interval& interval,
    TCsvDateFormat format, Texp_csv_params& work);

// The per-channel archive export, one step.
bool export_data_to_csv(sqlite3* db, Tparams_for_arch_data_export& params, Texp_csv_params& work);
// Closes the file, blob and statement of a work record; state E_OFF.
void finalize_exp_csv_struct(Texp_csv_params& work);

// Group export preparation: groups by recording period (and the Id range of the
// interval when it limits the export), then the user's channels kept, single-channel
// groups moved into `paramsOne`.
bool form_exp_group_to_csv(
    sqlite3* db, const Tparams_for_arch_data_export& params, TPeriodGroups& groups, Tpair_search_time_index& index);
bool prepare_export_groups(
    TPeriodGroups& groups, const Tparams_for_arch_data_export& params, Tparams_for_arch_data_export& paramsOne);
// The whole group export (groups, then the single channels per channel).
bool main_export_group_to_csv(sqlite3* db, Tparams_for_arch_data_export& params, Texp_csv_params& workOne,
    Tparams_for_arch_data_export& paramsOne, Texp_csv_group& work, const TPeriodGroups& groups,
    const Tpair_search_time_index& index);

// One of the three header rows of a group file (0 names, 1 units, 2 scales).
QString group_header_row(const Texp_csv_group& work, int kind, TCsvDateFormat format);

namespace velomark {
// How long one step of the journal and per-channel exports works (1000 ms); tests
// shorten it to make every segment or line a step of its own.
void setExportStepMsForTests(int ms);
int exportStepMs();
} // namespace velomark
