// What the choice rows and the format selector stand for, and the chooser's filter.
#include "dialogs/export_choices.h"
#include "foundation/text_format.h"

#include <gtest/gtest.h>

using namespace velomark::dialogs;

// Item numbers outside the rows, here -1 and 3, map to ET_OFF for every kind. Item 2 has a type
// only for the sub kind: the journal and archive kinds give ET_OFF there.
TEST(ExportChoices, EachItemStandsForItsExportTypeAndNothingBeyondTheRow)
{
    struct Case {
        int item;
        TExpType sub, journal, archive;
    };
    // Each row lists one item and the export type that each of the three mappers gives for it.
    const Case cases[] = {
        { -1, ET_OFF, ET_OFF, ET_OFF },
        { 0, ET_CSV_CHANNEL, ET_CSV_JOURNAL, ET_CSV_CHANNEL },
        { 1, ET_CSV_GROUP, ET_DB_JOURNAL, ET_DB_ARCHIVE },
        { 2, ET_CSV_UNION, ET_OFF, ET_OFF },
        { 3, ET_OFF, ET_OFF, ET_OFF },
    };
    for (const Case& c : cases) {
        // Labels any failure with the item number, since all rows share the same three checks.
        SCOPED_TRACE(c.item);
        EXPECT_EQ(subKindExportType(c.item), c.sub);
        EXPECT_EQ(journalKindExportType(c.item), c.journal);
        EXPECT_EQ(archiveKindExportType(c.item), c.archive);
    }
}

// Item 1, DATE_TIME, is the default item and also the fallback. Index 5 is one past the list and
// still gives DATE_TIME.
TEST(ExportChoices, FormatItemsAreTheFiveFormatsInOrderWithTheSecondShownFirst)
{
    ASSERT_EQ(list_count(kTimeFormatItems), 5);
    // The displayed strings keep their trailing spaces, so the comparison is exact, padding
    // included.
    EXPECT_EQ(list_item(kTimeFormatItems, 1), QStringLiteral("(ДД.ММ.ГГ) (чч:мм:сс)       "));
    EXPECT_EQ(list_item(kTimeFormatItems, 4), QStringLiteral("(ДД.ММ.ГГ   чч:мм:сс.мсек)  "));
    const TCsvDateFormat expected[] = { DATE_TIME_MSEC, DATE_TIME, DATETIME, DATETIME_MSEC, DATETIMEMSEC };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(timeFormatForItem(i), expected[i]) << i;
    EXPECT_EQ(timeFormatForItem(kDefaultTimeFormatItem), DATE_TIME);
    EXPECT_EQ(timeFormatForItem(5), DATE_TIME);
    // Only one CSV export kind is offered, and two sub kinds, which match items 0 and 1 of
    // subKindExportType.
    EXPECT_EQ(list_count(kSubKinds), 2);
    EXPECT_EQ(list_count(kCsvExportKinds), 1);
}

// Each "name|pattern" pair becomes "name (pattern)", and pairs are joined by ";;". A string
// without '|' passes through unchanged, and an empty one stays empty.
TEST(ExportChoices, ChooserFilterBecomesTheQtForm)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("Файл архива Ж4837|*.rad"), QStringLiteral("Файл архива Ж4837 (*.rad)") },
        { QStringLiteral("Файл журнала событий Ж4837|*.rjd"), QStringLiteral("Файл журнала событий Ж4837 (*.rjd)") },
        { QStringLiteral("A|*.a|B|*.b"), QStringLiteral("A (*.a);;B (*.b)") },
        { QStringLiteral("*.rad"), QStringLiteral("*.rad") },
        { QString(), QString() },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(qtFileFilter(in), out) << in.toStdString();
}
