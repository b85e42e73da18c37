#include "app/form1.h"

#include "app/main_window.h"
#include "dialogs/connect_panel.h"
#include "dialogs/file_export_dialogs.h"
#include "dialogs/remote_export_dialogs.h"
#include "foundation/home.h"
#include "foundation/log.h"
#include "live/base_panel.h"
#include "live/device_list.h"
#include "live/source_panel.h"
#include "toolkit/about_panel.h"
#include "toolkit/app_fonts.h"
#include "toolkit/theme_colors.h"
#include "transfer/download_job.h"
#include "transfer/recorder_test.h"
#include "viewer/base_arch_panel.h"
#include "viewer/grid_panel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSplitter>

#include <functional>

namespace {

const QString kUnit = QStringLiteral("Unit1");
// The longest the close waits for the recorder to confirm the cancel of a download.
constexpr int kCancelWaitMs = 5000;

template <class T>
concept CompleteType = requires
{
    sizeof(T);
};

// Deletes an owned panel and sets the member back to none. A panel type that is only
// declared in this file cannot be deleted from here; such a panel is a child of the
// client area, which deletes it together with the window.
template <class T> void destroyPanel(T*& panel)
{
    if constexpr (CompleteType<T>)
        delete panel;
    panel = nullptr;
}

// Raises the export dialog already open, or opens one over `area` that asks to be
// closed through `close`. True when a new one was opened.
template <class Dialog>
bool raiseOrOpen(
    Dialog*& dialog, QWidget* area, const velomark::dialogs::TFileChooser& chooser, std::function<void()> close)
{
    if (dialog) {
        dialog->raise();
        return false;
    }
    dialog = new Dialog(area, chooser);
    dialog->onCloseExp = [close = std::move(close)](QObject*) { close(); };
    dialog->show();
    dialog->raise();
    return true;
}

} // namespace

TForm1::TForm1(QObject* parent)
    : QObject(parent)
    , FWindow(std::make_unique<velomark::MainWindow>())
{
    ConnectWindow();
    FormCreate();
}

TForm1::~TForm1()
{
    if (!FClosed) {
        bool canClose = true;
        FormCloseQuery(canClose);
    }
    FWindow->FonShow = nullptr;
    FWindow->FonCloseQuery = nullptr;
    FWindow->FonStartMoveSize = nullptr;
    FWindow->FonEndMoveSize = nullptr;
    FWindow.reset();
}

void TForm1::ConnectWindow()
{
    velomark::MainWindow* w = FWindow.get();
    w->FonShow = [this](QObject*) { FormShow(); };
    w->FonCloseQuery = [this](QObject*, bool& canClose) { FormCloseQuery(canClose); };
    w->FonStartMoveSize = [this](QObject*) { FormStartMoveSize(); };
    w->FonEndMoveSize = [this](QObject*) { FormEndMoveSize(); };

    connect(w->ctb1, &QAction::triggered, this, &TForm1::ctb1Click);
    connect(w->ctb2, &QAction::triggered, this, &TForm1::ctb2Click);
    connect(w->ctbStart, &QAction::triggered, this, &TForm1::ctbStartClick);
    connect(w->ctbStop, &QAction::triggered, this, &TForm1::ctbStopClick);
    connect(w->ToolButton3, &QAction::triggered, this, &TForm1::ToolButton3Click);
    connect(w->ctb_send_test_data, &QAction::triggered, this, &TForm1::ctb_send_test_dataClick);
    connect(w->arch1, &QAction::triggered, this, &TForm1::arch1Click);
    connect(w->jour1, &QAction::triggered, this, &TForm1::jour1Click);
    connect(w->About1, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::FormCreate()
{
    velomark::ui::registerProgramFonts(); // a face that fails is simply not there
    Init_app_settings();
    LogInfo(
        kUnit, QStringLiteral("TForm1.FormCreate"), QStringLiteral(" ======== Start application ======== ======== "));
    tempSender = nullptr;
    CreatePanels();
}

// The client area is filled in this order: the device list and its splitter, the
// live area (which starts in design mode), the source selection panel, then the
// list of serial ports. Each subsystem adds its panel here as it is attached.
void TForm1::CreatePanels()
{
    FRecorders = std::make_unique<velomark::WindowRecorders>();
    CreateDeviceList();
    CreateBasePanel();
    CreateSourcePanel();
    AttachLiveArea();
    CreateCOMPortList();
    AttachRemoteExport();
}

bool TForm1::Init_app_settings()
{
    const QString dir = velomark::homePath(QStringLiteral("settings/"));
    if (QDir().mkpath(dir) && QFileInfo(dir).isDir()) {
        LogInfo(kUnit, QStringLiteral("Init_app_settings"), QStringLiteral("Settings folder exists: ") + dir);
        return true;
    }
    LogError(kUnit, QStringLiteral("Init_app_settings"), QStringLiteral("failed to create settings folder: ") + dir);
    return false;
}

void TForm1::FormShow()
{
    velomark::ui::setThemeColors();
    FWindow->setClientColor(velomark::ui::themeColor(0));
}

void TForm1::FormCloseQuery(bool& CanClose)
{
    CanClose = true;
    if (FClosed)
        return;
    FClosed = true;
    LogInfo(kUnit, QStringLiteral("TForm1.FormCloseQuery"),
        QStringLiteral(" ======== Close application ======== ========  "));
    SaveLiveLayout(); // the screen as it is, before the live area goes
    DestroyPanels();
}

// The live area and the recorders go first: destroying the recorders stops all
// communication threads and timers before any panel or dialog they report to is gone.
void TForm1::DestroyPanels()
{
    DestroyStep(QStringLiteral("myBP"), [this] {
        // a download still running is cancelled at the recorder before its source stops
        if (FRecorders && (FArchExpDlg || FJourExpDlg))
            velomark::remote::endRemoteExportBeforeStopping(FRecorders->owner(), kCancelWaitMs);
        destroyPanel(myBP);
        tempSender = nullptr; // child panels belonged to the live area
        FRecorders.reset();
    });
    DestroyStep(QStringLiteral("COMPortList"), [this] { COMPortList.clear(); });
    DestroyStep(QStringLiteral("mySourcePanel"), [this] { destroyPanel(mySourcePanel); });
    DestroyStep(QStringLiteral("mySplitter"), [this] {
        ReleaseDeviceList();
        destroyPanel(mySplitter);
    });
    DestroyStep(QStringLiteral("myDP"), [this] { destroyPanel(myDP); });
    DestroyStep(QStringLiteral("myBAP"), [this] { destroyPanel(myBAP); });
    // Dialogs still open are children of the window; they go before it, sources already stopped.
    DestroyStep(QStringLiteral("myCP"), [this] { destroyPanel(myCP); });
    DestroyStep(QStringLiteral("arch_panel"), [this] { destroyPanel(arch_panel); });
    DestroyStep(QStringLiteral("jour_panel"), [this] { destroyPanel(jour_panel); });
    DestroyStep(QStringLiteral("FArchExpDlg"), [this] { destroyPanel(FArchExpDlg); });
    DestroyStep(QStringLiteral("FJourExpDlg"), [this] { destroyPanel(FJourExpDlg); });
    DestroyStep(QStringLiteral("Fabout_prg"), [this] { destroyPanel(Fabout_prg); });
}

void TForm1::DestroyStep(const QString& member, const std::function<void()>& destroy)
{
    if (FonDestroyStep)
        FonDestroyStep(this, member);
    destroy();
}

// The live area and the archive viewer stop re-laying themselves out while the user
// drags the window; they attach here.
void TForm1::FormStartMoveSize()
{
    LiveStartMoveSize();
    if (myBAP)
        myBAP->EnterMove();
}

void TForm1::FormEndMoveSize()
{
    LiveEndMoveSize();
    if (myBAP)
        myBAP->ExitMove();
}

// Commands; each subsystem attaches its action to its command.
// The archive viewer covers the client area while its button is down.
void TForm1::ToolButton3Click()
{
    velomark::MainWindow* w = FWindow.get();
    if (w->ToolButton3->isChecked()) {
        if (!myBAP) {
            ShowDeviceList(false);
            w->ctb1->setEnabled(false);
            myBAP = new TBaseArchPanel(w->clientArea());
            myBAP->show();
            myBAP->set_gViewEnabled(false);
            w->ctb_send_test_data->setEnabled(true);
        }
        w->setButtonImage(w->ToolButton3, 6);
    } else {
        if (myBAP) {
            delete myBAP;
            myBAP = nullptr;
            ctb1Click();
            w->ctb1->setEnabled(true);
            w->ctb_send_test_data->setEnabled(false);
        }
        w->setButtonImage(w->ToolButton3, 8);
    }
}

void TForm1::ctb_send_test_dataClick()
{
    if (myBAP)
        myBAP->SendTestDataFromCash();
}

bool TForm1::OpenArchive(const QString& path, const Tarch_time* at)
{
    velomark::MainWindow* w = FWindow.get();
    if (!myBAP) {
        w->ToolButton3->setChecked(true);
        ToolButton3Click();
    }
    return myBAP->ShowArchiveFile(path, at);
}

QString TForm1::ArchiveOpenFailure() const
{
    return myBAP ? myBAP->openFailure() : QString();
}

void TForm1::OpenArchiveTimeDialog()
{
    if (myBAP)
        myBAP->OpenTimeDialog();
}

void TForm1::OpenArchivePrintDialog()
{
    if (myBAP)
        myBAP->OpenPrintDialog(false);
}

bool TForm1::OpenArchivePenDialog(int column)
{
    return myBAP && myBAP->GridP && myBAP->GridP->OpenPenDialog(column);
}

// The About panel lies over the top-left corner of the client area until the pointer
// leaves it.
void TForm1::About1Click()
{
    if (Fabout_prg) {
        Fabout_prg->raise();
        return;
    }
    Fabout_prg = new TAboutPanel(FWindow->clientArea(), QPoint(0, 0));
    Fabout_prg->FOnMouseLeave = [this](QObject*) {
        TAboutPanel* panel = Fabout_prg;
        Fabout_prg = nullptr;
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
    };
    Fabout_prg->show();
    Fabout_prg->raise();
}

void TForm1::arch1Click()
{
    OpenArchiveFileDialog();
}

void TForm1::jour1Click()
{
    OpenJournalFileDialog();
}

// A file export dialog is a panel over the client area; it reports that it wants to
// close, and is released here (after its export worker, if one runs, has ended).
void TForm1::OpenArchiveFileDialog()
{
    if (raiseOrOpen(arch_panel, FWindow->clientArea(), FFileChooser, [this] { CloseArchiveFileDialog(); }))
        LogInfo(kUnit, QStringLiteral("OpenArchiveFileDialog"), QStringLiteral("Archive file dialog open"));
}

void TForm1::CloseArchiveFileDialog()
{
    releaseExportDialog(arch_panel);
    arch_panel = nullptr;
    LogInfo(kUnit, QStringLiteral("CloseArchiveFileDialog"), QStringLiteral("Close archive file dialog"));
}

void TForm1::OpenJournalFileDialog()
{
    if (raiseOrOpen(jour_panel, FWindow->clientArea(), FFileChooser, [this] { CloseJournalFileDialog(); }))
        LogInfo(kUnit, QStringLiteral("OpenJournalFileDialog"), QStringLiteral("Journal file dialog open"));
}

void TForm1::CloseJournalFileDialog()
{
    releaseExportDialog(jour_panel);
    jour_panel = nullptr;
    LogInfo(kUnit, QStringLiteral("CloseJournalFileDialog"), QStringLiteral("Close journal file dialog"));
}
