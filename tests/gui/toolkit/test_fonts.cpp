// The two embedded faces: registered for this process, reachable by the program's face names.
#include "toolkit/app_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <gtest/gtest.h>

using namespace velomark::ui;

TEST(ProgramFonts, BothEmbeddedFacesRegisterUnderTheirFamilies)
{
    // registerProgramFonts returns application font ids, and a negative id would mean Qt refused a
    // face, so both ids must be non-negative and distinct before the family checks mean anything.
    const FontRegistration first = registerProgramFonts();
    ASSERT_GE(first.sevenSegmentId, 0);
    ASSERT_GE(first.letteringId, 0);
    EXPECT_NE(first.sevenSegmentId, first.letteringId);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(first.sevenSegmentId).contains(QStringLiteral("DSEG7 Classic")));
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(first.letteringId).contains(QStringLiteral("osifont")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("DSEG7 Classic")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("osifont")));

    // A second registration neither fails nor adds the faces again.
    const FontRegistration second = registerProgramFonts();
    // Equal ids on the second call show that the registration is kept for the process instead of
    // repeated.
    EXPECT_EQ(second.sevenSegmentId, first.sevenSegmentId);
    EXPECT_EQ(second.letteringId, first.letteringId);
}

TEST(ProgramFonts, ProgramFaceNamesResolveToTheEmbeddedFaces)
{
    // Registers the faces first, so this test does not depend on the previous one having run.
    registerProgramFonts();
    struct Case {
        const char* name;
        const char* family;
        bool italic;
    };
    // Both seven-segment names resolve to an italic face, so even the name without Italic comes
    // out italic.
    const Case cases[] = {
        { "Digital-7 Mono", "DSEG7 Classic", true },
        { "Digital-7 MonoItalic", "DSEG7 Classic", true },
        { "GOST type B", "osifont", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont f = programFont(QString::fromLatin1(c.name), 20);
        // QFontInfo reports the face actually matched, so checking it, rather than QFont::family,
        // shows the name really resolved; the point size must come back as 20.
        const QFontInfo info(f);
        EXPECT_EQ(info.family(), QLatin1String(c.family));
        EXPECT_EQ(info.italic(), c.italic);
        EXPECT_EQ(info.pointSize(), 20);
        // Widgets that name the face on a plain QFont reach it through the substitution.
        EXPECT_TRUE(
            QFont::substitutes(QString::fromLatin1(c.name)).contains(QLatin1String(c.family), Qt::CaseInsensitive));
        EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(c.name))).family(), QLatin1String(c.family));
    }
    // A name outside the program's face names is passed through unchanged.
    EXPECT_EQ(programFont(QStringLiteral("DejaVu Sans"), 9).family(), QStringLiteral("DejaVu Sans"));
}
