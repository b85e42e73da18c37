// The live indicators: the painted label panel's automatic font size and text place,
// the channel indicator's plates and value template, the relay and input indicators.

#include "live/digital_widgets.h"
#include "toolkit/app_fonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QSize extentAt(const QString& text, const QFont& font, int size)
{
    QFont f = font;
    f.setPointSize(size);
    const QFontMetrics m(f);
    return QSize(m.horizontalAdvance(text), m.height());
}

// The largest point size at which `text` fits w x h (edges touching allowed), by
// trying every size: text grows with its size, so that is the size to pick.
int largestFittingSize(const QString& text, const QFont& font, int w, int h)
{
    int best = 0;
    for (int s = 1; s < 400; ++s) {
        const QSize e = extentAt(text, font, s);
        if (e.width() <= w && e.height() <= h)
            best = s;
    }
    return best;
}

QImage render(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    w.render(&img);
    return img;
}

// A panel whose painting can be called onto any picture: painted onto an image it
// draws every part afresh, as a widget built on the panel has it drawn.
class OpenPanel : public TMyPanel {
public:
    using TMyPanel::Paint;
};

QImage paintDirectly(OpenPanel& p)
{
    QImage img(p.size(), QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    QPainter painter(&img);
    p.Paint(painter);
    return img;
}

class LiveWidgets : public ::testing::Test {
protected:
    void SetUp() override { velomark::ui::registerProgramFonts(); }
};

} // namespace

TEST_F(LiveWidgets, AutomaticFontSizeIsTheLargestThatFitsInsideTheMargins)
{
    struct Case {
        const char* text;
        int w, h, margin, start;
    };
    const Case cases[] = {
        { "12.5", 200, 60, 5, 12 }, // grows from 12
        { "Температура печи", 120, 30, 5, 12 }, // narrow: grows a little or shrinks
        { "1234567890", 130, 40, 5, 30 }, // starts too big: comes down
        { "W", 300, 300, 0, 12 },
    };
    const QFont face = velomark::live::liveFont(QStringLiteral("Tahoma"), 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString t = QString::fromUtf8(c.text);
        const int expected = largestFittingSize(t, face, c.w - 2 * c.margin, c.h - 2 * c.margin);
        ASSERT_GE(expected, 8);
        EXPECT_EQ(TMyPanel::FitFontSize(t, face, c.w, c.h, c.margin, c.start, 8), expected);
    }
    // Nothing fits: the size comes down to the minimum and stays there.
    EXPECT_EQ(TMyPanel::FitFontSize(QStringLiteral("a long text for a tiny box"), face, 30, 12, 5, 12, 8), 8);
}

TEST_F(LiveWidgets, TextPositionFollowsTheAlignment)
{
    TMyPanel p;
    p.resize(201, 41);
    p.setgText(QStringLiteral("42"));
    p.setgAutoFontSize(false);
    p.setgFontSize(14);
    p.setgMargin(5);
    const QSize e = extentAt(QStringLiteral("42"), p.fontAt(14), 14);
    const int y = int(std::nearbyint(41 / 2.0)) - int(std::nearbyint(e.height() / 2.0));
    struct Case {
        int align;
        int x;
    };
    const Case cases[] = {
        { 0, 5 },
        { 1, int(std::nearbyint(201 / 2.0)) - int(std::nearbyint(e.width() / 2.0)) },
        { 2, 201 - e.width() - 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        p.setgTextAlligment(std::uint8_t(c.align));
        p.LayoutText();
        EXPECT_EQ(p.positionOfText(), QPoint(c.x, y));
        EXPECT_EQ(p.sizeOfText(), e);
    }
}

TEST_F(LiveWidgets, ValueTemplateSizesTheValueFont)
{
    struct Case {
        int bits, point;
        double min, max;
        const char* tmpl;
    };
    const Case cases[] = {
        { 4, 1, -10.0, 100.0, "0000.-" },
        { 4, 0, 0.0, 100.0, "0000" },
        { 3, 2, -50.0, -5.0, "000.-" },
        { 6, 0, 0.0, -1.0, "000000-" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        TVidgetDC dc;
        dc.setgCountOfBits(c.bits);
        dc.setgPointPos(c.point);
        dc.setgminOfScale(c.min);
        dc.setgmaxOfScale(c.max);
        dc.resize(300, 200);
        dc.show();
        dc.ResizeDC();
        EXPECT_EQ(dc.ValueTemplate(), QString::fromLatin1(c.tmpl));
        // The template fits between the plate's side margins, where its right-aligned
        // text is drawn, and the plate's full height.
        const QRect plate(0, 0, dc.cValuePanel->width(), dc.cValuePanel->height());
        const int margin = dc.cValuePanel->gMargin();
        const int expected = largestFittingSize(
            QString::fromLatin1(c.tmpl), dc.cValuePanel->fontAt(14), plate.width() - 2 * margin, plate.height());
        EXPECT_EQ(dc.cValuePanel->gFontSize(), expected);
        EXPECT_FALSE(dc.cValuePanel->gAutoFontSize());
        // The widest value the channel shows stays inside the plate, nothing cut off.
        dc.ShowValue(QString::fromLatin1(c.tmpl));
        dc.cValuePanel->LayoutText();
        EXPECT_GE(dc.cValuePanel->positionOfText().x(), 0);
        EXPECT_LE(dc.cValuePanel->positionOfText().x() + dc.cValuePanel->sizeOfText().width(), plate.width());
        // A value shorter than the template keeps the template's size.
        dc.ShowValue(QStringLiteral("7"));
        dc.cValuePanel->LayoutText();
        EXPECT_EQ(dc.cValuePanel->sizeOfText(), extentAt(QStringLiteral("7"), dc.cValuePanel->fontAt(14), expected));
    }
    // A text wider than the template (the placeholder before the first value, a value
    // beyond the channel's digit positions) is drawn smaller, inside the plate.
    {
        TVidgetDC dc;
        dc.setgCountOfBits(2);
        dc.resize(160, 100);
        dc.show();
        dc.ResizeDC();
        const int templateSize = dc.cValuePanel->gFontSize();
        const int room = dc.cValuePanel->width() - 2 * dc.cValuePanel->gMargin();
        for (const char* text : { "- - - -", "12 345.67", "99" }) {
            SCOPED_TRACE(text);
            dc.ShowValue(QString::fromLatin1(text));
            dc.cValuePanel->LayoutText();
            const QPoint at = dc.cValuePanel->positionOfText();
            const QSize e = dc.cValuePanel->sizeOfText();
            EXPECT_GE(at.x(), 0);
            EXPECT_LE(at.x() + e.width(), dc.cValuePanel->width());
            // The largest size not wider than the room between the margins, at most the
            // template's.
            const int expected = std::min(
                templateSize, largestFittingSize(QString::fromLatin1(text), dc.cValuePanel->fontAt(14), room, 10000));
            EXPECT_EQ(e, extentAt(QString::fromLatin1(text), dc.cValuePanel->fontAt(14), expected));
        }
    }
    // The point and the minus take room: "0000.-" gets a smaller face than "0000".
    TVidgetDC a, b;
    for (TVidgetDC* dc : { &a, &b }) {
        dc->setgCountOfBits(4);
        dc->resize(160, 100);
        dc->show();
    }
    a.setgPointPos(1);
    a.setgminOfScale(-1);
    a.ResizeDC();
    b.ResizeDC();
    EXPECT_LT(a.cValuePanel->gFontSize(), b.cValuePanel->gFontSize());
}

TEST_F(LiveWidgets, PlatesStackByUnitPosition)
{
    struct Case {
        int unitPosition;
        int nameTop, valueTop, unitTop;
    };
    // 20 % name, 20 % unit, the value takes the rest (60 of 100).
    const Case cases[] = {
        { 0, 0, 40, 20 }, // name, unit, value
        { 1, 0, 20, 80 }, // name, value, unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitPosition);
        TVidgetDC dc;
        dc.setgUnitPosition(c.unitPosition);
        dc.resize(150, 100);
        dc.show();
        dc.ResizeDC();
        EXPECT_EQ(dc.cNamePanel->geometry(), QRect(0, c.nameTop, 150, 20));
        EXPECT_EQ(dc.cValuePanel->geometry(), QRect(0, c.valueTop, 150, 60));
        EXPECT_EQ(dc.cUnitPanel->geometry(), QRect(0, c.unitTop, 150, 20));
    }
}

TEST_F(LiveWidgets, NewIndicatorLookAndResizeShowsTheStoredValue)
{
    TVidgetDC dc;
    EXPECT_EQ(dc.geometry(), QRect(0, 0, 100, 100));
    EXPECT_EQ(dc.cNamePanel->gText(), QStringLiteral("Channel №1")); // until the first resize
    EXPECT_EQ(dc.cValuePanel->gFontColor(), QColor(153, 255, 119));
    EXPECT_EQ(dc.cNamePanel->gColor(), QColor(189, 195, 199));
    EXPECT_EQ(dc.cValuePanel->gTextAlligment(), 2);
    EXPECT_EQ(dc.cUnitPanel->gTextAlligment(), 0);
    dc.show();
    dc.setgName(QStringLiteral("T1"));
    dc.setgUnit(QStringLiteral("°C"));
    dc.resize(200, 130);
    EXPECT_EQ(dc.cNamePanel->gText(), QStringLiteral("T1"));
    EXPECT_EQ(dc.cUnitPanel->gText(), QStringLiteral("°C"));
    EXPECT_EQ(dc.cValuePanel->gText(), QStringLiteral("- - - -"));
    dc.ShowValue(QStringLiteral("12.5"));
    EXPECT_EQ(dc.cValuePanel->gText(), QStringLiteral("12.5"));
    // A resize puts the stored value back until the next value arrives.
    dc.resize(220, 140);
    EXPECT_EQ(dc.cValuePanel->gText(), QStringLiteral("- - - -"));
}

TEST_F(LiveWidgets, RelayAndInputStatesPaintFullOrOutlined)
{
    struct Case {
        std::uint8_t type;
        std::uint8_t value;
        bool full;
    };
    const QColor relay(153, 255, 119);
    const QColor input(255, 153, 0);
    const Case cases[] = {
        { 0, 0, false },
        { 0, 1, true },
        { 0, 7, true },
        { 0, 255, true },
        { 1, 0, false },
        { 1, 2, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << int(c.value));
        TVidgetDigital d(nullptr, c.type);
        EXPECT_EQ(d.size(), QSize(50, 53));
        d.setgValue(c.value);
        const QImage img = render(d);
        const QColor state = c.type == 0 ? relay : input;
        // The state field's outline always shows the state colour; its inside only when on.
        EXPECT_EQ(QColor(img.pixel(2, 27)), state);
        EXPECT_EQ(QColor(img.pixel(25, 39)), c.full ? state : QColor(44, 62, 80));
        EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::white)); // frame
        EXPECT_EQ(QColor(img.pixel(25, 25)), QColor(Qt::white)); // line under the caption
    }
}

TEST_F(LiveWidgets, RepaintsAfterEveryChangeLookLikeAFreshIndicator)
{
    // The indicator keeps its plates' pictures between repaints: whatever changed since
    // must show exactly as on an indicator made with the final settings at once.
    struct Settings {
        QSize size { 200, 130 };
        QString name = QStringLiteral("T1");
        QString unit = QStringLiteral("°C");
        QString value = QStringLiteral("12.5");
        int bits = 4;
        int point = 1;
        double min = 0, max = 100;
        int unitPosition = 0;
        QColor nameColor = QColor(189, 195, 199);
        QColor valueText = QColor(153, 255, 119);
        QColor border = Qt::white;
        QColor plates = QColor(44, 62, 80);
        bool italic = true;
    };
    const auto apply = [](TVidgetDC& dc, const Settings& c) {
        dc.setgName(c.name);
        dc.setgUnit(c.unit);
        dc.setgCountOfBits(c.bits);
        dc.setgPointPos(c.point);
        dc.setgminOfScale(c.min);
        dc.setgmaxOfScale(c.max);
        dc.setgUnitPosition(c.unitPosition);
        dc.resize(c.size);
        dc.ResizeDC();
        dc.cNamePanel->setgColor(c.nameColor);
        dc.cValuePanel->setgFontColor(c.valueText);
        dc.cValuePanel->setgFontItalic(c.italic);
        for (TMyPanel* p : { dc.cNamePanel, dc.cValuePanel, dc.cUnitPanel })
            p->setgBorderColor(c.border);
        dc.cValuePanel->setgColor(c.plates);
        dc.cUnitPanel->setgColor(c.plates);
        dc.ShowValue(c.value);
    };
    const struct {
        const char* what;
        Settings settings;
    } steps[] = {
        { "another value", { { 200, 130 }, "T1", "°C", "99.9" } },
        { "wider", { { 260, 130 }, "T1", "°C", "99.9" } },
        { "lower", { { 260, 90 }, "T1", "°C", "99.9" } },
        { "longer name", { { 260, 90 }, "Температура печи 2", "°C", "99.9" } },
        { "other unit", { { 260, 90 }, "Температура печи 2", "кПа", "99.9" } },
        { "more digits", { { 260, 90 }, "T2", "кПа", "-1234.5", 5, 1, -100, 100 } },
        { "unit below", { { 260, 90 }, "T2", "кПа", "-1234.5", 5, 1, -100, 100, 1 } },
        { "name plate colour", { { 260, 90 }, "T2", "кПа", "7", 4, 0, 0, 100, 1, QColor(230, 126, 34) } },
        { "value colour", { { 260, 90 }, "T2", "кПа", "7", 4, 0, 0, 100, 1, QColor(230, 126, 34), QColor(255, 0, 0) } },
        { "frames",
            { { 260, 90 }, "T2", "кПа", "7", 4, 0, 0, 100, 1, QColor(230, 126, 34), QColor(255, 0, 0),
                QColor(0, 0, 255) } },
        { "plates",
            { { 260, 90 }, "T2", "кПа", "7", 4, 0, 0, 100, 1, QColor(230, 126, 34), QColor(255, 0, 0),
                QColor(0, 0, 255), QColor(10, 20, 30) } },
        { "upright digits",
            { { 260, 90 }, "T2", "кПа", "7", 4, 0, 0, 100, 1, QColor(230, 126, 34), QColor(255, 0, 0),
                QColor(0, 0, 255), QColor(10, 20, 30), false } },
        { "as at first", {} },
    };
    TVidgetDC kept;
    kept.show();
    apply(kept, Settings {});
    render(kept);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        apply(kept, step.settings);
        TVidgetDC fresh;
        fresh.show();
        apply(fresh, step.settings);
        const QImage a = render(kept);
        const QImage b = render(fresh);
        ASSERT_EQ(a.size(), step.settings.size);
        EXPECT_EQ(a, b);
        // The indicator's own colour under its plates, each plate painted over it.
        QImage whole(a.size(), QImage::Format_ARGB32);
        whole.fill(fresh.gColor());
        {
            QPainter p(&whole);
            for (TMyPanel* plate : { fresh.cNamePanel, fresh.cValuePanel, fresh.cUnitPanel })
                plate->render(&p, plate->pos(), QRegion(), QWidget::DrawChildren);
        }
        EXPECT_EQ(a, whole);
        EXPECT_EQ(kept.cValuePanel->gFontSize(), fresh.cValuePanel->gFontSize());
    }
}

TEST_F(LiveWidgets, APanelRepaintedAfterChangesLooksLikeAFreshOne)
{
    // The painted panel on its own, with rounded corners, borders, alignments and a
    // brush behind the text: every change shows as on a panel set up at once.
    struct Settings {
        std::uint8_t type = ptName;
        QSize size { 180, 40 };
        QString text = QStringLiteral("Канал 1");
        std::uint8_t align = 1;
        bool borderOn = true;
        std::uint8_t borderType = 0;
        int borderWidth = 1;
        QColor fill = QColor(189, 195, 199);
        QColor parent = QColor(44, 62, 80);
        QColor textColor = Qt::black;
        QColor brush = Qt::transparent;
        bool autoSize = true;
        int fontSize = 12;
        int margin = 5;
        bool corners = true;
    };
    const auto apply = [](TMyPanel& p, const Settings& c) {
        p.setgPanelType(c.type);
        p.resize(c.size);
        p.setgText(c.text);
        p.setgTextAlligment(c.align);
        p.setgBorderOn(c.borderOn);
        p.setgBorderType(c.borderType);
        p.setgBorderWidth(c.borderWidth);
        p.setgColor(c.fill);
        p.setgColorOfParent(c.parent);
        p.setgFontColor(c.textColor);
        p.setgFontBrush(c.brush);
        p.setgAutoFontSize(c.autoSize);
        p.setgFontSize(c.fontSize);
        p.setgMargin(c.margin);
        for (TCornerCut& k : p.FCornersCutArr)
            k.enabled = c.corners ? 1 : 0;
    };
    const QColor red(255, 0, 0);
    const struct {
        const char* what;
        Settings settings;
    } steps[] = {
        { "other text", { ptName, { 180, 40 }, "Канал 22" } },
        { "taller", { ptName, { 180, 70 }, "Канал 22" } },
        { "unit plate", { ptUnit, { 180, 70 }, "Канал 22" } },
        { "left", { ptUnit, { 180, 70 }, "Канал 22", 0 } },
        { "right, sides only", { ptUnit, { 180, 70 }, "Канал 22", 2, true, 1 } },
        { "no frame", { ptUnit, { 180, 70 }, "Канал 22", 2, false, 1 } },
        { "value plate", { ptValue, { 180, 70 }, "12.5", 2, true, 2 } },
        { "value changed", { ptValue, { 180, 70 }, "-3.25", 2, true, 2 } },
        { "thick frame", { ptValue, { 180, 70 }, "-3.25", 2, true, 0, 3 } },
        { "fill", { ptValue, { 180, 70 }, "-3.25", 2, true, 0, 3, red } },
        { "parent colour", { ptName, { 180, 70 }, "-3.25", 2, true, 0, 3, red, Qt::green } },
        { "text colour and brush",
            { ptName, { 180, 70 }, "-3.25", 2, true, 0, 3, red, Qt::green, Qt::white, Qt::blue } },
        { "fixed size",
            { ptName, { 180, 70 }, "-3.25", 2, true, 0, 3, red, Qt::green, Qt::white, Qt::blue, false, 20 } },
        { "margin",
            { ptName, { 180, 70 }, "-3.25", 2, true, 0, 3, red, Qt::green, Qt::white, Qt::blue, false, 20, 15 } },
        { "square corners",
            { ptName, { 180, 70 }, "-3.25", 2, true, 0, 3, red, Qt::green, Qt::white, Qt::blue, false, 20, 15,
                false } },
        { "no text", { ptName, { 180, 40 }, "" } },
        { "container", { ptContainer, { 180, 40 }, "" } },
    };
    for (const auto& start : { Settings {}, Settings { ptUnit } }) {
        TMyPanel kept;
        apply(kept, start);
        render(kept);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            apply(kept, step.settings);
            OpenPanel fresh;
            apply(fresh, step.settings);
            const QImage a = render(kept);
            EXPECT_EQ(a, render(fresh));
            EXPECT_EQ(a, paintDirectly(fresh));
        }
    }
}

TEST_F(LiveWidgets, FramesAreOnePixelLinesOnTheirSides)
{
    // Type 0 frames all four sides, type 1 the left and right, type 2 also the bottom;
    // every other pixel shows the panel's colour.
    const QColor fill(44, 62, 80);
    const QColor frame(255, 255, 255);
    for (std::uint8_t type : { 0, 1, 2 }) {
        for (const QSize size : { QSize(180, 70), QSize(2, 2), QSize(3, 40), QSize(57, 3) }) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", " << size.width() << " x " << size.height());
            OpenPanel p;
            p.setgPanelType(ptValue);
            p.resize(size);
            p.setgText(QString());
            p.setgColor(fill);
            p.setgBorderOn(true);
            p.setgBorderType(type);
            p.setgBorderColor(frame);
            const int w = size.width();
            const int h = size.height();
            for (const QImage& img : { render(p), paintDirectly(p) }) {
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const bool side = x == 0 || x == w - 1;
                        const bool onFrame = side || (type == 0 && (y == 0 || y == h - 1)) || (type == 2 && y == h - 1);
                        if (QColor(img.pixel(x, y)) != (onFrame ? frame : fill))
                            ++wrong;
                    }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}
