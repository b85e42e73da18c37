#pragma once
// The data object behind the archive viewer: holds one archive file open (envelope
// removed), knows its interval and channels, keeps the task (which channels, from
// which time) and owns the two line caches — the view cache the chart and the table
// show, and the print cache the print dialog pages through.

#include "datafile/db_base.h"
#include "datafile/envelope.h"
#include "datafile/schema.h"
#include "datafile/sqlite_access.h"
#include "foundation/arch_time.h"
#include "foundation/records.h"
#include "view/view_engine.h"

#include <QString>

enum TStrTimeFormat : std::uint8_t { tf_SHORT = 0, tf_LONG = 1 };

// Holds two 10000-line caches inline (about 1.5 MB): create it on the heap.
class TDB_View : public TDB_base {
public:
    // Removes the file's envelope; the file stays plain on disk while the object lives.
    explicit TDB_View(const QString& path);
    // Releases the print work data, closes the connection and scrambles the file again.
    ~TDB_View() override;

    bool Open_db() override;
    bool UpdateViewCash();
    bool UpdatePrintCash();
    bool RequestNewCash();
    void FinalizeWorkData();

    // Published properties.
    const QString& gChannelsStr() const { return FChannelsStr; }
    const Tarch_time& gStart_time() const { return FStart_t; }
    // Clamps the second into the archive's interval; the milliseconds survive only
    // when no clamping was needed.
    void set_gStart_time(const Tarch_time& value);
    // The end of the archive: the next view build starts from its finish.
    void set_gStart_time_to_end() { FStart_t = { -1, -1 }; }
    const TTime_Interval& gTime_Interval() const { return FTime_Interval; }
    TBorderArchState gBorder_State() const { return FBorder_State; }
    void set_gBorder_State(TBorderArchState state) { FBorder_State = state; }
    TStrTimeFormat gTimeFormat() const { return FTimeFormat; }
    bool gPrintDataOn() const { return FPrintDataOn; }
    const QString& gSerialNum() const { return FSerial_num; }
    TDBType gDB_Type() const { return FBD_Type; }

    // What the viewer's panels are pointed at.
    const Texp_channels* in_channels_ptr = nullptr;
    Texec_task* out_channels_ptr = nullptr;
    Texec_task& executeTask() { return FExecute_task; }
    Tarch_union_cash& unionData() { return FUnion_data; }
    const Tarch_union_cash& unionPrintData() const { return FUnion_print_data; }
    const TRevision_data& revisionArr() const { return FRevisionArr; }
    const TRevision_data& revisionPrintArr() const { return FRevisionPrintArr; }
    TTime_Interval& userInterval() { return FUserInterval; }
    const Texp_channels& channels() const { return FChannels; }

protected:
    void DB_Decrypt() override;
    void DB_Encrypt() override;

private:
    bool CheckDbType();
    bool Get_Time_Interval();
    bool GetChannelsOfDB();
    void InitWorkData();
    bool InitWorkPrintData();
    bool BuildPrintDataForward();
    bool readyForBuild(const QString& routine);

    QString FSerial_num;
    TTime_Interval FTime_Interval;
    Texp_channels FChannels;
    QString FChannelsStr;
    TDBType FBD_Type = T_ARCHIVE_DB;
    Tarch_time FStart_t { -1, -1 };
    TBorderArchState FBorder_State = F_BEGIN;
    TArch_sett_array FCh_sett;
    Tchannels_rev_id FCh_group;
    TStrTimeFormat FTimeFormat = tf_SHORT;
    Tchannels_rev_id FPrint_group;
    Tcommon_arch_data FWork_data_build;
    std::int64_t FCur_search_id = 0;
    bool FPrintDataOn = false;
    Texec_task FExecute_task;
    TRevision_data FRevisionArr;
    Tarch_union_cash FUnion_data;
    Tarch_union_cash FUnion_print_data;
    TTime_Interval FUserInterval;
    TRevision_data FRevisionPrintArr;

    bool envelopeHeld_ = false;
};
