/*
 * Registers the two embedded font files once per process from the program's resources. It maps the
 * program's face names onto the families those files register as. After that, programFont and
 * plain QFont lookups by those names reach the embedded faces.
 */
#include "toolkit/app_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QMutex>
#include <QMutexLocker>

// The font resources live in an object library; naming their initialiser makes sure
// the linker keeps them even when they reach the program through a static archive.
static void initFontResources()
{
    Q_INIT_RESOURCE(velomark_fonts);
}

namespace velomark::ui {
namespace {

int addFromResource(const QString& resource)
{
    // A resource that cannot be opened gives -1, the same id that addApplicationFontFromData
    // returns when a file fails to register.
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return QFontDatabase::addApplicationFontFromData(f.readAll());
}

bool isSevenSegmentName(const QString& name)
{
    return name.compare(QLatin1String(SevenSegmentFamily), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String(SevenSegmentFace), Qt::CaseInsensitive) == 0;
}

} // namespace

FontRegistration registerProgramFonts()
{
    static QMutex mutex;
    static bool done = false;
    static FontRegistration result;
    // The mutex makes concurrent first calls wait. Because done is set before registering, every
    // later call returns the stored ids, even when they are -1.
    QMutexLocker lock(&mutex);
    if (done)
        return result;
    done = true;
    initFontResources();
    result.sevenSegmentId = addFromResource(QStringLiteral(":/fonts/seven_segment.ttf"));
    result.letteringId = addFromResource(QStringLiteral(":/fonts/lettering.ttf"));
    // Names are substituted only for faces that registered, so a failed face falls back to
    // whatever the platform picks.
    if (result.sevenSegmentId >= 0) {
        QFont::insertSubstitution(QLatin1String(SevenSegmentFamily), QLatin1String(SevenSegmentFileFamily));
        QFont::insertSubstitution(QLatin1String(SevenSegmentFace), QLatin1String(SevenSegmentFileFamily));
    }
    if (result.letteringId >= 0)
        QFont::insertSubstitution(QLatin1String(LetteringFace), QLatin1String(LetteringFileFamily));
    return result;
}

QFont programFont(const QString& faceName, qreal pointSize)
{
    QFont font;
    // Both seven-segment names match without regard to case.
    if (isSevenSegmentName(faceName)) {
        font.setFamily(QLatin1String(SevenSegmentFileFamily));
        font.setItalic(true);
    } else if (faceName.compare(QLatin1String(LetteringFace), Qt::CaseInsensitive) == 0) {
        font.setFamily(QLatin1String(LetteringFileFamily));
    } else {
        font.setFamily(faceName);
    }
    // A size of 0 or below keeps QFont's default point size.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

} // namespace velomark::ui
