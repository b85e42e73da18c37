/*
 * Draws the viewer's side panel and turns its clicks into callbacks. The three buttons are TDT_btn
 * records: PaintContent draws them and the mouse handlers hit-test them by Frect. Index changes of
 * the mode selector go through setRegim to onChangeRegim. Only the channel selector's selection
 * count decides whether the query and print buttons work. A chosen file disables them again before
 * its path goes to onSendPathToDB.
 */
#include "viewer/side_panel.h"

#include "foundation/helpers.h"
#include "toolkit/buttons.h"
#include "toolkit/theme_colors.h"
#include "viewer/build_group_panel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

using velomark::ui::themeColor;

// The rectangles are given by corner points, so each button spans x 5..245 of the 250-pixel panel.
TSidePanel::TSidePanel(QWidget* owner)
    : TArchView_Widget_panel(owner)
    , btnOpenFile(makeViewerButton(QRect(QPoint(5, 40), QPoint(245, 80)), QStringLiteral("Открыть файл")))
    , btnRunQuery(makeViewerButton(QRect(QPoint(5, 410), QPoint(245, 450)), QStringLiteral("Просмотр архива")))
    , btnRunPrintDlg(makeViewerButton(QRect(QPoint(5, 455), QPoint(245, 495)), QStringLiteral("Диалог печати")))
{
    set_gColor(themeColor(0));
    set_gBorder(QStringLiteral("1101"));
    // Tracking delivers mouseMoveEvent without a pressed button, which the buttons' hover handling
    // in CatchCursor relies on.
    setMouseTracking(true);
    // Mode selector "Файл;База;Прибор" at (5, 5, 245, 35).
    FSelectRegim_panel = new TMultiButtonPanel(this, QStringLiteral("Файл;База;Прибор;"));
    FSelectRegim_panel->setgButtonStyle(gr_btn_style2);
    FSelectRegim_panel->setAutoSize(false);
    FSelectRegim_panel->SetSize(QRect(QPoint(5, 5), QPoint(245, 35)));
    // The selector's index is cast straight to TArchViewRegim, so its item order must match
    // F_FILE, F_DATABASE, F_DEVICE.
    FSelectRegim_panel->FChangeIndex = [this](QObject*, int index) { setRegim(static_cast<TArchViewRegim>(index)); };
    // Both buttons stay disabled until a channel selector reports a selection.
    btnRunQuery.FEnabled = false;
    btnRunPrintDlg.FEnabled = false;
}

void TSidePanel::setRegim(TArchViewRegim regim)
{
    // Repeating the current mode does nothing. Because FRegim is stored before setgItemIndex, any
    // call the selector makes back through FChangeIndex ends here.
    if (regim == FRegim)
        return;
    FRegim = regim;
    FSelectRegim_panel->setgItemIndex(regim);
    if (onChangeRegim)
        onChangeRegim(this, regim);
}

void TSidePanel::resizeEvent(QResizeEvent* event)
{
    TArchView_Widget_panel::resizeEvent(event);
    // The selector fills the band y 85..404, between the file button ending at 80 and the query
    // button starting at 410, and follows the panel's width.
    if (FChannelsSelect)
        FChannelsSelect->setGeometry(0, 85, width(), 320);
}

TBuildGroupPanel* TSidePanel::channelsSelector() const
{
    return FChannelsSelect.data();
}

void TSidePanel::removeChannelsSelector()
{
    // FChannelsSelect is a QPointer, so deleting it leaves it null and a second call deletes
    // nothing. anyChannelSelected is then false, and press ignores the query and print buttons.
    delete FChannelsSelect;
}

void TSidePanel::ShowChannelsSelector(const Texp_channels& present, Texec_task* task, const QString& items)
{
    // At most one selector exists; the previous one goes first.
    delete FChannelsSelect;
    auto* sel = new TBuildGroupPanel(this, 8, items, task, &present);
    sel->set_gDevideByPage(true);
    sel->setGeometry(0, 85, width(), 320);
    sel->set_gShowCaption(true);
    sel->set_gCaption(QStringLiteral("Выбор каналов"));
    sel->set_gShowCounter(true);
    sel->set_gColor(themeColor(4));
    sel->set_gCellFontSize(10);
    sel->onChangeSelected = [this](QObject*) { setQueryButtonsEnabled(anyChannelSelected()); };
    FChannelsSelect = sel;
    sel->show();
    // Sets the buttons for the new selector's initial selection count.
    setQueryButtonsEnabled(anyChannelSelected());
}

bool TSidePanel::anyChannelSelected() const
{
    return FChannelsSelect && FChannelsSelect->gSelCount() > 0;
}

void TSidePanel::setQueryButtonsEnabled(bool on)
{
    btnRunQuery.FEnabled = on;
    btnRunPrintDlg.FEnabled = on;
    // Disabling also clears each button's active state, so neither keeps it while unusable.
    if (!on) {
        btnRunQuery.SetgActive(false);
        btnRunPrintDlg.SetgActive(false);
    }
    update();
}

void TSidePanel::setMessage(const QString& text)
{
    FMessage = text;
    update();
}

void TSidePanel::PaintContent(QPainter& p)
{
    p.fillRect(rect(), gColor());
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(12);
    p.setFont(f);
    for (const TDT_btn* b : { &btnOpenFile, &btnRunQuery, &btnRunPrintDlg })
        paintViewerButton(p, *PanelText(), *b, 5, 12);
    // Antialiasing covers the buttons only, not the message text.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!FMessage.isEmpty()) {
        f.setPointSize(10);
        p.setFont(f);
        p.setPen(themeColor(6));
        // The message sits in a word-wrapped box from y 500, below the print button that ends at y
        // 495.
        p.drawText(QRect(8, 500, width() - 16, 90), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FMessage);
    }
}

void TSidePanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    bool repaint = false;
    btnOpenFile.CatchCursor(pos.x(), pos.y(), repaint);
    btnRunQuery.CatchCursor(pos.x(), pos.y(), repaint);
    btnRunPrintDlg.CatchCursor(pos.x(), pos.y(), repaint);
    // All three buttons share one flag, so a single update covers a change on any of them.
    if (repaint)
        update();
}

void TSidePanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}

void TSidePanel::press(const QPoint& pos)
{
    // The file button works in every state, even when no selector exists.
    if (btnOpenFile.Frect.contains(pos)) {
        runFileChoice();
        return;
    }
    // Without a selected channel both query buttons do nothing, whatever FEnabled says.
    if (!anyChannelSelected())
        return;
    if (btnRunQuery.FEnabled && btnRunQuery.Frect.contains(pos)) {
        if (onRunQuery)
            onRunQuery(this);
    } else if (btnRunPrintDlg.FEnabled && btnRunPrintDlg.Frect.contains(pos)) {
        if (onRunPrintDlg)
            onRunPrintDlg(this);
    }
}

void TSidePanel::runFileChoice()
{
    QString path;
    // When the chooseFile hook is set, it replaces the dialog entirely.
    if (chooseFile) {
        path = chooseFile();
    } else {
        QFileDialog dlg(
            this, QStringLiteral("Открыть файл архива"), LoadLastDbDir(), QStringLiteral("Файл архива Ж4837 (*.rad)"));
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().first();
    }
    // An empty path means the choice was cancelled, and nothing changes.
    if (!path.isEmpty())
        fileChosen(path);
}

void TSidePanel::fileChosen(const QString& path)
{
    // The buttons go off before the path is sent, so they stay off until a selector for the new
    // file reports a selection. The folder is saved for LoadLastDbDir, so the next dialog opens
    // there.
    setQueryButtonsEnabled(false);
    SaveLastDbDir(QFileInfo(path).absolutePath());
    if (onSendPathToDB)
        onSendPathToDB(this, QFileInfo(path).absoluteFilePath());
}
