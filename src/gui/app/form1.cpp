#include "app/form1.h"

#include "app/app_fonts.h"
#include "app/main_window.h"
#include "dialogs/file_export_dialogs.h"
#include "foundation/home.h"
#include "foundation/log.h"
#include "toolkit/about_panel.h"
#include "toolkit/theme_colors.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSplitter>

namespace {

const QString kUnit = QStringLiteral("Unit1");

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
    COMPortList.clear();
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
    DestroyPanels();
}

// The base panel goes first: it owns every device source, so destroying it stops all
// communication threads and timers before any panel or dialog they report to is gone.
void TForm1::DestroyPanels()
{
    DestroyStep(QStringLiteral("myBP"), [this] {
        destroyPanel(myBP);
        tempSender = nullptr; // child panels belonged to the base panel
    });
    DestroyStep(QStringLiteral("COMPortList"), [this] { COMPortList.clear(); });
    DestroyStep(QStringLiteral("mySourcePanel"), [this] { destroyPanel(mySourcePanel); });
    DestroyStep(QStringLiteral("mySplitter"), [this] { destroyPanel(mySplitter); });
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
void TForm1::FormStartMoveSize() { }
void TForm1::FormEndMoveSize() { }

// Commands; each subsystem attaches its action to its command.
void TForm1::ctb1Click() { }
void TForm1::ctb2Click() { }
void TForm1::ctbStartClick() { }
void TForm1::ctbStopClick() { }
void TForm1::ToolButton3Click() { }
void TForm1::ctb_send_test_dataClick() { }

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
    if (arch_panel) {
        arch_panel->raise();
        return;
    }
    arch_panel = new TArch_exp_panel(FWindow->clientArea(), FFileChooser);
    arch_panel->onCloseExp = [this](QObject*) { CloseArchiveFileDialog(); };
    arch_panel->show();
    arch_panel->raise();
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
    if (jour_panel) {
        jour_panel->raise();
        return;
    }
    jour_panel = new TJournal_exp_panel(FWindow->clientArea(), FFileChooser);
    jour_panel->onCloseExp = [this](QObject*) { CloseJournalFileDialog(); };
    jour_panel->show();
    jour_panel->raise();
    LogInfo(kUnit, QStringLiteral("OpenJournalFileDialog"), QStringLiteral("Journal file dialog open"));
}

void TForm1::CloseJournalFileDialog()
{
    releaseExportDialog(jour_panel);
    jour_panel = nullptr;
    LogInfo(kUnit, QStringLiteral("CloseJournalFileDialog"), QStringLiteral("Close journal file dialog"));
}
