#pragma once
// The viewer's side panel: mode selector, "Открыть файл", the channel selector of
// the opened file, "Просмотр архива" and "Диалог печати". It also shows why a
// chosen file could not be opened.

#include "foundation/records.h"
#include "view/view_engine.h"
#include "viewer/arch_view_panel.h"
#include "viewer/drawn_button.h"
#include "viewer/viewer_types.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class TBuildGroupPanel;
class TMultiButtonPanel;

class TSidePanel : public TArchView_Widget_panel {
public:
    static constexpr int kWidth = 250;

    explicit TSidePanel(QWidget* owner);

    TDT_btn btnOpenFile;
    TDT_btn btnRunQuery;
    TDT_btn btnRunPrintDlg;

    TArchViewRegim regim() const { return FRegim; }
    void setRegim(TArchViewRegim regim);
    TBuildGroupPanel* channelsSelector() const;
    void ShowChannelsSelector(const Texp_channels& present, Texec_task* task, const QString& items);
    void removeChannelsSelector();
    // A reason shown under the buttons (empty: none).
    void setMessage(const QString& text);
    QString message() const { return FMessage; }
    void setQueryButtonsEnabled(bool on);

    // The file chooser's answer (what the file dialog gives back).
    void fileChosen(const QString& path);
    // A left press at a panel point (what the mouse does).
    void press(const QPoint& pos);

    std::function<void(QObject* sender, TArchViewRegim regim)> onChangeRegim;
    std::function<void(QObject* sender, const QString& path)> onSendPathToDB;
    std::function<void(QObject* sender)> onRunQuery;
    std::function<void(QObject* sender)> onRunPrintDlg;
    // Replaces the platform file dialog (tests); returns the chosen path or "".
    std::function<QString()> chooseFile;

protected:
    void PaintContent(QPainter& p) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void runFileChoice();
    bool anyChannelSelected() const;

    TArchViewRegim FRegim = F_FILE;
    TMultiButtonPanel* FSelectRegim_panel = nullptr;
    QPointer<TBuildGroupPanel> FChannelsSelect;
    QString FMessage;
};
