/*
 * Top panel of the archive viewer. It fills its owner and lays out the side panel, the chart above
 * the mid bar, the table below it, and the print dialog over both. Until a file is shown, the
 * chart and table read demonstration data from FUnion_data. OpenDataFile creates a TDB_View for a
 * path, and RunQuery points both areas at its caches. Each area is pointed elsewhere before the
 * object that owns its cache is freed.
 */
#include "viewer/base_arch_panel.h"

#include "datafile/data_file_info.h"
#include "datafile/sqlite_access.h"
#include "foundation/log.h"
#include "toolkit/color_map.h"
#include "toolkit/theme_colors.h"
#include "view/view_cache.h"
#include "viewer/chart_panel.h"
#include "viewer/grid_panel.h"
#include "viewer/mid_panel.h"
#include "viewer/print_dlg.h"
#include "viewer/select_time_dlg.h"
#include "viewer/side_panel.h"
#include "viewer/trend_sett_dlg.h"

#include <QFileInfo>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using velomark::ui::themeColor;

namespace {

// Passed to the table in SendTestDataFromCash together with the time format and channel count.
const QString kLongestWord = QStringLiteral("НАЗВАНИЕ КАН");

// Why the data object could not open its file, in the words of `velomark-cli info`.
// The data object meets a journal only when it fails to read an archive's interval
// from it; info names that file by its kind, and so does the viewer.
QString openFailureText(const TDB_View& db)
{
    std::int32_t code = db.errCode();
    // An interval error on a journal file is reported with the wrong-kind code, and that code also
    // appears in the "(error N)" suffix.
    if (code == DB_ERR_INTERVAL && db.gDB_Type() == T_JOURNAL_DB)
        code = DB_ERR_WRONG_KIND;
    return velomark::db::openFailureReason(code, db.envelope(), T_ARCHIVE_DB, db.gDB_Type())
        + QStringLiteral(" (error ") + QString::number(code) + u')';
}

} // namespace

TBaseArchPanel::TBaseArchPanel(QWidget* owner)
    : TArchView_Widget_panel(owner)
    , FUnion_data(std::make_unique<Tarch_union_cash>())
{
    set_gColor(themeColor(0));
    if (owner) {
        // The panel takes the owner's whole rectangle; eventFilter keeps it that way on every
        // owner resize.
        setGeometry(owner->rect());
        owner->installEventFilter(this); // the viewer fills its owner's client area
    }
    FRePaintTF = true;
    FMinimizeFlag = false;
    FDBConnectionOn = false;
    FillDemoData();
    FRegim = F_FILE;

    SideP = new TSidePanel(this);
    MidP = new TMidPanel(this);
    // Any value of 0 or less makes Layout centre the mid bar vertically.
    PositionOfMid = -100;
    GridP = new TmyGridPanel(this);
    GridP->set_gBorder(QStringLiteral("1111"));
    ChartP = new TChartPanel(this);
    ChartP->set_gBorder(QStringLiteral("1111"));
    PrintDlgP = new TPrintDlgPanel(this);
    PrintDlgP->hide();
    PrintDlgP->onQueryNew = [this](QObject*) {
        if (FDB && FDB->isDB_open())
            FDB->RequestNewCash();
    };
    PrintDlgP->onQueryNext = [this](QObject*) {
        if (FDB && FDB->isDB_open())
            FDB->UpdatePrintCash();
    };
    PrintDlgP->onCloseDlg = [this](QObject*) { ClosePrintDialog(); };

    // Both areas share the demonstration cache and settings; FLineColors stays shared after they
    // move to a file's caches.
    ChartP->SetCashPtr(FUnion_data.get(), &FRevisionArr, &FLineColors, &FRequest_params);
    GridP->SetCashPtr(FUnion_data.get(), &FRevisionArr, &FLineColors, &FRequest_params);
    const TColorMap palette;
    for (int i = 0; i < 8; ++i)
        FLineColors.map[i] = TColorLineSett { palette.GetColorByIndex(i), 2, true };

    SideP->onChangeRegim = [this](QObject*, TArchViewRegim r) { FRegim = r; };
    SideP->onSendPathToDB = [this](QObject*, const QString& path) { OpenDataFile(path); };
    SideP->onRunQuery = [this](QObject*) { RunQuery(); };
    SideP->onRunPrintDlg = [this](QObject*) { OpenPrintDialog(false); };
    MidP->onChangeSide = [this](QObject*) { UpDateSize(); };
    MidP->onSendNewTop = [this](QObject*) { MoveMid(MidP->NewTop()); };
    MidP->onSendStepSize = [this](QObject*, int step) {
        if (step != ChartP->gStep_x())
            ChartP->set_gStep_x(step);
    };
    MidP->onSendShift = [this](QObject*, TData_direction d, TShiftType t) {
        ChartP->RunShiftData(d, t);
        GridP->UpdateGridDataFromCash();
    };
    MidP->onCenterPos = [this](QObject*) { ChartP->set_gCursorPos(50); };
    MidP->onAskNewTime = [this](QObject*) { OpenTimeDialog(); };
    MidP->onSendToPrint = [this](QObject*) { OpenPrintDialog(true); };
    GridP->onNewPos = [this](QObject* sender) { NewPos(sender); };
    GridP->onChangeGroup = [](QObject*) {};
    ChartP->onAskNewTime = [this](QObject*, const Tarch_time& t) { AskNewTime(t); };
    // Layout runs last because it positions every child created above.
    Layout();
}

TBaseArchPanel::~TBaseArchPanel()
{
    // Deleted before FDB is reset because the dialog holds pointers into FDB's print cache.
    delete PrintDlgP;
    PrintDlgP = nullptr;
    FDB.reset(); // gives the file its envelope back
    delete FTimeSelector;
}

void TBaseArchPanel::FillDemoData()
{
    FRequest_params = Texec_task {};
    FRequest_params.channels_count = 6;
    FRevisionArr = TRevision_data {};
    FRevisionArr.channels_count = 6;
    for (int j = 0; j < 6; ++j) {
        FRequest_params.ch_index[j] = j + 1;
        Trev_ch_sett& s = FRevisionArr.rev_ch_sett[j];
        s.channel = j + 1;
        s.name = QByteArray("chan_") + QByteArray::number(j + 1);
        s.unit = QByteArray("n_") + QByteArray::number(j + 1);
        s.on = 1;
        s.scale_min = -110.0;
        s.scale_max = 120.0;
        s.digits = 4;
        s.point_pos = 1;
    }
    Tarch_union_cash& d = *FUnion_data;
    d.rec_count = 4000;
    d.cursor_id = 2000;
    d.main_chan_inf = { 1, 5000 };
    d.data.channels_count = 6;
    // 4000 records 5 s apart. The clock jumps 100 s ahead from record 601 and 200 s from record
    // 1101: record 600 is start + 3000 and record 601 is start + 3105. Each channel is a sine of
    // amplitude 100 with a 360-record period, inside the -110..120 scale.
    for (int i = 0; i < 4000; ++i) {
        std::int32_t sec = 1576298577 + i * 5;
        if (i >= 601 && i <= 1100)
            sec += 100;
        else if (i >= 1101)
            sec += 200;
        d.ch_time[i] = { sec, 0 };
        for (int j = 0; j < 6; ++j)
            d.data.chan[j][i] = 100.0 * std::sin((30.0 * (j + 1) + i % 360) * 3.1415 / 180.0);
    }
}

void TBaseArchPanel::resizeEvent(QResizeEvent* event)
{
    TArchView_Widget_panel::resizeEvent(event);
    // Between EnterMove and ExitMove, resizes skip Layout; ExitMove lays out once at the end.
    if (FRePaintTF)
        Layout();
}

bool TBaseArchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // Returns false so the owner still handles its own resize.
    return false;
}

void TBaseArchPanel::UpDateSize()
{
    Layout();
}

void TBaseArchPanel::Layout()
{
    const int W = width();
    const int H = height();
    // The side panel has width only while the mid bar reports the side as shown; at width 0 it is
    // hidden.
    const int S = MidP->gSideTF() ? TSidePanel::kWidth : 0;
    SideP->setGeometry(0, 0, S, H);
    SideP->setVisible(S > 0);
    if (PositionOfMid <= 0)
        PositionOfMid = H / 2 - TMidPanel::kHeight / 2;
    // Top to bottom: the chart from 0 to PositionOfMid, the mid bar, then the table. All sit right
    // of the side panel, and the print dialog covers that whole column.
    MidP->setGeometry(S, PositionOfMid, W - S, TMidPanel::kHeight);
    const int gridTop = PositionOfMid + TMidPanel::kHeight;
    GridP->setGeometry(S, gridTop, W - S, H - gridTop);
    GridP->SetGridSize();
    GridP->UpdateGridDataFromCash();
    ChartP->setGeometry(S, 0, W - S, PositionOfMid);
    PrintDlgP->setGeometry(S, 0, W - S, H);
}

void TBaseArchPanel::SetPartOfMid()
{
    // The mid bar's top as a percentage of the height; for example, 300 of 800 gives 37.5 before
    // rounding. It is skipped at zero height.
    if (height() > 0)
        PartOfMid = roundEven(PositionOfMid * 100.0 / height());
}

void TBaseArchPanel::EnterMove()
{
    // When FMinimizeFlag is set, one EnterMove only clears the flag.
    if (FMinimizeFlag) {
        FMinimizeFlag = false;
        return;
    }
    FRePaintTF = false;
    SetPartOfMid();
}

void TBaseArchPanel::ExitMove()
{
    FRePaintTF = true;
    // Keeps the same share of the new height: 38 % of 1000 is 380.
    PositionOfMid = roundEven(height() * PartOfMid / 100.0);
    UpDateSize();
}

void TBaseArchPanel::MoveMid(int newTop)
{
    const int H = height();
    // newTop is an offset from the mid bar's current top; a result outside 0..H only resets the
    // offset.
    const int a = MidP->y() + newTop;
    if (a >= 0 && a <= H) {
        // At least 120 px are kept for the table: if fewer would remain below the bar, its top is
        // pinned at H minus the bar height minus 120.
        PositionOfMid = H - a - TMidPanel::kHeight >= 120 ? a : H - TMidPanel::kHeight - 120;
        MidP->set_NewTop(0);
        UpDateSize();
    } else {
        MidP->set_NewTop(0);
    }
}

void TBaseArchPanel::set_gViewEnabled(bool on)
{
    ChartP->setEnabled(on);
    GridP->setEnabled(on);
    MidP->setEnabled(on);
}

void TBaseArchPanel::setAreasEnabled(bool on)
{
    SideP->setEnabled(on);
    set_gViewEnabled(on);
}

void TBaseArchPanel::SendTestDataFromCash()
{
    ChartP->set_gCursorPos(ChartP->gCursorPos());
    // The channel count comes from the file's cache only while the chart reads it; without a file,
    // the time format is tf_LONG.
    const bool fromDb = FDB && ChartP->cache() == &FDB->unionData();
    const TStrTimeFormat format = FDB ? FDB->gTimeFormat() : tf_LONG;
    const int channels = fromDb ? FDB->unionData().data.channels_count : FUnion_data->data.channels_count;
    GridP->SetPanelSettings(format, kLongestWord, channels);
    GridP->set_gShowDataOn(true);
    GridP->UpdateGridDataFromCash();
}

void TBaseArchPanel::OpenDataFile(const QString& path)
{
    // The path is stored even when empty, but an empty path leaves the current file open.
    FDBName = path;
    if (path.isEmpty())
        return;
    if (FDB) {
        // The chart and the table read the cache of the file shown so far: they go back
        // to the demonstration data before that file's object is freed, until the next
        // "Просмотр архива".
        ChartP->SetCashPtr(FUnion_data.get(), &FRevisionArr, &FLineColors, &FRequest_params);
        GridP->SetCashPtr(FUnion_data.get(), &FRevisionArr, &FLineColors, &FRequest_params);
    }
    // The print dialog pages through the print cache of the file shown so far: it
    // closes and lets go of that cache before the file's object is freed.
    if (FDB) {
        ClosePrintDialog();
        // ClosePrintDialog also runs FinalizeWorkData on the old file.
        PrintDlgP->SetCashPtr(nullptr, nullptr, nullptr, &FLineColors, nullptr);
    }
    // The old object is freed only now, when nothing points into its caches.
    FDB.reset();
    FOpenFailure.clear();
    // Checked before opening, so a missing path gets the no-such-file reason instead of the
    // object's own error.
    const bool exists = QFileInfo(path).isFile();
    FDB = std::make_unique<TDB_View>(path);
    const bool opened = FDB->Open_db();
    // Set even when opening failed; the query and time methods check it together with FDB.
    FDBConnectionOn = true;
    FDB->executeTask().rec_limit = 10000;
    FDB->set_gBorder_State(F_CURRENT);
    // A file that fails is named with its reason; the rest goes on as for any file.
    if (!opened) {
        FOpenFailure = exists ? openFailureText(*FDB)
                              : velomark::db::noSuchFileReason() + QStringLiteral(" (error ")
                + QString::number(DB_ERR_NOT_RECOGNISED) + u')';
        LogError(QStringLiteral("BaseArchPanel"), QStringLiteral("OpenDataFile"),
            path + QStringLiteral(": ") + FOpenFailure);
    }
    SideP->setMessage(
        FOpenFailure.isEmpty() ? QString() : QFileInfo(path).fileName() + QStringLiteral(": ") + FOpenFailure);
    SideP->ShowChannelsSelector(FDB->channels(), &FDB->executeTask(), FDB->gChannelsStr());
}

// Returns true only when the file opened and the query left at least one record; a failed open
// returns before any query.
bool TBaseArchPanel::ShowArchiveFile(const QString& path, const Tarch_time* at)
{
    OpenDataFile(path);
    if (!FDB || !FOpenFailure.isEmpty())
        return false;
    selectFirstChannels(8);
    if (at)
        FDB->set_gStart_time(*at);
    RunQuery();
    return FDB->unionData().rec_count > 0;
}

void TBaseArchPanel::selectFirstChannels(int count)
{
    if (!FDB)
        return;
    Texec_task& task = FDB->executeTask();
    const Texp_channels& present = FDB->channels();
    task.channels_count = 0;
    // Takes the file's channels in order up to count, capped at kViewMaxChannels: with 12 present
    // and count 8, the first 8 ids are used.
    for (int i = 0; i < present.channels_count && task.channels_count < std::min(count, kViewMaxChannels); ++i)
        task.ch_index[task.channels_count++] = present.ch_id[i];
    SideP->ShowChannelsSelector(present, &task, FDB->gChannelsStr());
}

void TBaseArchPanel::WireChartNewPos()
{
    // Set only after the chart reads a file's cache; the demonstration chart has no onNewPos.
    ChartP->onNewPos = [this](QObject* sender) { NewPos(sender); };
}

void TBaseArchPanel::RunQuery()
{
    if (!FDB || !FDBConnectionOn)
        return;
    set_gViewEnabled(true);
    // Both areas are pointed at the file's caches before UpdateViewCash fills them.
    ChartP->SetCashPtr(&FDB->unionData(), &FDB->revisionArr(), &FLineColors, &FDB->executeTask());
    GridP->SetCashPtr(&FDB->unionData(), &FDB->revisionArr(), &FLineColors, &FDB->executeTask());
    FDB->UpdateViewCash();
    SendTestDataFromCash();
    WireChartNewPos();
}

// The area that did not move the cursor follows the one that did: the table refills
// after a click in the chart, the chart repaints after a click in the table.
void TBaseArchPanel::NewPos(QObject* sender)
{
    if (sender == ChartP)
        GridP->UpdateGridDataFromCash();
    else
        ChartP->update();
}

void TBaseArchPanel::AskNewTime(const Tarch_time& time)
{
    if (!FDB || !FDBConnectionOn)
        return;
    FDB->set_gStart_time(time);
    // The cache is emptied before UpdateViewCash runs from the new start time.
    FDB->unionData().rec_count = 0;
    FDB->unionData().cursor_id = 0;
    FDB->UpdateViewCash();
    GridP->UpdateGridDataFromCash(); // the table follows the rebuilt cache
}

bool TBaseArchPanel::OpenPrintDialog(bool fromCursor)
{
    // Returns false when there is no dialog, no open file, or no selected channel.
    if (!PrintDlgP || !FDB || !FDB->isDB_open() || FDB->executeTask().channels_count <= 0)
        return false;
    const TTime_Interval archive = FDB->gTime_Interval();
    if (fromCursor) {
        const Tarch_union_cash& d = FDB->unionData();
        // The interval runs from the cursor record's time, clamped into the archive, to the
        // archive's end. For example, archive 1000..5000 with the cursor at 6000 gives 5000..5000.
        // An empty cache starts at the archive's beginning.
        const std::int32_t from = d.rec_count > 0 ? d.ch_time[d.cursor_id].sec_t : archive.time_from;
        FDB->userInterval() = { std::clamp(from, archive.time_from, archive.time_to), archive.time_to };
    } else {
        FDB->userInterval() = archive;
    }
    PrintDlgP->set_gSerialNum(FDB->gSerialNum());
    PrintDlgP->set_gArch_Interval(archive);
    PrintDlgP->SetCashPtr(const_cast<Tarch_union_cash*>(&FDB->unionPrintData()), &FDB->revisionPrintArr(),
        &FDB->userInterval(), &FLineColors, &FDB->executeTask());
    PrintDlgP->RestartPrint();
    PrintDlgP->DropActiveBtn();
    PrintDlgP->set_gPreviewShow(true);
    PrintDlgP->show();
    PrintDlgP->raise();
    PrintDlgP->update();
    return true;
}

void TBaseArchPanel::ClosePrintDialog()
{
    if (FDB)
        FDB->FinalizeWorkData();
    PrintDlgP->hide();
    // The pens may have changed in the print dialog.
    ChartP->update();
    GridP->update();
}

TSelectTimeDlg* TBaseArchPanel::timeSelector() const
{
    return FTimeSelector.data();
}

void TBaseArchPanel::OpenTimeDialog()
{
    if (!FDB || !FDBConnectionOn)
        return;
    // The areas stay disabled while the dialog is open; CloseTimeDialog and ApplyTime enable them
    // again.
    setAreasEnabled(false);
    delete FTimeSelector;
    const Tarch_union_cash& d = FDB->unionData();
    const Tarch_time cursor
        = d.rec_count > 0 ? d.ch_time[d.cursor_id] : Tarch_time { FDB->gTime_Interval().time_to, 0 };
    auto* dlg = new TSelectTimeDlg(this, cursor, FDB->gTime_Interval());
    const int S = MidP->gSideTF() ? TSidePanel::kWidth : 0;
    // Placed at the mid bar's time field shifted by the side width, and centred vertically on the
    // mid bar.
    dlg->move(MidP->gTimeLeft() + S, MidP->y() + TMidPanel::kHeight / 2 - dlg->height() / 2);
    dlg->onCloseDlg = [this](QObject*) { CloseTimeDialog(); };
    dlg->onApplyTime = [this](QObject*, const Tarch_time& t) { ApplyTime(t); };
    FTimeSelector = dlg;
    dlg->show();
    dlg->raise();
}

void TBaseArchPanel::CloseTimeDialog()
{
    // Uses deleteLater because this runs from the dialog's own callback, so the dialog must
    // outlive that call.
    if (FTimeSelector)
        FTimeSelector->deleteLater();
    FTimeSelector = nullptr;
    setAreasEnabled(true);
}

void TBaseArchPanel::ApplyTime(const Tarch_time& time)
{
    setAreasEnabled(true);
    if (FDB) {
        Tarch_union_cash& d = FDB->unionData();
        // -1 for an empty cache, so any chosen time reloads; choosing the cursor's own time leaves
        // the cache as it is.
        const std::int32_t cursorSec = d.rec_count > 0 ? d.ch_time[d.cursor_id].sec_t : -1;
        if (time.sec_t != cursorSec) {
            // Same reload as AskNewTime, but the chart and table are also refreshed and the
            // chart's onNewPos is wired.
            FDB->set_gStart_time(time);
            d.rec_count = 0;
            d.cursor_id = 0;
            FDB->UpdateViewCash();
            SendTestDataFromCash();
            WireChartNewPos();
        }
    }
    if (FTimeSelector)
        FTimeSelector->deleteLater();
    FTimeSelector = nullptr;
}
