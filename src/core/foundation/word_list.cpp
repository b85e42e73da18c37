// Word lists of the live panels: items each followed by a one-character separator,
// such as the device-source list "|1;0;3|1;1;0|".

#include "foundation/helpers.h"

#include <QStringList>

// Skips n separators and returns up to the next one, or to the end when none follows. For "a;b;",
// n = 1 gives "b", n = 2 gives "" and n = 3 gives "". A negative n gives "".
QString TFunctionClass::ExtWord(const QString& s, int n, QChar sep) const
{
    if (n < 0)
        return {};
    qsizetype start = 0;
    for (int k = 0; k < n; ++k) {
        const qsizetype at = s.indexOf(sep, start);
        if (at < 0)
            return {};
        start = at + 1;
    }
    const qsizetype end = s.indexOf(sep, start);
    return s.mid(start, end < 0 ? -1 : end - start);
}

std::int16_t TFunctionClass::CountOfWord(const QString& s, QChar sep) const
{
    // Only items closed by a separator count; the last non-empty one decides.
    const QStringList parts = s.split(sep);
    const qsizetype closed = parts.size() - 1;
    for (qsizetype k = closed - 1; k >= 0; --k)
        if (!parts[k].isEmpty())
            return static_cast<std::int16_t>(std::min<qsizetype>(k + 1, 32767));
    return 0;
}

QString TFunctionClass::ClearSeparator(const QString& s, QChar sep) const
{
    QString out = s;
    out.remove(sep);
    return out;
}

QString TFunctionClass::DeleteDoubleSeparator(const QString& s, QChar sep) const
{
    QString out;
    out.reserve(s.size());
    // A separator is kept only if the last kept character is not one, so "a;;;b" becomes "a;b".
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!(s.at(i) == sep && !out.isEmpty() && out.back() == sep))
            out += s.at(i);
    return out;
}

QString TFunctionClass::RoundSeparatorTF(const QString& s, QChar sep, bool TF) const
{
    if (s.isEmpty())
        return s;
    QString out = s;
    // true wraps the text in separators, adding each only where missing. false strips at most one
    // from each end, so "|" becomes "".
    if (TF) {
        if (out.front() != sep)
            out.prepend(sep);
        if (out.back() != sep)
            out.append(sep);
    } else {
        if (out.front() == sep)
            out.remove(0, 1);
        if (!out.isEmpty() && out.back() == sep)
            out.chop(1);
    }
    return out;
}

bool TFunctionClass::IsUniqItem(const QString& s, const QString& newItem, QChar sep) const
{
    // A lone "|" is taken as an empty list, so any item is new.
    if (s == QLatin1String("|"))
        return true;
    // The candidate is compared with its separators removed, the same form AddUniqItem appends.
    const QString item = ClearSeparator(newItem, sep);
    const int count = CountOfWord(s, sep);
    for (int k = 0; k < count; ++k)
        if (ExtWord(s, k, sep) == item)
            return false;
    return true;
}

QString TFunctionClass::AddUniqItem(const QString& s, const QString& newItem, QChar sep) const
{
    const QString t = ClearSeparator(newItem, sep);
    if (!IsUniqItem(s, t, sep))
        return s;
    // A list without a closing separator, including an empty one, gets one before the item, so ""
    // plus "x" gives ";x;".
    if (!s.isEmpty() && s.back() == sep)
        return s + t + sep;
    return s + sep + t + sep;
}

QString TFunctionClass::DeleteFromWord(const QString& s, const QString& dItem, QChar sep) const
{
    // This quick test uses the raw dItem, separators included, before they are cleared below.
    if (!s.contains(dItem))
        return s;
    QString list = s;
    if (!list.isEmpty() && list.front() == sep)
        list.remove(0, 1);
    if (list.isEmpty() || list.back() != sep)
        list.append(sep);
    const QString d = ClearSeparator(dItem, sep);
    QStringList items = list.split(sep);
    items.removeLast(); // the text after the closing separator
    // The result always opens with a separator and drops every item equal to d, so ";a;b;a;" minus
    // "a" gives ";b;".
    QString out(sep);
    for (const QString& item : items)
        if (item != d)
            out += item + sep;
    return out;
}

QString TFunctionClass::SelectWords(const QString& s, const QString& sWhere, QChar sep) const
{
    if (s.size() == 1 && s.at(0) == sep)
        return {};
    QString picked;
    const int count = CountOfWord(s, sep);
    for (int k = 0; k < count; ++k) {
        // Each item is prefixed with the separator before the substring test, so an sWhere that
        // starts with the separator matches only at an item's start. The picked items get one
        // closing separator at the end.
        const QString item = sep + ExtWord(s, k, sep);
        if (item.contains(sWhere))
            picked += item;
    }
    return picked.contains(sWhere) ? picked + sep : QString();
}
