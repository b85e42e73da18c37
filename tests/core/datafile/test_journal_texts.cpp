// Journal event texts: every code family, its failure cases, and names taken from
// the record's own revision.
#include "datafile/journal_texts.h"

#include "datafile/sqlite_access.h"
#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace velomark::sim;

// Fixture that writes one journal file with a known set of channels, user events and setpoints. It
// then opens that file, so every test reads the same rows through a live `sqlite3` handle.
class JournalTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the `channels`, `events` and `setpoints` tables are filled. No records are written,
        // because the tests build each record themselves with `rec`.
        JournalContent content;
        // Each entry is revision, channel, name. For example, `{ 2, 3, "T2" }` makes channel 3
        // read "T2" for records whose `rev` is 2, while `rev` 1 reads "T1". Channel 7's
        // 30-character name checks the 25-byte cut.
        content.channels = { { 1, 3, QStringLiteral("T1") }, { 2, 3, QStringLiteral("T2") },
            { 1, 2, QStringLiteral("Печь") }, { 1, 7, QString(30, QLatin1Char('C')) } };
        // Same layout as channels: revision, event number, text. Event 2 exists in no revision,
        // which makes `rec(3, 2, 1, 0, 0)` fail. Event 3's 70 characters exceed the 63-byte text
        // column.
        content.events = { { 1, 1, QStringLiteral("Дверь") }, { 2, 1, QStringLiteral("Люк") },
            { 1, 3, QString(70, QLatin1Char('E')) } };
        // Setpoint numbers run 1 to 8 and then jump to 10, so `rec(4, 9, ...)` meets a missing
        // row. Rows 3 to 7 each carry one value outside its accepted range for the failure cases.
        content.setpoints = {
            // rev, sp, number, name, source2, level, direction, kind, source, hysteresis, colour
            { 1, 1, 7, QStringLiteral("Перегрев"), QStringLiteral("мА"), 0, 1, 0, QStringLiteral("Вход"),
                QStringLiteral("0,5"), 0 },
            { 1, 2, 8, QStringLiteral("Мало"), QString(), 1, 0, 1, QStringLiteral("3"), QStringLiteral("1"), 3 },
            { 1, 3, 9, QStringLiteral("Плохо"), QString(), 0, 0, 1, QStringLiteral("x3"), QStringLiteral("1"), 1 },
            { 1, 4, 10, QStringLiteral("Уровень"), QString(), 2, 0, 0, QStringLiteral("a"), QStringLiteral("1"), 1 },
            { 1, 5, 11, QStringLiteral("Цвет"), QString(), 1, 1, 0, QStringLiteral("a"), QStringLiteral("1"), 4 },
            { 1, 6, 12, QStringLiteral("Вид"), QString(), 0, 0, 2, QStringLiteral("a"), QStringLiteral("1"), 2 },
            { 1, 7, 13, QStringLiteral("Нет"), QString(), 0, 0, 1, QStringLiteral("4"), QStringLiteral("1"), 2 },
            { 1, 8, 14, QStringLiteral("Два"), QStringLiteral("б"), 1, 1, 0, QStringLiteral("а"), QStringLiteral("2"),
                1 },
            // texts longer than the bytes the recorder's columns hold
            { 1, 10, 15, QString(30, QLatin1Char('N')), QString(24, QLatin1Char('Q')), 0, 0, 0,
                QString(24, QLatin1Char('S')), QString(24, QLatin1Char('H')), 2 },
        };
        const QString path = home.file("j.rjd");
        // If writing or opening fails, the fatal `ASSERT` ends `SetUp` and gtest skips the test
        // body, so no case runs against a missing file.
        ASSERT_TRUE(writeJournal(path, content, { false, QString(), false }));
        ASSERT_TRUE(db_open(path, db));
    }
    // Closes the handle that `SetUp` opened with `db_open`.
    void TearDown() override { db_close(db); }

    velomark::test::TempHome home;
    sqlite3* db = nullptr;
};

// One expectation: the record to format, whether formatting should succeed, and the exact UTF-8
// text on success.
struct Case {
    journal_record r; // id, sec, msec, code, p1, p2, p3, p4, rev
    bool ok;
    // Borrowed pointer. It must stay valid for as long as the `Case` is checked.
    const char* text;
};

// Builds a record from only the fields that select and parameterise an event. `rev` defaults to 1,
// the revision most of the fixture's rows use.
journal_record rec(
    std::int32_t code, std::int32_t p1, std::int32_t p2, std::int32_t p3, std::int32_t p4, std::int32_t rev = 1)
{
    // Id 1 and time 0 are fixed, since the expected texts never show them.
    return { 1, 0, 0, code, p1, p2, p3, p4, rev };
}

TEST_F(JournalTexts, EveryFamily)
{
    // On a `false` row the `text` field is unused and only the unchanged output is checked. Rows
    // that expect `true` with `""` show that an unknown code is a success with an empty message.
    const Case cases[] = {
        // simple
        { rec(9, 0, 0, 0, 0), true, "Инженерные" },
        { rec(15, 0, 0, 0, 0), true, "Сохр. отчётов на Flash" },
        { rec(28, 0, 0, 0, 0), true, "Настройки изменились: Интерфейс. входы" },
        { rec(48, 5, 5, 5, 5), true, "Команда для ЦАП" },
        // in no family: an empty message, not an error
        { rec(1, 0, 0, 0, 0), true, "" },
        { rec(49, 0, 0, 0, 0), true, "" },
        { rec(17, 0, 0, 0, 0, 99), true, "Перевод часов: синхронизация с NTP автоматически" },
        // channel events
        { rec(40, 3, 0, 0, 2), true, "Обрыв датчика: 3:T1 [2]" },
        { rec(40, 3, 0, 0, 1), true, "Обрыв датчика: 3:T1" },
        { rec(40, 3, 0, 0, 2, 2), true, "Обрыв датчика: 3:T2 [2]" }, // the record's own revision
        { rec(38, 2, 0, 0, 0), true, "Сбой связи с АЦП: 2:Печь" },
        { rec(44, 2, 0, 0, 5), true, "Выход за начальное значение: 2:Печь [5]" },
        { rec(5, 2, 1, 3, 0), true, "3:T1 Отсечка вблизи нуля: ВКЛ." },
        { rec(5, 4, 0, 2, 0), true, "2:Печь Отсечка верхний предел: ВЫКЛ." },
        { rec(5, 5, 1, 3, 0), false, "" }, // unknown cut-off kind
        { rec(5, 1, 2, 3, 0), false, "" }, // state outside 0..1
        { rec(8, 0, 0, 3, 0), true, "3:T1 Частая запись:" },
        { rec(41, 9, 0, 0, 0), false, "" }, // no revision row for channel 9
        { rec(40, 2, 0, 0, 0, 2), false, "" }, // channel 2 is not in revision 2
        // user events
        { rec(3, 1, 1, 0, 0), true, "1:Дверь: ВКЛ." },
        { rec(3, 1, 0, 0, 0, 2), true, "1:Люк: ВЫКЛ." },
        { rec(3, 2, 1, 0, 0), false, "" },
        { rec(3, 1, 3, 0, 0), false, "" },
        // setpoints
        { rec(4, 1, 1, 0, 0), true, "7:Перегрев > Вход мА г.[0,5] ВКЛ. (Красный)" },
        { rec(6, 2, 0, 0, 0), true, "8:Мало << T1 г.[1] ВЫКЛ. (Оранжевый)" },
        { rec(4, 8, 0, 0, 0), true, "14:Два >> а б г.[2] ВЫКЛ. (Зеленый)" },
        { rec(4, 3, 1, 0, 0), false, "" }, // source kind 1 without a decimal channel number
        { rec(4, 4, 1, 0, 0), false, "" }, // level 2
        { rec(4, 5, 1, 0, 0), false, "" }, // colour 4
        { rec(4, 6, 1, 0, 0), false, "" }, // source kind 2
        { rec(4, 7, 1, 0, 0), false, "" }, // channel 4 has no name in the revision
        { rec(4, 1, 2, 0, 0), false, "" }, // state
        { rec(4, 9, 1, 0, 0), false, "" }, // no such setpoint
        // power and calibration
        { rec(11, 0, 0, 0, 0), true, "Включение прибора: загрузка началась" },
        { rec(11, 0, 3, 0, 0), true, "Выключение прибора: программа завершена" },
        { rec(11, 0, 4, 0, 0), false, "" },
        { rec(35, 0, 0, 0, 0), true, "Калибровка прибора: вход: начало" },
        { rec(36, 0, 1, 0, 0), true, "Калибровка прибора: выход: завершение" },
        { rec(37, 0, 1, 0, 0), true, "Калибровка прибора: экран: завершение" },
        { rec(37, 0, 2, 0, 0), false, "" },
        // inputs and relays
        { rec(2, 4, 1, 0, 0), true, "Дискретный вход 4: ВКЛ." },
        { rec(2, 4, 2, 0, 0), false, "" },
        { rec(7, 3, 9, 0, 0), true, "Невозможно перейти к меньшему диапазону, мат.канал 3" },
        { rec(39, 1, 9, 0, 0), true, "Сбой связи с АЦП: ТХС 1" },
        { rec(45, 5, 1, 0, 0), true, "Реле [Прибор] №5: ВКЛ." },
        { rec(46, 6, 0, 0, 0), true, "Реле [команда по интерфейсу] №6: ВЫКЛ." },
        { rec(47, 7, 1, 0, 0), true, "Реле [Тест уставок] №7: ВКЛ." },
        { rec(47, 7, -1, 0, 0), false, "" },
        // clock
        { rec(17, 0, 0, 3, 0), true, "Перевод часов: на летнее время" },
        { rec(17, 0, 0, 6, 0), true, "Перевод часов: неудачная попытка синхронизации времени" },
        { rec(17, 0, 0, 7, 0), false, "" },
        { rec(17, 0, 0, -1, 0), false, "" },
    };
    // Shared by the main table and the width table so that both get the same trace and the same
    // two expectations.
    auto check = [this](const Case& c) {
        SCOPED_TRACE(testing::Message() << "code " << c.r.code << " p " << c.r.p1 << "," << c.r.p2 << "," << c.r.p3
                                        << "," << c.r.p4 << " rev " << c.r.rev);
        // A sentinel rather than an empty string. It tells a successful empty message apart from a
        // failed call, and it exposes any write made on failure.
        QString text = QStringLiteral("untouched");
        EXPECT_EQ(journal_event_text(db, c.r, text), c.ok);
        EXPECT_EQ(text, c.ok ? QString::fromUtf8(c.text) : QStringLiteral("untouched")); // no partial message
    };
    for (const Case& c : cases)
        check(c);

    // Names and texts are read up to their column widths: channel and setpoint names 25
    // bytes, user event texts 63, setpoint source and hysteresis texts 20.
    const std::string c25(25, 'C'), e63(63, 'E'), n25(25, 'N'), q20(20, 'Q'), s20(20, 'S'), h20(20, 'H');
    // These strings must outlive `widths`, because each `Case` keeps only their `c_str()`
    // pointers. If the strings were temporaries inside the initialiser, the pointers would dangle.
    const std::string channel = "Обрыв датчика: 7:" + c25;
    const std::string event = "3:" + e63 + ": ВКЛ.";
    // Every over-long setpoint field is cut to its own width: the 30-character name to 25 bytes,
    // and each 24-character source, second source and hysteresis to 20 bytes.
    const std::string setpoint = "15:" + n25 + " < " + s20 + " " + q20 + " г.[" + h20 + "] ВКЛ. (Синий)";
    const Case widths[] = {
        { rec(40, 7, 0, 0, 0), true, channel.c_str() },
        { rec(3, 3, 1, 0, 0), true, event.c_str() },
        { rec(4, 10, 1, 0, 0), true, setpoint.c_str() },
    };
    for (const Case& c : widths)
        check(c);
}

// The on/off helper accepts exactly 0 and 1 and rejects values on both sides, here 2 and -1.
TEST(OnOffText, OnlyZeroAndOne)
{
    // `t` is reused across calls. The rejected values do not check `t`, so nothing is asserted
    // about what a failed call leaves in it.
    QString t;
    EXPECT_TRUE(on_off_text(0, t));
    EXPECT_EQ(t, QStringLiteral("ВЫКЛ."));
    EXPECT_TRUE(on_off_text(1, t));
    EXPECT_EQ(t, QStringLiteral("ВКЛ."));
    EXPECT_FALSE(on_off_text(2, t));
    EXPECT_FALSE(on_off_text(-1, t));
}

} // namespace

namespace {

// The simulator's demo journal exports completely: every record has its message.
TEST(JournalTextsDemo, EveryDemoRecordHasAMessage)
{
    velomark::test::TempHome home;
    const QString path = home.file("demo.rjd");
    // 1000 demo records, all written through the same writer as the fixture. Every code the
    // simulator emits must therefore have a formatter.
    const JournalContent content = demoJournal(1000);
    ASSERT_TRUE(writeJournal(path, content, { false, QString(), false }));
    sqlite3* db = nullptr;
    ASSERT_TRUE(db_open(path, db));
    // Counts successes that produced no text. Every call must still return `true`, so an unknown
    // code shows up here rather than as a failure.
    int empty = 0;
    for (const JournalRecord& r : content.records) {
        SCOPED_TRACE(r.code);
        QString text;
        // Id 0 stands in for the row Id, which the message never uses. The other fields are copied
        // from the demo record, including its own revision.
        EXPECT_TRUE(journal_event_text(db, { 0, r.sec, r.msec, r.code, r.p1, r.p2, r.p3, r.p4, r.rev }, text));
        empty += text.isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(empty, 1); // code 1 belongs to no family
    // Closed by hand because this test has no fixture `TearDown`. A failed `ASSERT` above would
    // skip this close.
    db_close(db);
}

} // namespace
