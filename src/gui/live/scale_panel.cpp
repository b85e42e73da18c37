#include "live/scale_panel.h"

#include "foundation/helpers.h"
#include "toolkit/app_fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using velomark::live::roundHalfEven;

namespace {

const QColor kTextColor = Qt::white;

// A rectangle given by its edges, right and bottom being the first pixels outside.
QRect edges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// Pixels between two neighbouring pointers' coloured strips on the same point.
constexpr int kStackStep = 5;
// Least room between a label's text and an end value's text.
constexpr int kTextGap = 2;
// A pointer's box starts this far before its point along the scale.
constexpr int kPointerLead = 10;

} // namespace

TScalePanel::TScalePanel(QWidget* AOwner)
    : TMyPanel(AOwner)
{
    FPanelType = ptScale;
    FColor = QColor(44, 62, 80);
    FColorOfParent = FColor;
    FFontName = QString::fromLatin1(velomark::ui::LetteringFace);
    FFontColor = kTextColor;
    FBorderOn = true;
    FBorderWidth = 1;
    FBorderColor = Qt::white;
    FBorderType = 0;
    hide();
    ResizeScale();
}

void TScalePanel::setgOrientation(int v)
{
    FOrientation = v == 1 ? 1 : 0;
    for (TTrendPen& pen : TrendsArr)
        pen.UpDateOrientation(FOrientation);
    ResizeScale();
}

void TScalePanel::setgminOfScale(double v)
{
    FminOfScale = v;
    ResizeScale();
}

void TScalePanel::setgmaxOfScale(double v)
{
    FmaxOfScale = v;
    ResizeScale();
}

void TScalePanel::resizeEvent(QResizeEvent* event)
{
    TMyPanel::resizeEvent(event);
    ResizeScale();
}

void TScalePanel::ResizeScale(QObject*)
{
    FLaidOutSize = size();
    FScaleArea = velomark::live::stripScaleArea(FOrientation, width(), height());
    FScale = velomark::live::stripScaleCalc(FminOfScale, FmaxOfScale, FOrientation, FScaleArea.width(),
        FScaleArea.height(), FminLabelWidth, FminLabelHeight);
    update();
}

void TScalePanel::CreateTrends(int fuCountOfTrends)
{
    DestroyTrends();
    const int n = std::max(0, fuCountOfTrends);
    TrendsArr.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        TrendsArr.emplace_back(i, FOrientation);
    buffV.assign(std::size_t(n), 0.0f);
    FHasValue.assign(std::size_t(n), 0);
    FLastPercent.assign(std::size_t(n), std::nan(""));
    update();
}

void TScalePanel::DestroyTrends()
{
    TrendsArr.clear();
    buffV.clear();
    FHasValue.clear();
    FLastPercent.clear();
    FFlagPictures.clear();
    update();
}

bool TScalePanel::SetCurrentValue(int fuTrendIndex, float fuValue)
{
    if (fuTrendIndex < 0 || fuTrendIndex >= gCountOfTrends())
        return false;
    const auto i = std::size_t(fuTrendIndex);
    buffV[i] = fuValue;
    FHasValue[i] = 1;
    // Noted at once, not only when drawn: a bad value between two frames still counts.
    TrendsArr[i].GetValue(fuValue);
    update();
    return true;
}

float TScalePanel::CurrentValue(int fuTrendIndex) const
{
    if (fuTrendIndex < 0 || fuTrendIndex >= gCountOfTrends())
        return 0.0f;
    return buffV[std::size_t(fuTrendIndex)];
}

bool TScalePanel::HasCurrentValue(int fuTrendIndex) const
{
    return fuTrendIndex >= 0 && fuTrendIndex < gCountOfTrends() && FHasValue[std::size_t(fuTrendIndex)] != 0;
}

TTrendPen* TScalePanel::Trend(int fuTrendIndex)
{
    if (fuTrendIndex < 0 || fuTrendIndex >= gCountOfTrends())
        return nullptr;
    return &TrendsArr[std::size_t(fuTrendIndex)];
}

const TTrendPen* TScalePanel::Trend(int fuTrendIndex) const
{
    if (fuTrendIndex < 0 || fuTrendIndex >= gCountOfTrends())
        return nullptr;
    return &TrendsArr[std::size_t(fuTrendIndex)];
}

TScalePanel::TScaleMarks TScalePanel::ScaleMarks()
{
    // A hidden strip gets its resize only when shown: work the scale out for the size it has.
    if (FLaidOutSize != size())
        ResizeScale();
    TScaleMarks m;
    const int L = FScaleArea.left();
    const int T = FScaleArea.top();
    const int W = FScaleArea.width();
    const int H = FScaleArea.height();
    const int B = T + H;
    const int M = FScaleMainPointLength;
    const bool horizontal = FOrientation == 0;

    // The ends: horizontally in the lower third above the labelled ticks, the minimum
    // at the left and the maximum at the right; vertically the maximum at the top and
    // the minimum at the bottom, right of the ticks.
    const QString minText = velomark::live::floatText(FScale.newMin);
    const QString maxText = velomark::live::floatText(FScale.newMax);
    if (horizontal) {
        const int top = B - roundHalfEven(H / 3.0) - M;
        m.texts.push_back({ edges(1, top, 100, B - M - 1), minText, 0 });
        m.texts.push_back({ edges(W - 100, top, W - 1, B - M - 1), maxText, 2 });
    } else {
        const int third = roundHalfEven(W / 3.0);
        m.texts.push_back({ edges(M + 1, T + 1, L + W, third + T - 1), maxText, 0 });
        m.texts.push_back({ edges(M + 1, B - third, L + W, B - 1), minText, 0 });
    }

    if (!(FScale.range > 0.0f) || FScale.countOfLabel < 1)
        return m;
    const int along = horizontal ? W : H;
    const int perStep = roundHalfEven(double(FScale.kRound) / FScale.range * 100.0 * along / 100.0);
    const TEqualArr parts = TFunctionClass().GetEqualSteps(std::int16_t(std::clamp(perStep, -32768, 32767)));
    // Minor ticks stay on the scale: none before its start or past its end.
    const int lo = horizontal ? L : T;
    const int hi = horizontal ? L + W : B;
    for (const auto& label : velomark::live::scaleLabels(FminOfScale, FScale, false)) {
        const int pos
            = horizontal ? roundHalfEven(W * label.percent / 100.0) + L : B - roundHalfEven(H * label.percent / 100.0);
        // Nine minor ticks back towards the previous label, the fifth a little longer.
        int q = pos;
        for (int i = 0; i < 9; ++i) {
            q += horizontal ? -parts.EqualArr[std::size_t(i)] : parts.EqualArr[std::size_t(i)];
            if (q < 0 || q < lo || q > hi)
                continue;
            m.ticks.push_back({ q, i == 4 ? FScalePointLength : FScaleShortPointLength });
        }
        if (label.index == FScale.countOfLabel)
            continue; // the last step ends where the end value stands
        m.ticks.push_back({ pos, M });
        if (horizontal) {
            m.strXY += QString::number(pos) + QLatin1Char('!') + QString::number(height()) + QLatin1Char('|');
            m.texts.push_back({ edges(pos - 50, B - roundHalfEven(H / 3.0) - M, pos + 50, B - M - 1), label.text, 1 });
        } else {
            m.strXY += QString::number(L) + QLatin1Char('!') + QString::number(pos) + QLatin1Char('|');
            const int half = roundHalfEven(FLabelHeight / 2.0);
            m.texts.push_back({ edges(M + 1, pos + half - FLabelHeight, W, pos + half), label.text, 0 });
        }
    }
    if (m.strXY.endsWith(QLatin1Char('|')))
        m.strXY.chop(1);
    return m;
}

std::vector<TScalePanel::TPointer> TScalePanel::Pointers()
{
    std::vector<TPointer> out;
    if (FLaidOutSize != size())
        ResizeScale();
    const bool horizontal = FOrientation == 0;
    const int L = FScaleArea.left();
    const int T = FScaleArea.top();
    const int W = FScaleArea.width();
    const int H = FScaleArea.height();
    const int B = T + H;
    for (int i = 0; i < gCountOfTrends(); ++i) {
        TTrendPen& pen = TrendsArr[std::size_t(i)];
        pen.UpDateOrientation(FOrientation);
        if (!FHasValue[std::size_t(i)])
            continue; // no value yet: no pointer
        const float value = buffV[std::size_t(i)];
        pen.GetValue(value);

        // The place along the scale: the value's whole percentage of the scale; a value
        // that is not a number keeps the place the pointer had (the scale's start at first).
        double p
            = velomark::live::isErroneousTrendValue(value) ? std::nan("") : velomark::live::valuePercent(value, FScale);
        if (!std::isnan(p))
            FLastPercent[std::size_t(i)] = p;
        else
            p = std::isnan(FLastPercent[std::size_t(i)]) ? 0.0 : FLastPercent[std::size_t(i)];
        const int along = horizontal ? roundHalfEven(p * W / 100.0) + L : B - roundHalfEven(p * H / 100.0);

        TPointer ptr;
        ptr.trend = i;
        ptr.errorMode = pen.gErrMode();
        // The edge the pointer stands on: next to the field, or the far edge for good
        // once a value was not a number.
        if (horizontal)
            ptr.point = ptr.errorMode ? QPoint(along, T) : QPoint(along, T + H - 1);
        else
            ptr.point = ptr.errorMode ? QPoint(L + W - 1, along) : QPoint(L + 1, along);
        pen.setgPosition(ptr.point);

        int c = 0;
        for (const TPointer& earlier : out)
            c += earlier.point == ptr.point ? 1 : 0;

        // Along the scale the flag starts 10 pixels before its point, at the far end
        // when the point is closer than that to it, never before 0.
        const int alongExtent = horizontal ? pen.gWidth() : pen.gHeigth();
        const int depth = horizontal ? pen.gHeigth() : pen.gWidth();
        const int ps = pen.gPointerSize();
        const int end = horizontal ? L + W : B;
        int start = along - kPointerLead;
        if (end - along < kPointerLead)
            start = end - alongExtent;
        start = std::max(0, start);

        // Across the scale: the numbered box from the edge outwards, the coloured strip
        // beyond it. In error mode the flag stands against the far edge instead, its
        // strip outermost as well. Strips of later trends on the same point move on by
        // 5 pixels each: outwards, or inwards from the far edge.
        const int shift = kStackStep * c * (ptr.errorMode ? -1 : 1);
        if (horizontal) {
            const int flagTop = ptr.errorMode ? T : B - depth;
            ptr.strip = QRect(start, flagTop - shift, alongExtent, ps);
            ptr.box = QRect(start, flagTop + ps, alongExtent, depth - ps);
        } else {
            const int flagLeft = ptr.errorMode ? L + W - depth : L + 1;
            ptr.box = QRect(flagLeft, start, depth - ps, alongExtent);
            ptr.strip = QRect(flagLeft + depth - ps + shift, start, ps, alongExtent);
        }
        ptr.fullFlag = c == 0;
        if (!ptr.fullFlag)
            ptr.box = QRect();
        out.push_back(ptr);
    }
    return out;
}

TScalePanel::TFittedText TScalePanel::FitText(const TLabelText& t) const
{
    TFittedText out;
    if (t.text.isEmpty() || t.rect.width() <= FTextMargin || t.rect.height() <= 0)
        return out;
    const QFont face = velomark::live::liveFont(FFontName, 12);
    const int size = FitFontSize(t.text, face, t.rect.width() - FTextMargin, t.rect.height(), 0, 12, FminFontSize);
    out.font = velomark::live::liveFont(FFontName, size);
    const QFontMetrics fm(out.font);
    const int w = fm.horizontalAdvance(t.text);
    int x = t.rect.left() + FTextMargin;
    if (t.alignment == 1)
        x = t.rect.left() + roundHalfEven(t.rect.width() / 2.0) - roundHalfEven(w / 2.0);
    else if (t.alignment == 2)
        x = t.rect.left() + t.rect.width() - w - FTextMargin;
    const int y = t.rect.top() + roundHalfEven(t.rect.height() / 2.0) - roundHalfEven(fm.height() / 2.0);
    out.box = QRect(x, y, w, fm.height());
    out.ascent = fm.ascent();
    return out;
}

void TScalePanel::DrawPointer(QPainter& Canvas, const TPointer& p, const TTrendPen& pen)
{
    if (!p.fullFlag) {
        Canvas.fillRect(p.strip, pen.gColor());
        return;
    }
    const QRect flag = p.box.united(p.strip);
    TFlagPicture want;
    want.box = p.box.translated(-flag.topLeft());
    want.strip = p.strip.translated(-flag.topLeft());
    want.color = pen.gColor();
    want.fontColor = pen.gFontColor();
    want.background = FColor;
    want.outline = Qt::white;
    want.text = pen.gText();
    want.fontName = pen.gFontName();
    want.fontSize = pen.gFontSize();
    want.pixelRatio = devicePixelRatioF();
    if (FFlagPictures.size() <= std::size_t(p.trend))
        FFlagPictures.resize(std::size_t(p.trend) + 1);
    TFlagPicture& kept = FFlagPictures[std::size_t(p.trend)];
    if (kept.picture.isNull() || !kept.same(want)) {
        want.picture = QPixmap(flag.size() * want.pixelRatio);
        want.picture.setDevicePixelRatio(want.pixelRatio);
        QPainter f(&want.picture);
        f.fillRect(want.strip, want.color);
        f.fillRect(want.box, want.background);
        f.setPen(QPen(want.outline, 1));
        f.setBrush(Qt::NoBrush);
        f.drawRect(QRect(QPoint(0, 0), flag.size()).adjusted(0, 0, -1, -1));
        f.setFont(velomark::live::liveFont(want.fontName, want.fontSize));
        f.setPen(want.fontColor);
        f.drawText(want.box, Qt::AlignCenter, want.text);
        f.end();
        kept = std::move(want);
    }
    Canvas.drawPixmap(flag.topLeft(), kept.picture);
}

TScalePanel::TFixedKey TScalePanel::FixedKey() const
{
    TFixedKey k;
    k.size = size();
    k.pixelRatio = devicePixelRatioF();
    k.orientation = FOrientation;
    k.minOfScale = FminOfScale;
    k.maxOfScale = FmaxOfScale;
    k.kRound = FScale.kRound;
    k.newMin = FScale.newMin;
    k.newMax = FScale.newMax;
    k.countOfLabel = FScale.countOfLabel;
    k.color = FColor;
    k.borderColor = FBorderColor;
    k.scaleColor = FScaleColor;
    k.fontColor = FFontColor;
    k.borderOn = FBorderOn;
    k.borderWidth = FBorderWidth;
    k.borderType = FBorderType;
    k.fontSize = FFontSize;
    k.fontName = FFontName;
    k.text = FText;
    return k;
}

void TScalePanel::DrawFixedPicture(const TFixedKey& key)
{
    FFixedKey = key;
    FFixedPicture = QPixmap(key.size * key.pixelRatio);
    FFixedPicture.setDevicePixelRatio(key.pixelRatio);
    QPainter Canvas(&FFixedPicture);
    TMyPanel::Paint(Canvas);
    const TScaleMarks marks = ScaleMarks();
    FFixedTexts.clear();
    Canvas.setPen(QPen(FScaleColor, 1));
    const int h = height();
    const int L = FScaleArea.left();
    for (const TTick& t : marks.ticks) {
        // Horizontal: ticks rise from the strip's bottom edge; vertical: they run right
        // from the scale's left edge.
        if (FOrientation == 0)
            Canvas.drawLine(t.pos, h - 1, t.pos, h - t.length);
        else
            Canvas.drawLine(L, t.pos, L + t.length - 1, t.pos);
    }
    // The end values first; a label whose text would run into one of them is left
    // unwritten (its tick stays), so that neither becomes unreadable.
    std::vector<QRect> written;
    for (std::size_t i = 0; i < marks.texts.size(); ++i) {
        const TFittedText f = FitText(marks.texts[i]);
        if (f.box.isEmpty())
            continue;
        const QRect spaced = f.box.adjusted(-kTextGap, 0, kTextGap, 0);
        if (i >= 2
            && std::any_of(written.begin(),
                written.begin() + std::min<std::ptrdiff_t>(2, std::ptrdiff_t(written.size())),
                [&](const QRect& r) { return r.intersects(spaced); }))
            continue;
        if (i < 2)
            written.push_back(f.box);
        Canvas.setFont(f.font);
        Canvas.setPen(kTextColor);
        Canvas.drawText(f.box.left(), f.box.top() + f.ascent, marks.texts[i].text);
        FFixedTexts.push_back(marks.texts[i].text);
    }
    FFixedStrXY = marks.strXY;
}

void TScalePanel::Paint(QPainter& Canvas)
{
    // A hidden strip gets its resize only when shown: work the scale out for the size it has.
    if (FLaidOutSize != size())
        ResizeScale();
    const TFixedKey key = FixedKey();
    if (FFixedPicture.isNull() || !(key == FFixedKey))
        DrawFixedPicture(key);
    Canvas.drawPixmap(0, 0, FFixedPicture);
    FWrittenTexts = FFixedTexts;
    FStrXY = FFixedStrXY;
    if (FonChangeFkRound)
        FonChangeFkRound(this);
    for (const TPointer& p : Pointers())
        DrawPointer(Canvas, p, TrendsArr[std::size_t(p.trend)]);
}
