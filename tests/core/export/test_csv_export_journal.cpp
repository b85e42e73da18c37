// The journal CSV export through the journal's export object.
#include "export/export_objects.h"
#include "foundation/log.h"

#include "support/test_support.h"
#include "test_csv_fixtures.h"

#include <gtest/gtest.h>

using velomark::test::crlfLines;

namespace {

// Four records: a power loss, a sensor break with p1 = 3 and p4 = 2, a record with code 1 whose
// message is empty but is no failure, and a discrete input 5 going on; the optional record of code
// 2 with p2 = 2 makes the export fail.
velomark::sim::JournalContent smallJournal(bool withFailingRecord)
{
    velomark::sim::JournalContent j;
    auto rec = [](int sec, int msec, int code, int p1, int p2, int p3, int p4) {
        velomark::sim::JournalRecord r;
        r.sec = sec, r.msec = msec, r.code = code, r.p1 = p1, r.p2 = p2, r.p3 = p3, r.p4 = p4;
        return r;
    };
    j.records = { rec(1000, 250, 10, 0, 0, 0, 0), rec(1001, 0, 40, 3, 0, 0, 2), rec(1002, 999, 1, 0, 0, 0, 0),
        rec(1003, 0, 2, 5, 1, 0, 0) };
    if (withFailingRecord)
        j.records.insert(j.records.begin() + 2, rec(1002, 0, 2, 5, 2, 0, 0)); // state 2: no text
    // Gives the name T1 for the 3 in the sensor break's message, written as 3:T1.
    j.channels = { { 1, 3, QStringLiteral("T1") } };
    j.events = { { 1, 1, QStringLiteral("Пуск") } };
    return j;
}

// One journal per test in its own home under ru_RU; the export writes Export_to_csv/j.csv, as the
// tests below expect.
struct JournalExport {
    velomark::test::TempHome home;
    velomark::test::LocaleGuard locale { QStringLiteral("ru_RU") };
    QString data = home.file("j.Dev.rjd");

    // Delegates to the content constructor with the small journal.
    explicit JournalExport(bool failing = false)
        : JournalExport(smallJournal(failing))
    { }
    explicit JournalExport(const velomark::sim::JournalContent& content)
    {
        QString error;
        EXPECT_TRUE(velomark::sim::writeJournal(data, content, {}, &error)) << error.toStdString();
    }
};

} // namespace

TEST(CsvExportJournal, NumberedLinesWithMessages)
{
    JournalExport x;
    TDB_Journal_exp obj(x.data);
    ASSERT_TRUE(obj.Open_db());
    // Four records over 1000..1003.
    EXPECT_EQ(obj.Rec_count(), 4);
    EXPECT_EQ(obj.Time_Interval(), (TTime_Interval { 1000, 1003 }));
    obj.setgCsvTimeFormat(DATE_TIME_MSEC);
    obj.setgExportType(ET_CSV_JOURNAL);
    std::vector<int> progress;
    obj.setOnShowProgress([&](TDB_export* s) { progress.push_back(s->Exp_progress()); });
    obj.Start_exp_thread();
    obj.WaitExport();
    EXPECT_FALSE(obj.exportFailed());
    EXPECT_EQ(obj.errCode(), 0);
    EXPECT_FALSE(obj.isDB_open()) << "the journal export closes the database at its end";
    // The milliseconds column shows tenths: 250 ms is written as 200 and 999 ms as 900.
    EXPECT_EQ(velomark::test::readFile(x.home.file("Export_to_csv/j.csv")),
        crlfLines({
            QStringLiteral("1;01.01.1970;00:16:40;200;Потеря питания"),
            QStringLiteral("2;01.01.1970;00:16:41;000;Обрыв датчика: 3:T1 [2]"),
            QStringLiteral("3;01.01.1970;00:16:42;900;"),
            QStringLiteral("4;01.01.1970;00:16:43;000;Дискретный вход 5: ВКЛ."),
        }));
    EXPECT_FALSE(progress.empty());
}

TEST(CsvExportJournal, IntervalLimitsTheRecordsButNumbersFromOne)
{
    JournalExport x;
    TDB_Journal_exp obj(x.data);
    ASSERT_TRUE(obj.Open_db());
    // 1001..1002 keeps the two middle records, and their numbers start again at 1.
    obj.Set_User_Interval(TTime_Interval { 1001, 1002 });
    obj.setgCsvTimeFormat(DATETIME);
    obj.setgExportType(ET_CSV_JOURNAL);
    obj.Start_exp_thread();
    obj.WaitExport();
    EXPECT_EQ(velomark::test::readFile(x.home.file("Export_to_csv/j.csv")),
        crlfLines({
            QStringLiteral("1;01.01.1970 00:16:41;Обрыв датчика: 3:T1 [2]"),
            QStringLiteral("2;01.01.1970 00:16:42;"),
        }));
}

TEST(CsvExportJournal, RecordsAtMidnightKeepTheirTime)
{
    // Power losses at 23:59:59, 00:00:00 and 00:00:01 of the night to 16.03.2024.
    velomark::sim::JournalContent j = smallJournal(false);
    // Only the records are replaced; the channels and events stay.
    j.records.clear();
    for (const int sec : { 1710547199, 1710547200, 1710547201 }) {
        velomark::sim::JournalRecord r;
        r.sec = sec, r.code = 10;
        j.records.push_back(r);
    }
    const struct {
        TCsvDateFormat format;
        QStringList lines;
    } cases[] = {
        { DATETIME_MSEC,
            { QStringLiteral("1;15.03.2024 23:59:59;000;Потеря питания"),
                QStringLiteral("2;16.03.2024 00:00:00;000;Потеря питания"),
                QStringLiteral("3;16.03.2024 00:00:01;000;Потеря питания") } },
        { DATETIME,
            { QStringLiteral("1;15.03.2024 23:59:59;Потеря питания"),
                QStringLiteral("2;16.03.2024 00:00:00;Потеря питания"),
                QStringLiteral("3;16.03.2024 00:00:01;Потеря питания") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        JournalExport x(j);
        TDB_Journal_exp obj(x.data);
        ASSERT_TRUE(obj.Open_db());
        obj.setgCsvTimeFormat(c.format);
        obj.setgExportType(ET_CSV_JOURNAL);
        obj.Start_exp_thread();
        obj.WaitExport();
        EXPECT_FALSE(obj.exportFailed());
        EXPECT_EQ(velomark::test::readFile(x.home.file("Export_to_csv/j.csv")), crlfLines(c.lines));
    }
}

TEST(CsvExportJournal, RecordWithoutTextFailsTheExport)
{
    // The failing record sits third, at 1002.
    JournalExport x(true);
    TDB_Journal_exp obj(x.data);
    ASSERT_TRUE(obj.Open_db());
    obj.setgCsvTimeFormat(DATE_TIME);
    obj.setgExportType(ET_CSV_JOURNAL);
    bool done = false;
    obj.setOnThreadDone([&](TDB_export*) { done = true; });
    obj.Start_exp_thread();
    obj.WaitExport();
    EXPECT_TRUE(done);
    EXPECT_TRUE(obj.exportFailed());
    // Error 5 is what the object reports for this failure.
    EXPECT_EQ(obj.errCode(), 5);
    // The lines before the failing record stay; no partial message is written.
    EXPECT_EQ(velomark::test::readFile(x.home.file("Export_to_csv/j.csv")),
        crlfLines({
            QStringLiteral("1;01.01.1970;00:16:40;Потеря питания"),
            QStringLiteral("2;01.01.1970;00:16:41;Обрыв датчика: 3:T1 [2]"),
        }));
}

// The journal export's messages: the end of a whole export, and a folder that cannot be
// made (the step fails without writing anything; the object records error 5).
TEST(CsvExportJournal, MessagesOfTheEndAndOfAFolderThatCannotBeMade)
{
    struct Case {
        bool blockFolder;
        bool failed;
        QStringList lines;
    } cases[] = {
        { false, false, { QStringLiteral("I|db_export|export_journal_to_csv|work_csv.state = E_FIN") } },
        { true, true, {} },
    };
    // The first case is a whole export that logs its final state; in the second a plain file at
    // Export_to_csv blocks the folder, since journal files are written straight into it, and
    // nothing is logged under db_export.
    for (const Case& c : cases) {
        JournalExport x;
        ASSERT_TRUE(
            velomark::test::writeFile(x.home.file("s_log.ini"), "level = 3\r\nrotate = 3\r\nmax_size = 4mb\r\n"));
        velomark::resetLogForTests();
        if (c.blockFolder) {
            ASSERT_TRUE(velomark::test::writeFile(x.home.file("Export_to_csv"), "x"));
        }
        {
            TDB_Journal_exp obj(x.data);
            ASSERT_TRUE(obj.Open_db());
            obj.setgExportType(ET_CSV_JOURNAL);
            obj.Start_exp_thread();
            obj.WaitExport();
            EXPECT_EQ(obj.exportFailed(), c.failed) << c.blockFolder;
            EXPECT_EQ(obj.errCode(), c.failed ? 5 : 0) << c.blockFolder;
        }
        velomark::resetLogForTests();
        // Only the db_export lines are compared.
        EXPECT_EQ(velomark::test::logLinesOf(x.home.path(), { QStringLiteral("db_export") }), c.lines) << c.blockFolder;
    }
}
