/*
 * Builds a fixed-size window laid out in three columns of toolkit controls, each shown in one or
 * more states. A local helper puts a small label above each control, moves the control just below
 * it, and tags named controls with a "galleryType" property. control() finds controls by that tag.
 * Three local panels paint text samples, the palette and owner-drawn buttons. The channel selector
 * reads and writes two lists held as window members, so both outlive it.
 */
#include "toolkit/gallery.h"

#include "toolkit/about_panel.h"
#include "toolkit/buttons.h"
#include "toolkit/calendar.h"
#include "toolkit/check_panel.h"
#include "toolkit/color_map.h"
#include "toolkit/dt_btn.h"
#include "toolkit/edits.h"
#include "toolkit/multi_select_panel.h"
#include "toolkit/progress.h"
#include "toolkit/select_grid.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/theme_colors.h"
#include "toolkit/time_interval_panel.h"
#include "toolkit/widget_panel.h"

#include "foundation/arch_time.h"
#include "foundation/text_format.h"

#include <QLabel>
#include <QPainter>

namespace velomark::ui {
namespace {

// Height kept for the label above a control. put() places the control at y + kLabelHeight + 2.
constexpr int kLabelHeight = 16;

// Texts at every alignment, rotated texts and two-line texts.
class TextSamples : public TWidget_panel {
public:
    // Shows TTextOut's alignments, rotation, two-line and automatic-size output in fixed cells.
    explicit TextSamples(QWidget* owner)
        : TWidget_panel(owner)
    {
        FColor = themeColor(4);
        // Border mask with every edge digit set.
        FBorder = QStringLiteral("1111");
    }

protected:
    void PaintContent(QPainter& Canvas) override
    {
        TTextOut* t = PanelText();
        const QColor cellLine = themeColor(5);
        // A 3 x 3 grid of 110 x 44 steps from (5, 5). Each cell is 4 px smaller to leave gaps. For
        // example, h = 2, v = 1 gives the cell (225, 49, 106, 40).
        const int cw = 110, ch = 44;
        // Horizontal texts: one cell per alignment pair.
        const char* hNames[] = { "L", "R", "C" };
        const char* vNames[] = { "T", "B", "C" };
        for (int v = 0; v < 3; ++v)
            for (int h = 0; h < 3; ++h) {
                const QRect cell(5 + h * cw, 5 + v * ch, cw - 4, ch - 4);
                Canvas.setPen(cellLine);
                Canvas.drawRect(cell.adjusted(0, 0, -1, -1));
                Canvas.setPen(themeColor(3));
                Canvas.setFont(controlFont(9));
                // The text drawer's size is set to match the canvas font set just above.
                t->setgFontSize(9);
                // h and v go to TextToCanvas directly as alignment values; the labels name them in
                // that order.
                t->TextToCanvas(
                    QStringLiteral("Текст ") + QLatin1String(hNames[h]) + QLatin1String(vNames[v]), cell, h, v);
            }
        // Rotated texts: up and down at three alignments.
        const int top = 5 + 3 * ch + 4;
        const int rw = 44, rh = 120;
        const TRotationAngle angles[] = { tr90AntiClockWise, tr90ClockWise };
        int x = 5;
        // Six 40 x 120 cells at a 44 px step, the two angles each at alignments 0..2. After the
        // loop, x is 5 + 6 * 44 = 269.
        for (TRotationAngle a : angles)
            for (int al = 0; al < 3; ++al) {
                const QRect cell(x, top, rw - 4, rh);
                Canvas.setPen(cellLine);
                Canvas.drawRect(cell.adjusted(0, 0, -1, -1));
                Canvas.setPen(themeColor(3));
                Canvas.setFont(controlFont(9));
                // The same value al is used for both the horizontal and the vertical alignment.
                t->VerticalTextToCanvas(
                    a == tr90AntiClockWise ? QStringLiteral("Вверх") : QStringLiteral("Вниз"), cell, a, al, al);
                x += rw;
            }
        // Two rotated lines, then two horizontal lines in a cell of their own.
        const QRect twoRot(x, top, 60, rh);
        Canvas.setPen(cellLine);
        Canvas.drawRect(twoRot.adjusted(0, 0, -1, -1));
        Canvas.setPen(themeColor(3));
        Canvas.setFont(controlFont(9));
        t->VerticalTwoLineTextToCanvas(
            QStringLiteral("Канал 1"), QStringLiteral("°C"), twoRot, tr90AntiClockWise, haCenter, vaCenter);
        // Starts 6 px under the rotated cells (141 + 120 + 6 = 267) and is as wide as the 3 x 3
        // grid.
        const QRect twoLines(5, top + rh + 6, cw * 3 - 4, 44);
        Canvas.setPen(cellLine);
        Canvas.drawRect(twoLines.adjusted(0, 0, -1, -1));
        Canvas.setPen(themeColor(3));
        t->setgFontSize(10);
        t->TwoLinesTextToCanvas(
            QStringLiteral("Первая строка"), QStringLiteral("вторая строка"), twoLines, haCenter, vaCenter);
        // Automatic size: the text fills its box.
        const QRect autoBox(5, twoLines.bottom() + 6, cw * 3 - 4, 40);
        Canvas.setPen(cellLine);
        Canvas.drawRect(autoBox.adjusted(0, 0, -1, -1));
        Canvas.setPen(themeColor(6));
        Canvas.setFont(controlFont(8));
        // Automatic size is on only for this one call. It is turned off again because the same
        // PanelText object serves the next paint, which starts from fixed sizes.
        t->setAutoFontSizeOn(true);
        t->TextToCanvas(QStringLiteral("Автоматический размер"), autoBox, haCenter, vaCenter);
        t->setAutoFontSizeOn(false);
    }
};

// The 48 palette colours and the 8 greys as numbered swatches.
class PaletteSamples : public TWidget_panel {
public:
    // Shows the 48 palette colours and the 8 greys as numbered swatches.
    explicit PaletteSamples(QWidget* owner)
        : TWidget_panel(owner)
    {
        FColor = themeColor(0);
    }

protected:
    void PaintContent(QPainter& Canvas) override
    {
        // A fresh map is built on each paint; its constructor fills both arrays.
        const TColorMap map;
        const int s = 26;
        Canvas.setFont(controlFont(7));
        // Colours fill 4 rows of 12 at a 28 px pitch, so colour 25 sits at column 1, row 2, at
        // (32, 60). The greys share one row below, at y = 4 + 112 + 4 = 120.
        for (int i = 0; i < TColorMap::ColorCount + TColorMap::GreyCount; ++i) {
            const bool grey = i >= TColorMap::ColorCount;
            const int k = grey ? i - TColorMap::ColorCount : i;
            const QRect r = grey ? QRect(4 + k * (s + 2), 4 + 4 * (s + 2) + 4, s, s)
                                 : QRect(4 + (k % 12) * (s + 2), 4 + (k / 12) * (s + 2), s, s);
            // Greys are read from the array directly because GetBWbyIndex would show grey 7 as
            // grey 0.
            const QColor c = toQColor(grey ? map.FBlackWhiteMapArr[std::size_t(k)] : map.GetColorByIndex(k));
            Canvas.fillRect(r, c);
            // Black numbers go on light swatches and white on dark, split at a lightness of 140.
            Canvas.setPen(c.lightness() > 140 ? Qt::black : Qt::white);
            Canvas.drawText(r, Qt::AlignCenter, QString::number(k));
        }
    }
};

// Owner-drawn date buttons in their three colour styles, common and active.
class DateButtons : public TWidget_panel {
public:
    // Shows six owner-drawn buttons: one row per colour style, common at x 4 and active at x 108.
    explicit DateButtons(QWidget* owner)
        : TWidget_panel(owner)
    {
        FColor = themeColor(0);
        const TBtnColorStyle styles[] = { cmRed, cmBlue, cmGreen };
        const char* names[] = { "cmRed", "cmBlue", "cmGreen" };
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 2; ++a) {
                TDT_btn b(QRect(4 + a * 104, 4 + i * 30, 100, 26));
                // The style is set before the state, so the active button copies its colours from
                // the chosen style.
                b.SetgColorStyle(styles[i]);
                b.SetgActive(a == 1);
                b.FCaption = QString::fromLatin1(names[i]) + (a ? QStringLiteral(" ▸") : QString());
                // Buttons are stored by value. They never receive CatchCursor, so they keep the
                // state set here.
                FButtons.push_back(b);
            }
    }

protected:
    void PaintContent(QPainter& Canvas) override
    {
        Canvas.setFont(controlFont(9));
        PanelText()->setgFontSize(9);
        for (const TDT_btn& b : FButtons)
            b.Paint(Canvas, *PanelText());
    }

private:
    std::vector<TDT_btn> FButtons;
};

} // namespace

// The window's background is filled with theme colour 0 through its palette and auto-fill.
GalleryWindow::GalleryWindow(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Velomark_PC_program — toolkit"));
    setFixedSize(GalleryWidth, GalleryHeight);
    QPalette p = palette();
    p.setColor(QPalette::Window, themeColor(0));
    setPalette(p);
    setAutoFillBackground(true);

    // Places `w` at (x, y + label) with its type name above it.
    auto put = [this](QWidget* w, const QString& typeName, int x, int y, const QString& state = QString()) {
        QString text = typeName;
        if (!state.isEmpty())
            text += typeName.isEmpty() ? state : QStringLiteral("  (") + state + u')';
        if (!text.isEmpty()) {
            auto* label = new QLabel(text, this);
            label->setFont(controlFont(8));
            label->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(2).name()));
            label->adjustSize();
            label->move(x, y);
        }
        w->move(x, y + kLabelHeight + 2);
        if (!typeName.isEmpty())
            w->setProperty("galleryType", typeName);
    };

    // ---- column 1: the base panel, text output and the palette ----
    int x = 10, y = 8;
    // Six 48 x 30 panels at a 56 px step. Only the first carries the type name and the state text.
    const char* masks[] = { "0000", "1111", "1000", "0011", "1010", "1101" };
    for (int i = 0; i < 6; ++i) {
        auto* panel = new TWidget_panel(this);
        panel->setgColor(themeColor(4));
        panel->setgBorderColor(themeColor(6));
        panel->setgBorder(QString::fromLatin1(masks[i]));
        panel->resize(48, 30);
        put(panel, i == 0 ? QStringLiteral("TWidget_panel") : QString(), x + i * 56, y,
            i == 0 ? QStringLiteral("edge masks 0000 1111 1000 0011 1010 1101") : QString());
        {
            // A child label covers the whole panel and names its mask.
            auto* mask = new QLabel(QString::fromLatin1(masks[i]), panel);
            mask->setFont(controlFont(8));
            mask->setGeometry(0, 0, 48, 30);
            mask->setAlignment(Qt::AlignCenter);
        }
    }
    // y steps past the panel row (30 px tall plus the 18 px label offset). The text samples then
    // start at y = 64.
    y += 56;
    auto* texts = new TextSamples(this);
    texts->resize(340, 400);
    put(texts, QStringLiteral("TTextOut"), x, y, QStringLiteral("alignments, rotated, two lines, automatic size"));
    // y becomes 490. The palette panel is 342 x 154, which fits 12 swatches across and the colour
    // and grey rows down.
    y += 400 + 26;
    auto* palette = new PaletteSamples(this);
    palette->resize(12 * 28 + 6, 5 * 28 + 14);
    put(palette, QStringLiteral("TColorMap"), x, y, QStringLiteral("48 colours, 8 greys"));
    y += palette->height() + 26;
    // The third argument 2 is passed to TSelectTextPanel without further meaning given here. The
    // list is opened after the panel has been placed.
    auto* opened = new TSelectTextPanel(
        this, QStringLiteral("Канал 1;Канал 2;Канал 3;Канал 4;Канал 5;"), QStringLiteral("Канал"), 2);
    opened->resize(260, 70);
    put(opened, QString(), x, y, QStringLiteral("TSelectTextPanel with its list open"));
    opened->OpenList();

    // ---- column 2: buttons, edits, check boxes and single selection ----
    x = 380;
    y = 8;
    // Three group buttons at a 125 px step: unchecked and checked in style 1, then checked in
    // style 2.
    const struct {
        bool checked;
        TGroupBtnStyle style;
    } groups[] = { { false, gr_btn_style1 }, { true, gr_btn_style1 }, { true, gr_btn_style2 } };
    for (int i = 0; i < 3; ++i) {
        auto* b = new TGroupButton(this);
        b->setCaption(QStringLiteral("Кнопка"));
        b->setChecked(groups[i].checked);
        b->setButtonStyle(groups[i].style);
        b->resize(110, 32);
        put(b, i == 0 ? QStringLiteral("TGroupButton") : QString(), x + i * 125, y,
            i == 0 ? QStringLiteral("unchecked, checked, checked in style 2") : QString());
    }
    y += 60;
    // The bar keeps the width its constructor gave it; only the height is set.
    auto* bar1 = new TMultiButtonPanel(this, QStringLiteral("*.RAD;*.CSV;"));
    bar1->resize(bar1->width(), 32);
    put(bar1, QStringLiteral("TMultiButtonPanel"), x, y);
    auto* bar2 = new TMultiButtonPanel(this, QStringLiteral("График;Таблица;Журнал;"));
    bar2->setgButtonStyle(gr_btn_style2);
    bar2->setMargins(4, 0, 4);
    bar2->setgItemIndex(1);
    bar2->resize(bar2->width(), 32);
    put(bar2, QString(), x, y + 56, QStringLiteral("style 2, item 1 chosen"));
    y += 116;
    auto* button = new TBaseButton(this);
    button->setText(QStringLiteral("Применить"));
    button->resize(120, 30);
    put(button, QStringLiteral("TBaseButton"), x, y);
    auto* dateButton = new TEditButton(this);
    dateButton->setDate_value(unix_to_datetime(1700000000));
    put(dateButton, QStringLiteral("TEditButton"), x + 160, y);
    y += 56;
    // The same timestamp feeds the date button, the time edit and the calendar, so they agree.
    auto* edit = new TBaseEdit(this);
    edit->setText(QStringLiteral("192.168.0.100"));
    edit->resize(150, 27);
    put(edit, QStringLiteral("TBaseEdit"), x, y);
    auto* timeEdit = new TTimeEdit(this);
    timeEdit->setTime_value(unix_to_datetime(1700000000));
    put(timeEdit, QStringLiteral("TTimeEdit"), x + 160, y);
    y += 54;
    for (int i = 0; i < 2; ++i) {
        auto* box = new TCheck_panel(this);
        box->setgSize(30);
        box->setgColor(themeColor(7));
        box->setgValue(i == 1);
        put(box, i == 0 ? QStringLiteral("TCheck_panel") : QString(), x + i * 160, y,
            i == 0 ? QStringLiteral("unchecked, checked") : QString());
    }
    y += 58;
    auto* field = new TSelectTextPanel(
        this, QStringLiteral("1: Оперативный архив;2: 01.11.23 - 14.11.23;"), QStringLiteral("Диапазон архива"), 1);
    field->resize(220, 50);
    put(field, QStringLiteral("TSelectTextPanel"), x, y);
    // No type name and no state, so no label is made and the control is not tagged.
    auto* plain = new TSelectTextPanel(this, QStringLiteral("dd.mm.yy;yyyy-mm-dd;"), QString(), 1);
    plain->resize(120, 30);
    put(plain, QString(), x + 240, y, QString());
    y += 76;
    auto* grid = new TSingle_select_grid(this, QStringLiteral("Канал 1;Канал 2;Канал 3;Канал 4;Канал 5;"), 2);
    // The grid is sized to the height of its rows. FCur_id is set directly to 2, which the label
    // counts as item 3.
    grid->resize(300, grid->RowsHeight());
    grid->FCur_id = 2;
    put(grid, QStringLiteral("TSingle_select_grid"), x, y, QStringLiteral("5 items in 2 columns, item 3 chosen"));
    y += grid->RowsHeight() + 26;
    auto* list = new TFocus_select_panel(this, QStringLiteral("Архив;Журнал;CSV;"), 3);
    list->resize(300, list->height());
    put(list, QStringLiteral("TFocus_select_panel"), x, y);
    y += list->height() + 26;
    auto* dates = new DateButtons(this);
    dates->resize(212, 98);
    put(dates, QStringLiteral("TDT_btn"), x, y, QStringLiteral("common, active"));
    y += 98 + 26;
    // Created at (0, 0); put() then moves it.
    auto* about = new TAboutPanel(this, QPoint(0, 0));
    put(about, QStringLiteral("TAboutPanel"), x, y);

    // ---- column 3: multi-selection, progress, calendar, time interval ----
    x = 780;
    y = 8;
    // The selector chooses from 16 channels with ids 0..15. Its output goes to FChannelsOut. Both
    // lists are members, so they live as long as the window.
    FChannelsIn.channels_count = 16;
    for (int i = 0; i < 16; ++i)
        FChannelsIn.ch_id[std::size_t(i)] = std::uint8_t(i);
    auto* channelsPanel = new TSelectChannelsPanel(this, channel_names_list(16), &FChannelsOut, &FChannelsIn);
    channelsPanel->resize(520, channelsPanel->height());
    // Items 3 and 9 are flipped, giving the "2 items off" shown in the label.
    channelsPanel->grid()->ToggleItem(3);
    channelsPanel->grid()->ToggleItem(9);
    put(channelsPanel, QStringLiteral("TSelectChannelsPanel"), x, y,
        QStringLiteral("TMulti_select_panel, TMulti_select_grid; 2 items off"));
    y += channelsPanel->height() + 26;
    // Three bars at a 175 px step, at 0, 37 and 100 percent.
    const int values[] = { 0, 37, 100 };
    for (int i = 0; i < 3; ++i) {
        auto* bar = new TProgressWidget(this);
        bar->resize(160, 30);
        bar->setgProgress(values[i]);
        put(bar, i == 0 ? QStringLiteral("TProgressWidget") : QString(), x + i * 175, y,
            i == 0 ? QStringLiteral("0, 37, 100") : QString());
    }
    y += 56;
    auto* progress = new TProgressPanel(this);
    progress->resize(520, progress->height());
    progress->setgCaption(QStringLiteral("Загрузка архива"));
    progress->setgProgress(37);
    put(progress, QStringLiteral("TProgressPanel"), x, y);
    y += progress->height() + 26;
    auto* calendar = new TCalendar_panel(this, unix_to_datetime(1700000000));
    put(calendar, QStringLiteral("TCalendar_panel"), x, y, QStringLiteral("TFocusCalendar"));
    auto* bigCalendar = new TFocusCalendar(this);
    bigCalendar->setSelectedDate(QDate(2023, 11, 14));
    bigCalendar->resize(300, 200);
    put(bigCalendar, QString(), x + 200, y, QStringLiteral("TFocusCalendar at 300 x 200"));
    y += 226;
    // The first interval spans three days (3 * 86400 s) up to the timestamp. The second spans 7200
    // s, two hours inside one day.
    auto* days = new TTime_interval_panel(this, TTime_Interval { 1700000000 - 3 * 86400, 1700000000 });
    days->resize(520, days->height());
    put(days, QStringLiteral("TTime_interval_panel"), x, y, QStringLiteral("several days"));
    y += days->height() + 26;
    auto* oneDay = new TTime_interval_panel(this, TTime_Interval { 1700000000 - 7200, 1700000000 });
    oneDay->resize(520, oneDay->height());
    put(oneDay, QString(), x, y, QStringLiteral("one day"));
}

// Searches every descendant for the galleryType tag and returns the first match in findChildren
// order, or nullptr when none matches. Labels are never tagged.
QWidget* GalleryWindow::control(const QString& typeName) const
{
    const QList<QWidget*> all = findChildren<QWidget*>();
    for (QWidget* w : all)
        if (w->property("galleryType").toString() == typeName)
            return w;
    return nullptr;
}

} // namespace velomark::ui
