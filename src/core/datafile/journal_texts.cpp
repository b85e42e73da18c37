/*
 * Turns a journal record into display text according to its code. contains places the code in one
 * of four code sets or the clock code 17, and a builder for that group formats the record's
 * fields. The user, setpoint and channel builders look up names in the database for the record's
 * revision; the others use only the record. If a builder returns false, journal_event_text returns
 * false and leaves text unchanged; a code in no group yields true with an empty text.
 */
#include "datafile/journal_texts.h"

#include "datafile/schema.h"

#include <algorithm>
#include <array>

namespace {

QString num(std::int32_t v)
{
    return QString::number(v);
}

template <std::size_t N> bool contains(const std::array<std::int32_t, N>& set, std::int32_t code)
{
    return std::find(set.begin(), set.end(), code) != set.end();
}

// The four sets share no code, so the order of the checks in journal_event_text does not change
// the result.
constexpr std::array<std::int32_t, 25> kSimple
    = { 9, 10, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 48 };
constexpr std::array<std::int32_t, 11> kRevisionBased = { 3, 4, 5, 6, 8, 38, 40, 41, 42, 43, 44 };
constexpr std::array<std::int32_t, 4> kPower = { 11, 35, 36, 37 };
constexpr std::array<std::int32_t, 6> kInputs = { 2, 7, 39, 45, 46, 47 };

// Has a case for every code in kSimple, so a code reaching this from journal_event_text never gets
// the empty default.
QString simpleText(std::int32_t code)
{
    switch (code) {
    case 9:
        return QStringLiteral("Инженерные");
    case 10:
        return QStringLiteral("Потеря питания");
    case 12:
        return QStringLiteral("Обновление ПО");
    case 13:
        return QStringLiteral("Сохр. архива на Flash");
    case 14:
        return QStringLiteral("Сохр. журнала на Flash");
    case 15:
        return QStringLiteral("Сохр. отчётов на Flash");
    case 16:
        return QStringLiteral("Сохр. конфиг.");
    case 18:
        return QStringLiteral("Пароль оператора");
    case 19:
        return QStringLiteral("Пароль на настройку");
    case 20:
        return QStringLiteral("Пароль для ПО");
    case 21:
        return QStringLiteral("Инж. пароль");
    case 22:
        return QStringLiteral("Настройки изменились: Общие");
    case 23:
        return QStringLiteral("Настройки изменились: Экран");
    case 24:
        return QStringLiteral("Настройки изменились: Группы");
    case 25:
        return QStringLiteral("Настройки изменились: Интерфейсы");
    case 26:
        return QStringLiteral("Настройки изменились: Аналоговые входы");
    case 27:
        return QStringLiteral("Настройки изменились: Дискретные входы");
    case 28:
        return QStringLiteral("Настройки изменились: Интерфейс. входы");
    case 29:
        return QStringLiteral("Настройки изменились: Мат. каналы");
    case 30:
        return QStringLiteral("Настройки изменились: Каналы");
    case 31:
        return QStringLiteral("Настройки изменились: Выходы");
    case 32:
        return QStringLiteral("Настройки изменились: Архив");
    case 33:
        return QStringLiteral("Настройки изменились: События");
    case 34:
        return QStringLiteral("Настройки изменились: Новая конфигурация");
    case 48:
        return QStringLiteral("Команда для ЦАП");
    default:
        return {};
    }
}

// Only kinds 1 to 4 are accepted; any other kind makes a code 5 record fail.
bool cutOffText(std::int32_t kind, QString& text)
{
    switch (kind) {
    case 1:
        text = QStringLiteral(" Отсечка обрыв (ошибка входа): ");
        return true;
    case 2:
        text = QStringLiteral(" Отсечка вблизи нуля: ");
        return true;
    case 3:
        text = QStringLiteral(" Отсечка нижний предел: ");
        return true;
    case 4:
        text = QStringLiteral(" Отсечка верхний предел: ");
        return true;
    default:
        return false;
    }
}

QString channelPrefix(std::int32_t code)
{
    switch (code) {
    case 38:
        return QStringLiteral("Сбой связи с АЦП: ");
    case 40:
        return QStringLiteral("Обрыв датчика: ");
    case 41:
        return QStringLiteral("Дефективный датчик: ");
    case 42:
        return QStringLiteral("Ошибка компенсации: ");
    case 43:
        return QStringLiteral("Выход за конечное значение: ");
    case 44:
        return QStringLiteral("Выход за начальное значение: ");
    default:
        return {};
    }
}

bool channelEvent(sqlite3* db, const journal_record& r, QString& text)
{
    // Codes 5 and 8 take the channel from p3, and code 5 uses p1 and p2 for the cut-off kind and
    // state; the other channel codes take it from p1.
    const std::int32_t channel = (r.code == 5 || r.code == 8) ? r.p3 : r.p1;
    QString name;
    // A channel that the revision does not name fails the whole record.
    if (!rev_channel_name(db, r.rev, channel, name))
        return false;
    const QString head = num(channel) + QLatin1Char(':') + name;
    if (r.code == 5) {
        QString cut;
        QString state;
        if (!cutOffText(r.p1, cut) || !on_off_text(r.p2, state))
            return false;
        text = head + cut + state;
        return true;
    }
    if (r.code == 8) {
        text = head + QStringLiteral(" Частая запись:");
        return true;
    }
    // The count in p4 is shown only from 2 up: with channel 7 named T1 and p4 = 3, code 40 gives
    // its prefix followed by "7:T1 [3]".
    const QString suffix = r.p4 >= 2 ? QStringLiteral(" [") + num(r.p4) + QLatin1Char(']') : QString();
    text = channelPrefix(r.code) + head + suffix;
    return true;
}

bool userEvent(sqlite3* db, const journal_record& r, QString& text)
{
    QString event;
    QString state;
    if (!rev_event_text(db, r.rev, r.p1, event) || !on_off_text(r.p2, state))
        return false;
    // Example: p1 = 4 with event text X and p2 = 1 gives "4:X: " followed by the on text.
    text = num(r.p1) + QLatin1Char(':') + event + QStringLiteral(": ") + state;
    return true;
}

bool setpointSource(sqlite3* db, const journal_record& r, const Trev_setpoint_row& row, QString& source)
{
    // Kind 0 joins the two stored source strings with a space; kind 1 stores a channel number,
    // whose name becomes the source; other kinds fail.
    if (row.source_kind == 0) {
        source = row.source + QLatin1Char(' ') + row.source2;
        return true;
    }
    if (row.source_kind != 1)
        return false;
    // toInt alone would accept a sign, so every character must also be an ASCII digit: "12"
    // resolves channel 12, while "+12" and the empty string fail.
    bool isNumber = !row.source.isEmpty();
    for (QChar ch : row.source)
        isNumber = isNumber && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    bool ok = false;
    const int channel = row.source.toInt(&ok);
    return isNumber && ok && rev_channel_name(db, r.rev, channel, source);
}

bool setpointDirection(std::int32_t level, std::int32_t direction, QString& text)
{
    // Level and direction are combined into one key, widened to 64 bits so level * 100 cannot
    // overflow. Level 1 with direction 0 gives 100 and "<<"; only levels 0 and 1 with directions 0
    // and 1 match.
    switch (static_cast<std::int64_t>(level) * 100 + direction) {
    case 0:
        text = QStringLiteral("<");
        return true;
    case 1:
        text = QStringLiteral(">");
        return true;
    case 100:
        text = QStringLiteral("<<");
        return true;
    case 101:
        text = QStringLiteral(">>");
        return true;
    default:
        return false;
    }
}

bool colourText(std::int32_t colour, QString& text)
{
    switch (colour) {
    case 0:
        text = QStringLiteral("Красный");
        return true;
    case 1:
        text = QStringLiteral("Зеленый");
        return true;
    case 2:
        text = QStringLiteral("Синий");
        return true;
    case 3:
        text = QStringLiteral("Оранжевый");
        return true;
    default:
        return false;
    }
}

bool setpointEvent(sqlite3* db, const journal_record& r, QString& text)
{
    Trev_setpoint_row row;
    QString state;
    if (!rev_setpoint_row(db, r.rev, r.p1, row) || !on_off_text(r.p2, state))
        return false;
    QString source;
    QString direction;
    QString colour;
    if (!setpointSource(db, r, row, source) || !setpointDirection(row.level, row.direction, direction)
        || !colourText(row.colour, colour))
        return false;
    // Format: number:name, direction, source, the hysteresis in brackets after the literal marker,
    // then the state and the colour in parentheses.
    text = num(row.number) + QLatin1Char(':') + row.name + QLatin1Char(' ') + direction + QLatin1Char(' ') + source
        + QStringLiteral(" г.[") + row.hysteresis + QStringLiteral("] ") + state + QStringLiteral(" (") + colour
        + QLatin1Char(')');
    return true;
}

bool powerEvent(const journal_record& r, QString& text)
{
    // Code 11 accepts p2 values 0 to 3; codes 35 to 37 accept only 0 or 1 and differ only in the
    // middle part.
    if (r.code == 11) {
        switch (r.p2) {
        case 0:
            text = QStringLiteral("Включение прибора: загрузка началась");
            return true;
        case 1:
            text = QStringLiteral("Включение прибора: прибор готов");
            return true;
        case 2:
            text = QStringLiteral("Выключение прибора");
            return true;
        case 3:
            text = QStringLiteral("Выключение прибора: программа завершена");
            return true;
        default:
            return false;
        }
    }
    QString word;
    if (r.p2 == 0)
        word = QStringLiteral("начало");
    else if (r.p2 == 1)
        word = QStringLiteral("завершение");
    else
        return false;
    // Code 37 is the only power code left by this point, so it takes the last branch.
    const QString part = r.code == 35 ? QStringLiteral(" вход: ")
        : r.code == 36                ? QStringLiteral(" выход: ")
                                      : QStringLiteral(" экран: ");
    text = QStringLiteral("Калибровка прибора:") + part + word;
    return true;
}

bool inputEvent(const journal_record& r, QString& text)
{
    const QString n = num(r.p1);
    // Codes 7 and 39 need only p1; the remaining input codes also require p2 to be 0 or 1.
    if (r.code == 7) {
        text = QStringLiteral("Невозможно перейти к меньшему диапазону, мат.канал ") + n;
        return true;
    }
    if (r.code == 39) {
        text = QStringLiteral("Сбой связи с АЦП: ТХС ") + n;
        return true;
    }
    QString state;
    if (!on_off_text(r.p2, state))
        return false;
    switch (r.code) {
    case 2:
        text = QStringLiteral("Дискретный вход ") + n + QStringLiteral(": ") + state;
        return true;
    case 45:
        text = QStringLiteral("Реле [Прибор] №") + n + QStringLiteral(": ") + state;
        return true;
    case 46:
        text = QStringLiteral("Реле [команда по интерфейсу] №") + n + QStringLiteral(": ") + state;
        return true;
    default:
        // Reached only by code 47, the last code in kInputs not handled above.
        text = QStringLiteral("Реле [Тест уставок] №") + n + QStringLiteral(": ") + state;
        return true;
    }
}

bool clockEvent(const journal_record& r, QString& text)
{
    static const char* const kTexts[] = {
        "синхронизация с NTP автоматически",
        "синхронизация с NTP вручную",
        "оператором",
        "на летнее время",
        "на зимнее время",
        "по интерфейсу",
        "неудачная попытка синхронизации времени",
    };
    // p3 indexes the seven texts, so only 0 to 6 are accepted.
    if (r.p3 < 0 || r.p3 > 6)
        return false;
    text = QStringLiteral("Перевод часов: ") + QString::fromUtf8(kTexts[r.p3]);
    return true;
}

} // namespace

// Only 0 and 1 map to a state; any other value fails, and so does the record that uses it.
bool on_off_text(std::int32_t state, QString& text)
{
    if (state == 0)
        text = QStringLiteral("ВЫКЛ.");
    else if (state == 1)
        text = QStringLiteral("ВКЛ.");
    else
        return false;
    return true;
}

bool journal_event_text(sqlite3* db, const journal_record& record, QString& text)
{
    QString message;
    // ok starts true, so a simple code, and any code outside every group, succeeds with whatever
    // message holds.
    bool ok = true;
    const std::int32_t code = record.code;
    if (contains(kSimple, code)) {
        message = simpleText(code);
    } else if (contains(kRevisionBased, code)) {
        // Within the revision-based set, code 3 is a user event, codes 4 and 6 are setpoints, and
        // the rest are channel events.
        if (code == 3)
            ok = userEvent(db, record, message);
        else if (code == 4 || code == 6)
            ok = setpointEvent(db, record, message);
        else
            ok = channelEvent(db, record, message);
    } else if (contains(kPower, code)) {
        ok = powerEvent(record, message);
    } else if (contains(kInputs, code)) {
        ok = inputEvent(record, message);
    } else if (code == 17) {
        ok = clockEvent(record, message);
    }
    if (!ok)
        return false;
    // text is written only on success, so the caller's previous value survives a failed record.
    text = message;
    return true;
}
