// List texts, names for logs, recorder strings, numbers and file names.

#include "foundation/text_format.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <limits>

using namespace velomark;

// ---- list texts ----

namespace {

// A list text without its one leading and one trailing separator.
QString list_body(const QString& list, QChar sep)
{
    // Strips at most one separator at each end: ";a;b;" gives "a;b", and ";" gives an empty body
    // because the trailing check needs to > from.
    qsizetype from = 0;
    qsizetype to = list.size();
    if (to > 0 && list.at(0) == sep)
        from = 1;
    if (to > from && list.at(to - 1) == sep)
        --to;
    return list.mid(from, to - from);
}

QStringList list_items(const QString& list, QChar sep)
{
    const QString body = list_body(list, sep);
    // An empty body would otherwise split into one empty item; inner empty items stay, so "a;;b"
    // gives three.
    if (body.isEmpty())
        return {};
    return body.split(sep);
}

} // namespace

int list_count(const QString& list, QChar sep)
{
    // "a;b;" and ";a;b" both count 2; "" counts 0.
    return static_cast<int>(list_items(list, sep).size());
}

QString list_item(const QString& list, int index, QChar sep)
{
    const QStringList items = list_items(list, sep);
    // An out-of-range index gives an empty string, the same as an empty item.
    if (index < 0 || index >= items.size())
        return {};
    return items[index];
}

bool list_contains_all(const QString& expected, const QString& actual, QChar sep)
{
    if (expected == actual)
        return true;
    const QStringList items = list_items(expected, sep);
    // Otherwise the counts must be equal and each expected item must occur in actual as a
    // substring, in any order: "a;b;" matches "b;a;".
    if (items.size() != list_count(actual, sep))
        return false;
    return std::all_of(items.begin(), items.end(), [&actual](const QString& item) { return actual.contains(item); });
}

QString channel_names_list(int count)
{
    QString s;
    // Each name ends with ';', so the result is a list text; a count of 0 or less gives an empty
    // string.
    for (int k = 1; k <= count; ++k)
        s += QStringLiteral("Канал ") + QString::number(k) + QLatin1Char(';');
    return s;
}

bool ranges_text(const TArch_time_ranges& ranges, QString& text)
{
    // Leaves text unchanged when returning false.
    if (ranges.range_count <= 0)
        return false;
    const int count = ranges_in_range(ranges);
    // Item 1 is always this fixed label, and items 2..count come from slots 1..count-1, so slot 0
    // is never shown. range_count 3 gives three items using slots 1 and 2; counts above 32 stop at
    // item 32.
    QString s = QStringLiteral("1: Оперативный архив;");
    for (int i = 2; i <= count; ++i) {
        const TArch_range& r = ranges.range_list[static_cast<std::size_t>(i - 1)];
        s += QString::number(i) + QStringLiteral(": ") + csv_date_time_text(r.time_from, 0, DATETIME)
            + QStringLiteral("   ") + csv_date_time_text(r.time_to, 0, DATETIME) + QLatin1Char(';');
    }
    text = s;
    return true;
}

// ---- names for logs and settings ----

QString baud_rate_text(int index)
{
    static const char* const rates[] = { "2400", "4800", "9600", "19200", "38400", "57600", "115200" };
    // 1-based: 3 gives "9600"; 0 or 8 gives an empty string.
    if (index < 1 || index > 7)
        return {};
    return QString::fromLatin1(rates[index - 1]);
}

QString data_type_name(int kind)
{
    switch (kind) {
    case T_EMPTYDLG:
        return QStringLiteral("EMPTYDLG");
    case T_ARCHIVE:
        return QStringLiteral("ARCHIVE");
    case T_JOURNALE:
        return QStringLiteral("JOURNALE");
    default:
        return {};
    }
}

QString exp_type_name(int kind)
{
    static const char* const names[] = { "ET_OFF", "ET_CSV_JOURNAL", "ET_CSV_CHANNEL", "ET_CSV_GROUP", "ET_CSV_UNION",
        "ET_DB_JOURNAL", "ET_DB_ARCHIVE" };
    // The table is indexed by the enum value, so its order must follow TExpType from ET_OFF (0) to
    // ET_DB_ARCHIVE (6).
    if (kind < ET_OFF || kind > ET_DB_ARCHIVE)
        return {};
    return QString::fromLatin1(names[kind]);
}

QString channels_text(const Texp_channels& c)
{
    // Counts outside 1..48 give "empty" before ch_id is indexed; count 2 with ids 3 and 7 gives "2
    // [3, 7]".
    if (c.channels_count < 1 || c.channels_count > Texp_channels::kMaxChannels)
        return QStringLiteral("empty");
    QString s = QString::number(c.channels_count) + QStringLiteral(" [");
    for (int i = 0; i < c.channels_count; ++i) {
        if (i > 0)
            s += QStringLiteral(", ");
        s += QString::number(c.ch_id[static_cast<std::size_t>(i)]);
    }
    return s + QLatin1Char(']');
}

QString groups_text(const TPeriodGroups& g)
{
    if (g.group_count <= 0)
        return QStringLiteral("empty groups");
    QString s;
    // Counts above 12 show 12 groups; each part starts with a blank, as in " <1000> 2 [3, 7]".
    for (int i = 0; i < groups_in_range(g); ++i) {
        const TPeriodGroup& group = g.prGroup[static_cast<std::size_t>(i)];
        s += QStringLiteral(" <") + QString::number(group.period) + QStringLiteral("> ")
            + channels_text(group.channels);
    }
    return s;
}

QString export_params_text(
    int kind, std::int32_t arch_store_id, std::int32_t time_from, std::int32_t time_to, const Texp_channels& channels)
{
    // Kinds 1 and 2 equal the values of T_ARCHIVE and T_JOURNALE; any other kind gives an empty
    // string.
    if (kind == 1)
        return QStringLiteral("ExportParams: arch_store_id = ") + QString::number(arch_store_id)
            + QStringLiteral(" Time from ") + QString::number(time_from) + QStringLiteral(" to ")
            + QString::number(time_to) + QStringLiteral(", channels: ") + channels_text(channels);
    if (kind == 2)
        return QStringLiteral("ExportParams: Time from ") + QString::number(time_from) + QStringLiteral(" to ")
            + QString::number(time_to);
    return {};
}

// ---- recorder strings ----

QString utf8_cyr_to_text(const std::uint8_t* bytes, int len)
{
    QString s;
    if (!bytes || len <= 0)
        return s;
    int i = 0;
    // Stops at the first zero byte or after len bytes, whichever comes first.
    while (i < len && bytes[i] != 0) {
        const std::uint8_t b = bytes[i];
        if (b == 0xD0 || b == 0xD1) {
            if (i + 1 >= len || bytes[i + 1] == 0)
                break; // the string ends inside the pair
            const std::uint8_t b2 = bytes[i + 1];
            if (b == 0xD0 && b2 == 0x81)
                s += QChar(0x0401); // Ё
            else if (b == 0xD0 && b2 >= 0x90 && b2 <= 0xBF)
                s += QChar(0x0410 + (b2 - 0x90)); // А..п
            else if (b == 0xD1 && b2 >= 0x80 && b2 <= 0x8F)
                s += QChar(0x0440 + (b2 - 0x80)); // р..я
            else if (b == 0xD1 && b2 == 0x91)
                s += QChar(0x0451); // ё
            // A D0 or D1 pair outside the listed ranges still takes two bytes and adds nothing.
            i += 2;
        } else if (b == 0xE2) {
            s += QChar(0x2116); // №: the recorder writes only this three-byte sign
            // Skips up to two further bytes, stopping early at a zero byte so that the outer loop
            // ends there.
            int skipped = 0;
            ++i;
            while (skipped < 2 && i < len && bytes[i] != 0) {
                ++i;
                ++skipped;
            }
        } else if (b == 0xC2) {
            ++i; // the byte after it stands for itself (C2 B0 is the degree sign)
        } else if (b < 0xD0) {
            // Any other byte below D0, whether ASCII or a lone continuation byte, becomes the
            // Latin-1 character of the same value; bytes from D2 up, other than E2, are dropped.
            s += QChar(static_cast<char16_t>(b));
            ++i;
        } else {
            ++i;
        }
    }
    return s;
}

QString utf8_cyr_to_text(const char* bytes, int len)
{
    return utf8_cyr_to_text(reinterpret_cast<const std::uint8_t*>(bytes), len);
}

QString bytes_to_text(const std::uint8_t* bytes, int len)
{
    QString s;
    // Each byte becomes the character with the same code point; a null pointer, len 0 or a zero
    // first byte gives an empty string.
    for (int i = 0; bytes && i < len && bytes[i] != 0; ++i)
        s += QChar(static_cast<char16_t>(bytes[i]));
    return s;
}

QString bytes_to_text(const char* bytes, int len)
{
    return bytes_to_text(reinterpret_cast<const std::uint8_t*>(bytes), len);
}

// ---- numbers ----

int digits_to_int(const QString& text, int default_value)
{
    if (text.isEmpty())
        return default_value;
    std::int64_t v = 0;
    // Only plain digits are accepted, with no sign or blanks: "0042" gives 42, while "-1", "4a"
    // and "" give default_value.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return default_value;
        v = v * 10 + (c.unicode() - '0');
        // Checked after each digit, so "2147483648" returns default_value before the int could
        // overflow.
        if (v > std::numeric_limits<int>::max())
            return default_value;
    }
    return static_cast<int>(v);
}

QString two_digit_text(std::uint16_t v)
{
    // Keeps the last two digits: 5 gives "05", 123 gives "23".
    const QString s = QStringLiteral("00") + QString::number(v);
    return s.right(2);
}

// ---- file names ----

namespace {

// "mm_dd-hh_nn_ss" (with_seconds) or "mm_dd-hh_nn".
QString stamp(std::int64_t sec, bool with_seconds)
{
    const auto [days, rest] = split_day(sec);
    const CivilDate d = civil_from_days(days);
    const auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    // rest is split into hours, minutes and seconds: 3725 gives "01", "02" and, with seconds,
    // "05". The year does not appear.
    QString s = two(d.month) + QLatin1Char('_') + two(d.day) + QLatin1Char('-') + two(rest / 3600) + QLatin1Char('_')
        + two(rest / 60 % 60);
    if (with_seconds)
        s += QLatin1Char('_') + two(rest % 60);
    return s;
}

QString file_part(const QString& path)
{
    // Only '/' separates; without one, lastIndexOf gives -1 and the whole string is kept.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString journal_csv_name(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("unknown_4837.csv");
    const QString name = file_part(path);
    // Cuts at the first dot of the file part: "dir/b.c.log" gives "b.csv"; a name without a dot
    // just gains ".csv".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.left(dot)) + QStringLiteral(".csv");
}

QString temp_db_name(const QString& base, const QString& tag)
{
    // base is joined as it stands, so a folder must already end with its separator.
    const QString stem = base + QStringLiteral("temp_db_") + tag + QLatin1Char('_');
    // Tries 1, 2, 3 … and returns the first name that does not exist yet; the loop ends only
    // there.
    for (int k = 1;; ++k) {
        const QString name = stem + QString::number(k);
        if (!QFileInfo::exists(name))
            return name;
    }
}

QString channel_csv_name(const QString& serial, int channel, std::int64_t from_sec, std::int64_t to_sec)
{
    // Serial "AB12" and channel 3 give "DevAB12_A_Channel3_", then both stamps with seconds joined
    // by '-', then ".csv".
    return QStringLiteral("Dev") + serial + QStringLiteral("_A_Channel") + QString::number(channel) + QLatin1Char('_')
        + stamp(from_sec, true) + QLatin1Char('-') + stamp(to_sec, true) + QStringLiteral(".csv");
}

QString group_csv_name(const QString& serial, int group, std::int64_t from_sec, std::int64_t to_sec)
{
    return QStringLiteral("Dev") + serial + QStringLiteral("_A_G") + QString::number(group) + QLatin1Char('_')
        + stamp(from_sec, true) + QLatin1Char('-') + stamp(to_sec, true) + QStringLiteral(".csv");
}

QString archive_copy_name(const QString& serial, std::int64_t from_sec, std::int64_t to_sec)
{
    // Unlike the CSV names, the stamps leave out seconds and are joined by '_'.
    return QStringLiteral("copy_a_") + serial + QLatin1Char('_') + stamp(from_sec, false) + QLatin1Char('_')
        + stamp(to_sec, false) + QStringLiteral(".rad");
}

QString journal_download_csv_name(const QString& serial, std::int64_t from_sec, std::int64_t to_sec)
{
    return QStringLiteral("Dev") + serial + QStringLiteral("_J_") + stamp(from_sec, true) + QLatin1Char('-')
        + stamp(to_sec, true) + QStringLiteral(".csv");
}

int serial_from_file_name(const QString& name)
{
    // The number is read from the third '_'-separated item of the file part: "copy_a_123_..."
    // gives 123.
    const QStringList items = file_part(name).split(QLatin1Char('_'));
    if (name.isEmpty() || items.size() < 3)
        return -1;
    std::int64_t v = 0;
    bool any = false;
    // Non-digits in that item are skipped and the remaining digits are joined; an item with no
    // digit, or a value above int range, gives -1.
    for (QChar c : items[2]) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            continue;
        any = true;
        v = v * 10 + (c.unicode() - '0');
        if (v > std::numeric_limits<int>::max())
            return -1;
    }
    return any ? static_cast<int>(v) : -1;
}
