#pragma once
// Buttons: the owner-drawn group (toggle) button and the button bar made of them,
// and the platform push buttons in the program's font.

#include "toolkit/widget_panel.h"

#include <QPushButton>
#include <QString>
#include <QVector>

#include <functional>

using TIndexEvent = std::function<void(QObject* Sender, int Index)>;

enum TGroupBtnStyle { gr_btn_style1 = 0, gr_btn_style2 = 1 };

class TGroupButton : public TWidget_panel {
    Q_OBJECT

public:
    explicit TGroupButton(QWidget* owner = nullptr);

    QString FCaption;
    int FIndex = 0;
    bool FChecked = false;
    TGroupBtnStyle FButtonStyle = gr_btn_style1;
    TIndexEvent FChangeIndex; // (self, FIndex) on a click

    void setCaption(const QString& caption);
    void setChecked(bool checked);
    void setButtonStyle(TGroupBtnStyle style);
    // What a click does: raises FChangeIndex(self, FIndex).
    void Click();

protected:
    void PaintContent(QPainter& Canvas) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

namespace velomark::ui {

// Width of a horizontal button bar that sizes itself: 2 x left margin + (widest
// caption + 10) x count + (count - 1) x gap.
int buttonBarWidth(int leftMargin, int widestCaption, int count, int itemsMargin);
// Width of each button of a bar `panelWidth` wide (integer division).
int buttonBarItemWidth(int panelWidth, int leftMargin, int count, int itemsMargin);

} // namespace velomark::ui

// A bar of group buttons, one per item of a ";" list, exactly one of them checked.
class TMultiButtonPanel : public TWidget_panel {
    Q_OBJECT

public:
    TMultiButtonPanel(QWidget* AOwner, const QString& StrSource);

    int gItemIndex() const { return FItemIndex; }
    // Accepted for 0 <= value < count; checks that button. Raises nothing.
    void setgItemIndex(int value);
    // Colour of the bar and of every button.
    void setgColor(const QColor& c);
    TGroupBtnStyle gButtonStyle() const { return FButtonStyle; }
    void setgButtonStyle(TGroupBtnStyle style);
    void setOrientation(int orientation);
    void setAutoSize(bool on);
    void setMargins(int leftMargin, int topMargin, int itemsMargin);

    TGroupButton* button(int i) const { return FBtnArr.value(i); }
    int itemCount() const { return FItemCount; }

    TIndexEvent FChangeIndex; // onChangeIndex: (self, new index) when the operator picks another button

    QString FStrSource;
    int FItemCount = 0;
    int FItemIndex = 0;
    QVector<TGroupButton*> FBtnArr;
    TGroupBtnStyle FButtonStyle = gr_btn_style1;
    int FOrientation = 0; // 0 horizontal, 1 vertical
    bool FAutoSize = true;
    int FLeftMargin = 0;
    int FTopMargin = 0;
    int FItemsMargin = 0;

protected:
    void UpdatePanelRect() override;

private:
    void buttonClicked(int index);
    void layoutButtons();
    bool FLayingOut = false;
};

// The platform push button in the program's font (Tahoma 12).
class TBaseButton : public QPushButton {
    Q_OBJECT

public:
    explicit TBaseButton(QWidget* owner = nullptr);
};

// A push button that shows a date as "dd.mm.yy"; 100 x 27.
class TEditButton : public TBaseButton {
    Q_OBJECT

public:
    explicit TEditButton(QWidget* owner = nullptr);

    double Date_value() const { return FDate_value; }
    void setDate_value(double value);

    double FDate_value = 0; // days since 1899-12-30
};
