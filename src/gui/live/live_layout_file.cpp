/*
 * Reads and writes the saved layout of recorders and live-area panels as a UTF-8 text of
 * "[section]" headers and "key = value" lines, and maps saved sources between recorder serial
 * numbers and the device IDs of a run. formatLiveLayout writes only what Parser accepts, so a
 * written file reads back whole. parseLiveLayout fails on the first error, while salvageLiveLayout
 * runs the same Parser in salvage mode and keeps whatever the errors do not touch.
 * readLiveLayoutFile tries the strict read, falls back to salvage and moves the damaged file
 * aside; writeLiveLayoutFile replaces the file through a temporary name. resolveSources,
 * sourcesToSave and RecorderRoster translate between serial-number sources and the
 * "|device;unit;index|" selection of a run, keeping sources whose recorder is absent.
 */
#include "live/live_layout_file.h"

#include "datafile/file_io.h"
#include "foundation/home.h"
#include "foundation/text_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace velomark::live {
namespace {

// The one version layoutEntry accepts (lower and higher are both refused) and the one the writer
// puts in [layout].
constexpr int kFormatVersion = 1;

// kindName and recorderEntry both search this table, so a kind added here is written and read by
// the same name.
struct KindName {
    TConnection_regim kind;
    const char* name;
};
constexpr std::array<KindName, 4> kKindNames { {
    { R_VELOWORKER_TCP, "service-tcp" },
    { R_VELOWORKER_485, "service-rs485" },
    { R_MODBUS_TCP, "modbus-tcp" },
    { R_MODBUS_RTU, "modbus-rtu" },
} };

// A name's index in these arrays is the stored value: choice returns the index and the writer
// indexes by the value, so "bars" stands for view 1 and reordering would change what existing
// files mean.
constexpr std::array<const char*, 3> kViewNames { "digits", "bars", "trend" };
constexpr std::array<const char*, 2> kSchemeNames { "signalling", "indication" };
constexpr std::array<const char*, 2> kSplitNames { "vertical", "horizontal" };
// Position u is cast to SourceUnit by panelEntry and indexed by unit in sources and the writer, so
// the keys stand in the order of that enum's values.
constexpr std::array<const char*, 3> kUnitKeys { "channels", "relays", "inputs" };

// A kind missing from the table, R_ERROR among them, gets the first entry's name; the writer only
// asks for recorders usableRecorder accepted.
QString kindName(TConnection_regim kind)
{
    for (const KindName& k : kKindNames) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return QString::fromLatin1(kKindNames[0].name);
}

// A serial number inside a source list: characters that would end the item (blanks,
// ",", ":") or start a comment, and "%" itself, are written as %XX of their UTF-8 bytes.
QByteArray encodeSerial(const QString& serial)
{
    // With nothing excluded or included, every byte other than ASCII letters, digits and "-._~" is
    // encoded, the UTF-8 bytes of Cyrillic letters too, so the written item holds no comma, colon,
    // blank or comment sign: "A 1" becomes "A%201".
    return serial.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%');
}

std::optional<QString> decodeSerial(const QString& text)
{
    // Letters, digits and "-._~" stand for themselves; so does anything else a person
    // types, Cyrillic included, except the characters that end an item.
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    // One stateful decoder over the whole decoded byte array, so hasError reports any invalid
    // sequence, including one made of %XX escapes that are not UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString serial = decoder.decode(bytes);
    // An empty serial is refused, so a source item must name one, and the writer drops sources and
    // serial lines with an empty serial.
    if (decoder.hasError() || serial.isEmpty() || serial.size() > kLayoutMaxSerialChars)
        return std::nullopt;
    return serial;
}

QString colorText(std::uint32_t rgb)
{
    // Only the low 24 bits are kept, padded to six lowercase hex digits: 0x1a2b3c gives "#1a2b3c",
    // 0xff000080 gives "#000080". The reader accepts either case.
    return QStringLiteral("#%1").arg(rgb & 0xffffffu, 6, 16, QLatin1Char('0'));
}

// A host the reader takes: a name or address without blanks or line breaks.
bool usableHost(const QString& host)
{
    // Only length, whitespace and control characters are checked; the name's syntax is left to the
    // connection.
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The writer leaves out any recorder failing this, so every written recorder passes
// recorderComplete: Ethernet kinds need a host and a port above 0, serial kinds a com number and
// an address above 0.
bool usableRecorder(const SavedRecorder& r)
{
    switch (r.kind) {
    case R_MODBUS_TCP:
    case R_VELOWORKER_TCP:
        return usableHost(r.host) && r.port > 0;
    case R_MODBUS_RTU:
    case R_VELOWORKER_485:
        return r.portNum > 0 && r.address > 0;
    case R_ERROR:
        break;
    }
    return false;
}

// ---- reading ----

class Parser {
public:
    // Salvaging, a fault costs only what it touches: a key's value (the field keeps its
    // default), a source item, a recorder section (the recorder is left out), a section
    // that cannot be placed (skipped), the panel tree (one default panel) when its
    // neighbours do not hold together. Otherwise the first fault damages the whole text.
    explicit Parser(bool salvage = false)
        : salvage_(salvage)
    { }
    // Reads the whole text and returns the layout with no error, or, strictly, no layout and the
    // first error; salvaging, the layout kept and that first error.
    LayoutParse run(const QByteArray& text);

private:
    // Skipped marks a section whose header was refused or cannot be read: entry ignores its lines
    // without further errors until the next header.
    enum class Section { None, Layout, Recorder, Panel, Skipped };

    // Only the first error is kept, prefixed with the line then being read; line_ is 0 during the
    // final checks so their messages carry no line. It returns false so callers can write "return
    // fail(...)".
    bool fail(const QString& why)
    {
        if (error_.isEmpty())
            error_ = line_ > 0 ? QStringLiteral("line %1: %2").arg(line_).arg(why) : why;
        return false;
    }
    bool section(const QString& name);
    bool entry(const QString& key, const QString& value);
    bool layoutEntry(const QString& key, const QString& value);
    bool recorderEntry(const QString& key, const QString& value);
    bool panelEntry(const QString& key, const QString& value);
    bool sources(SourceUnit unit, const QString& value);
    bool finishRecorder();
    bool recorderComplete();
    bool check();
    bool lineFault();

    // A whole decimal number (an optional "-" then 1 to 9 digits) within [lo, hi].
    bool number(const QString& key, const QString& value, qint64 lo, qint64 hi, qint64& out)
    {
        // Out of range and non-numbers give the same message naming the allowed range.
        const std::optional<qint64> n = parseNumber(value);
        if (!n || *n < lo || *n > hi)
            return fail(QStringLiteral("%1 = \"%2\" is not a number from %3 to %4").arg(key, value).arg(lo).arg(hi));
        out = *n;
        return true;
    }
    static std::optional<qint64> parseNumber(const QString& text)
    {
        // Only an optional "-" and digits: "+5", " 5", "1.0" and "" are refused, and "-0" reads as
        // 0.
        const bool negative = text.startsWith(QLatin1Char('-'));
        const QStringView digits = QStringView(text).mid(negative ? 1 : 0);
        // Nine digits at most keep the value below 10^9, so the running sum cannot overflow.
        if (digits.isEmpty() || digits.size() > 9)
            return std::nullopt;
        qint64 n = 0;
        for (const QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            n = n * 10 + (c.unicode() - '0');
        }
        return negative ? -n : n;
    }
    template <std::size_t N>
    bool choice(const QString& key, const QString& value, const std::array<const char*, N>& names, int& out)
    {
        // The match is exact and case-sensitive; on failure the message lists every allowed name.
        for (std::size_t i = 0; i < N; ++i) {
            if (value == QLatin1String(names[i])) {
                out = static_cast<int>(i);
                return true;
            }
        }
        QStringList all;
        for (const char* n : names)
            all << QString::fromLatin1(n);
        return fail(QStringLiteral("%1 = \"%2\" is not one of %3").arg(key, value, all.join(QStringLiteral(", "))));
    }

    bool salvage_ = false;
    LiveLayout layout_;
    QString error_;
    int line_ = 0;
    // Counting headers rather than kept recorders keeps the expected next number and the messages
    // in line with the file even after a recorder was dropped.
    int recorderSections_ = 0; // [recorder N] sections seen, kept or not
    bool recorderBad_ = false; // the recorder being read is left out
    Section section_ = Section::None;
    bool sawLayout_ = false;
    bool sawVersion_ = false;
    // Cleared at each header, so the same key may appear once in each section.
    QStringList keys_; // keys of the current section, each allowed once
    // the recorder being read: which keys it had
    bool recHost_ = false, recPort_ = false, recCom_ = false, recAddress_ = false, recBaud_ = false;
    // Counted over all panels for the kLayoutMaxSources bound; items refused or cut off are not
    // counted.
    int totalSources_ = 0;
};

LayoutParse Parser::run(const QByteArray& text)
{
    // Checked before anything else and in both modes, so an oversized text never yields a layout
    // and salvageLiveLayout falls back to the default one.
    if (text.size() > kLayoutFileMaxBytes)
        return { std::nullopt, QStringLiteral("the file is larger than %1 bytes").arg(kLayoutFileMaxBytes) };
    // Salvaging, zero bytes are not refused here but lose only the lines that hold them.
    if (text.contains('\0') && !salvage_)
        return { std::nullopt, QStringLiteral("the file holds binary bytes (a zero byte), not text") };
    // Line by line: a line ends at its "\n", which never stands inside a UTF-8 sequence.
    // Salvaging, a line that is not UTF-8 text (or holds a zero byte) is lost alone.
    const QList<QByteArray> byteLines = text.split('\n');
    QStringList lines;
    std::vector<bool> notText;
    for (const QByteArray& bytes : byteLines) {
        // A stateless decoder per line judges each line alone, so an incomplete sequence at the
        // end of one line does not spill into the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        lines << decoder.decode(bytes);
        notText.push_back(decoder.hasError() || bytes.contains('\0'));
        if (notText.back() && !salvage_)
            return { std::nullopt, QStringLiteral("the file is not UTF-8 text") };
    }
    // A leading byte order mark is dropped so a "[layout]" on the first line is still recognised.
    if (!lines.isEmpty() && lines.front().startsWith(QChar(0xfeff)))
        lines.front().remove(0, 1);

    // Panels are numbered by how many are kept, so an empty list makes "[panel 0]" the first one
    // accepted.
    layout_.panels.clear();
    for (std::size_t n = 0; n < notText.size(); ++n) {
        const QString& raw = lines[qsizetype(n)];
        // Every line counts, blank and comment lines too, so messages give the line number an
        // editor shows.
        ++line_;
        if (notText[n]) {
            fail(QStringLiteral("not UTF-8 text"));
            // Reached only when salvaging. A line that looks like a header but cannot be decoded
            // has no known name, so its whole section is skipped; any other such line is lost
            // alone, dropping the recorder it belongs to.
            if (byteLines[qsizetype(n)].trimmed().startsWith('[')) {
                finishRecorder(); // a section that cannot be read: its lines go with it
                section_ = Section::Skipped;
            } else {
                lineFault();
            }
            continue;
        }
        // Strictly, an overlong line ends the reading; salvaging, only that line is lost.
        if (raw.size() > kLayoutMaxLineChars) {
            fail(QStringLiteral("longer than %1 characters").arg(kLayoutMaxLineChars));
            if (salvage_) {
                lineFault();
                continue;
            }
            break;
        }
        const QString l = raw.trimmed();
        // "#" and ";" begin a comment only at the start of a line; after "key =" they are part of
        // the value.
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')) || l.startsWith(QLatin1Char(';')))
            continue;
        bool ok;
        if (l.startsWith(QLatin1Char('['))) {
            // A header without "]" still closes an open recorder and causes the lines that follow
            // to be skipped until the next header.
            if (!l.endsWith(QLatin1Char(']'))) {
                finishRecorder();
                section_ = Section::Skipped;
                ok = fail(QStringLiteral("a section name without its closing \"]\""));
            } else
                ok = section(l.mid(1, l.size() - 2).simplified());
        } else {
            // The line is split at its first "=", so a value may itself hold "=".
            const qsizetype eq = l.indexOf(QLatin1Char('='));
            if (eq < 0) {
                fail(QStringLiteral("neither a section, nor \"key = value\", nor a comment"));
                ok = lineFault();
            } else
                ok = entry(l.left(eq).trimmed(), l.mid(eq + 1).trimmed());
        }
        // Strictly, the first line that fails ends the loop; salvaging, every line is tried.
        if (!ok && !salvage_)
            break;
    }
    // The final checks run after a strict read without errors, or always when salvaging.
    // finishRecorder closes a recorder still open at the end of the text; strictly, an incomplete
    // one there skips the other checks, as its error already decides.
    if (error_.isEmpty() || salvage_) {
        line_ = 0;
        if (finishRecorder() || salvage_) {
            if (!sawLayout_ || !sawVersion_)
                fail(QStringLiteral("no [layout] section with version = %1").arg(kFormatVersion));
            // Neighbours are checked only once all panels are read, since a panel may name one
            // that comes later; a tree that does not hold together is dropped whole.
            if (!check())
                layout_.panels.clear(); // salvaging: the tree does not hold together, one default panel
        }
    }
    if (!error_.isEmpty() && !salvage_)
        return { std::nullopt, error_ };
    // A text without any panel section still gives one default panel, as does a salvaged text
    // whose tree was dropped.
    if (layout_.panels.empty())
        layout_.panels.push_back(SavedPanel {});
    // A panel shows its channels, then its relays, then its inputs, whatever order the
    // keys came in.
    for (SavedPanel& p : layout_.panels) {
        // Each unit's key appears once per section, so the items of one unit are already together;
        // the stable sort puts channels, relays and inputs in that order and keeps the written
        // order inside each.
        std::stable_sort(p.sources.begin(), p.sources.end(),
            [](const SavedSource& a, const SavedSource& b) { return a.unit < b.unit; });
    }
    // After a strict read error_ is empty; salvaging, it holds the first error while the layout
    // holds what was kept.
    return { std::move(layout_), error_ }; // salvaging: the first fault, for the log
}

bool Parser::section(const QString& name)
{
    // The previous recorder is closed first, so strictly an incomplete recorder fails at the next
    // header.
    if (!finishRecorder() && !salvage_)
        return false;
    keys_.clear();
    // Until accepted, the section counts as skipped, so the keys under a refused header cause no
    // further errors.
    section_ = Section::Skipped; // until the section is known and has its place
    if (name == QLatin1String("layout")) {
        // A second [layout] is refused and its keys are skipped; the first one's values stand.
        if (sawLayout_)
            return fail(QStringLiteral("a second [layout] section"));
        sawLayout_ = true;
        section_ = Section::Layout;
        return true;
    }
    // The name is already simplified, so "panel 2" splits into two parts, while "panel2" is one
    // part and an unknown section.
    const QStringList parts = name.split(QLatin1Char(' '));
    if (parts.size() == 2 && (parts[0] == QLatin1String("recorder") || parts[0] == QLatin1String("panel"))) {
        const bool recorder = parts[0] == QLatin1String("recorder");
        const std::optional<qint64> n = parseNumber(parts[1]);
        // recorders count from 1 (as their device numbers do), panels from 0
        const qint64 expected
            = recorder ? static_cast<qint64>(recorderSections_) + 1 : static_cast<qint64>(layout_.panels.size());
        if (!n || *n != expected) {
            fail(QStringLiteral("[%1] where [%2 %3] comes next (sections are numbered in order)")
                     .arg(name, parts[0])
                     .arg(expected));
            // Salvaging, a recorder is one whatever its number; a panel's number is its
            // place in the tree the others name.
            if (!salvage_ || !recorder)
                return false;
        }
        if (recorder) {
            ++recorderSections_;
            // The bound counts kept recorders, not headers, so recorders dropped earlier leave
            // room for later ones.
            if (layout_.recorders.size() >= kLayoutMaxRecorders)
                return fail(QStringLiteral("more than %1 recorders").arg(kLayoutMaxRecorders));
            layout_.recorders.emplace_back();
            // R_ERROR stands for "no kind given"; recorderComplete refuses it when the section
            // closes.
            layout_.recorders.back().kind = R_ERROR; // "kind" is required
            // Which keys were given is tracked per recorder for recorderComplete's checks.
            recHost_ = recPort_ = recCom_ = recAddress_ = recBaud_ = false;
            recorderBad_ = false;
            section_ = Section::Recorder;
        } else {
            if (layout_.panels.size() >= kLayoutMaxPanels)
                return fail(QStringLiteral("more than %1 panels").arg(kLayoutMaxPanels));
            layout_.panels.emplace_back();
            section_ = Section::Panel;
        }
        return true;
    }
    return fail(QStringLiteral("unknown section [%1]").arg(name));
}

bool Parser::entry(const QString& key, const QString& value)
{
    // Lines of a skipped section are ignored without errors.
    if (section_ == Section::Skipped)
        return true; // its section's fault is told already
    if (section_ == Section::None)
        return fail(QStringLiteral("\"%1\" before the first section").arg(key));
    // A repeated key loses only its own line in a panel or [layout]; in a recorder, lineFault
    // drops the whole recorder.
    if (keys_.contains(key)) {
        fail(QStringLiteral("\"%1\" given twice in one section").arg(key));
        return lineFault();
    }
    // Recorded before the value is checked, so a key whose first value was refused cannot be given
    // again.
    keys_ << key;
    bool ok = false;
    switch (section_) {
    case Section::Layout:
        ok = layoutEntry(key, value);
        break;
    case Section::Recorder:
        ok = recorderEntry(key, value);
        break;
    case Section::Panel:
        ok = panelEntry(key, value);
        break;
    case Section::None:
    case Section::Skipped:
        break;
    }
    // Every refused line passes through lineFault, so a recorder with any bad line is dropped when
    // it closes.
    return ok || lineFault();
}

// A line that could not be taken: a recorder it belongs to is left out; in a panel or
// the [layout] section only the line is lost.
bool Parser::lineFault()
{
    // finishRecorder drops the recorder when this flag is set; the false result is passed on as
    // the line's result.
    if (section_ == Section::Recorder)
        recorderBad_ = true;
    return false;
}

bool Parser::layoutEntry(const QString& key, const QString& value)
{
    if (key == QLatin1String("version")) {
        qint64 v;
        // Only version = kFormatVersion passes; reaching it sets sawVersion_, which the final
        // checks require.
        if (!number(key, value, kFormatVersion, kFormatVersion, v))
            return false;
        sawVersion_ = true;
        return true;
    }
    if (key == QLatin1String("mode")) {
        int m;
        if (!choice(key, value, std::array<const char*, 2> { "design", "working" }, m))
            return false;
        // "design" sets designMode, "working" clears it.
        layout_.designMode = m == 0;
        return true;
    }
    return fail(QStringLiteral("unknown key \"%1\" in [layout]").arg(key));
}

bool Parser::recorderEntry(const QString& key, const QString& value)
{
    // section() made a recorder before setting Section::Recorder, so back() exists here.
    SavedRecorder& r = layout_.recorders.back();
    qint64 n;
    if (key == QLatin1String("kind")) {
        for (const KindName& k : kKindNames) {
            if (value == QLatin1String(k.name)) {
                r.kind = k.kind;
                return true;
            }
        }
        return fail(QStringLiteral("kind = \"%1\" is not one of service-tcp, service-rs485, modbus-tcp, modbus-rtu")
                        .arg(value));
    }
    if (key == QLatin1String("host")) {
        if (!usableHost(value))
            return fail(QStringLiteral("host = \"%1\" is not a host name or address").arg(value));
        r.host = value;
        recHost_ = true;
        return true;
    }
    if (key == QLatin1String("port")) {
        if (!number(key, value, 1, 65535, n))
            return false;
        r.port = static_cast<std::uint16_t>(n);
        recPort_ = true;
        return true;
    }
    if (key == QLatin1String("com")) {
        if (!number(key, value, 1, 255, n))
            return false;
        r.portNum = static_cast<std::uint8_t>(n);
        recCom_ = true;
        return true;
    }
    if (key == QLatin1String("address")) {
        if (!number(key, value, 1, 255, n))
            return false;
        r.address = static_cast<std::uint8_t>(n);
        recAddress_ = true;
        return true;
    }
    if (key == QLatin1String("baud")) {
        // The stored value is the index i whose baud_rate_text matches the value exactly, not the
        // rate itself.
        for (int i = 1; i <= 7; ++i) {
            if (value == baud_rate_text(i)) {
                r.baudRate = static_cast<std::uint8_t>(i);
                recBaud_ = true;
                return true;
            }
        }
        return fail(
            QStringLiteral("baud = \"%1\" is not one of 2400, 4800, 9600, 19200, 38400, 57600, 115200").arg(value));
    }
    if (key == QLatin1String("period")) {
        // The period range is the one the writer clamps to, so a written period always reads back.
        if (!number(key, value, kLayoutMinPeriod, kLayoutMaxPeriod, n))
            return false;
        r.period = static_cast<std::int32_t>(n);
        return true;
    }
    if (key == QLatin1String("serial")) {
        const std::optional<QString> s = decodeSerial(value);
        if (!s)
            return fail(QStringLiteral("serial = \"%1\" is not a serial number").arg(value));
        r.serial = *s;
        return true;
    }
    return fail(QStringLiteral("unknown key \"%1\" in [recorder %2]").arg(key).arg(recorderSections_));
}

// The recorder section just read must name its kind and its address.
bool Parser::finishRecorder()
{
    // Called at each header, at the end of the text and for a header that cannot be read; outside
    // a recorder it does nothing and succeeds.
    if (section_ != Section::Recorder)
        return true;
    // Leaving the recorder state first makes a later call do nothing, so a recorder is never
    // popped twice.
    section_ = Section::None;
    const bool sound = recorderComplete();
    // A recorder with a bad line is dropped too, though the result reports only completeness;
    // strictly, such a line has already ended the reading.
    if (!sound || recorderBad_)
        layout_.recorders.pop_back(); // salvaging: the rest of the file is read on
    return sound;
}

bool Parser::recorderComplete()
{
    // Checked in order: the kind, then whether the keys fit it. A modbus-tcp section with a host
    // and a com fails on com.
    const SavedRecorder& r = layout_.recorders.back();
    const QString where = QStringLiteral("[recorder %1]").arg(recorderSections_);
    if (r.kind == R_ERROR)
        return fail(QStringLiteral("%1 has no kind").arg(where));
    // For Ethernet kinds only the host is required; a missing port leaves SavedRecorder's default.
    if (r.ethernet()) {
        if (!recHost_)
            return fail(QStringLiteral("%1 has no host").arg(where));
        if (recCom_ || recAddress_ || recBaud_)
            return fail(QStringLiteral("%1: com, address and baud belong to serial recorders").arg(where));
    } else {
        // For serial kinds only com is required; address and baud keep their defaults when absent.
        if (!recCom_)
            return fail(QStringLiteral("%1 has no com port number").arg(where));
        if (recHost_ || recPort_)
            return fail(QStringLiteral("%1: host and port belong to Ethernet recorders").arg(where));
    }
    return true;
}

bool Parser::panelEntry(const QString& key, const QString& value)
{
    SavedPanel& p = layout_.panels.back();
    qint64 n;
    // Neighbours are panel indexes, -1 for none; check treats left and top -1 as the area's top
    // left edge.
    const std::array<std::pair<const char*, std::int16_t*>, 4> neighbours { {
        { "left", &p.leftIndex },
        { "top", &p.topIndex },
        { "right", &p.rightIndex },
        { "bottom", &p.bottomIndex },
    } };
    for (const auto& [name, field] : neighbours) {
        if (key == QLatin1String(name)) {
            // Only the range is checked here; whether the panel exists is checked by check once
            // all panels are read.
            if (!number(key, value, -1, kLayoutMaxPanels - 1, n))
                return false;
            *field = static_cast<std::int16_t>(n);
            return true;
        }
    }
    if (key == QLatin1String("width") || key == QLatin1String("height")) {
        // The range the writer clamps width and height to.
        if (!number(key, value, 0, 100, n))
            return false;
        (key == QLatin1String("width") ? p.widthPart : p.heightPart) = static_cast<std::int16_t>(n);
        return true;
    }
    int c;
    if (key == QLatin1String("split")) {
        if (!choice(key, value, kSplitNames, c))
            return false;
        p.cutDirection = static_cast<std::uint8_t>(c);
        return true;
    }
    if (key == QLatin1String("view")) {
        if (!choice(key, value, kViewNames, c))
            return false;
        p.view = static_cast<std::uint8_t>(c);
        return true;
    }
    if (key == QLatin1String("scheme")) {
        if (!choice(key, value, kSchemeNames, c))
            return false;
        p.colorScheme = static_cast<std::uint8_t>(c);
        return true;
    }
    if (key == QLatin1String("color")) {
        std::uint32_t rgb = 0;
        // Exactly "#" and six hex digits in either case: "#1A2b3C" gives 0x1a2b3c, while "#fff" is
        // refused.
        bool ok = value.size() == 7 && value.startsWith(QLatin1Char('#'));
        for (qsizetype i = 1; ok && i < value.size(); ++i) {
            // A non-hex character gives -1 and clears ok, which ends the loop; the garbled rgb is
            // then never stored.
            const int digit = QStringLiteral("0123456789abcdef").indexOf(value[i].toLower());
            ok = digit >= 0;
            rgb = rgb * 16 + static_cast<std::uint32_t>(digit);
        }
        if (!ok)
            return fail(QStringLiteral("color = \"%1\" is not #rrggbb").arg(value));
        p.color = rgb;
        return true;
    }
    if (key == QLatin1String("edges")) {
        // "none" sets no flag; listed edges are set, never cleared, and a name given twice does no
        // harm.
        if (value == QLatin1String("none"))
            return true;
        for (const QString& e : value.split(QLatin1Char(','))) {
            const QString edge = e.trimmed();
            bool* flag = edge == QLatin1String("left") ? &p.moveLeft
                : edge == QLatin1String("top")         ? &p.moveTop
                : edge == QLatin1String("right")       ? &p.moveRight
                : edge == QLatin1String("bottom")      ? &p.moveBottom
                                                       : nullptr;
            if (!flag)
                return fail(
                    QStringLiteral("edges = \"%1\": \"%2\" is none of left, top, right, bottom").arg(value, edge));
            *flag = true;
        }
        return true;
    }
    for (std::size_t u = 0; u < kUnitKeys.size(); ++u) {
        // channels, relays and inputs lines are read by sources with the key's position as the
        // unit.
        if (key == QLatin1String(kUnitKeys[u]))
            return sources(static_cast<SourceUnit>(u), value);
    }
    return fail(QStringLiteral("unknown key \"%1\" in [panel %2]").arg(key).arg(layout_.panels.size() - 1));
}

// "SERIAL:NUMBER, SERIAL:NUMBER, …", numbers as the device list shows them (from 1).
bool Parser::sources(SourceUnit unit, const QString& value)
{
    SavedPanel& p = layout_.panels.back();
    // An empty value means no sources of this unit; the writer writes "channels =" for that case.
    if (value.isEmpty())
        return true;
    const QString key = QLatin1String(kUnitKeys[static_cast<std::size_t>(unit)]);
    const QStringList items = value.split(QLatin1Char(','));
    // The bounds are checked against the item count, bad items included; salvaging, the loop below
    // stops at the bound instead.
    if (p.sources.size() + static_cast<std::size_t>(items.size()) > kLayoutMaxSourcesPerPanel) {
        fail(QStringLiteral("more than %1 sources in one panel").arg(kLayoutMaxSourcesPerPanel));
        if (!salvage_)
            return false;
    }
    if (totalSources_ + items.size() > kLayoutMaxSources) {
        fail(QStringLiteral("more than %1 sources in all panels").arg(kLayoutMaxSources));
        if (!salvage_)
            return false;
    }
    // Salvaging, the sound items are kept, as many as the bounds allow.
    bool ok = true;
    for (const QString& raw : items) {
        if (p.sources.size() >= kLayoutMaxSourcesPerPanel || totalSources_ >= kLayoutMaxSources)
            break;
        const QString item = raw.trimmed();
        // The last colon separates the number: "AB12:3" gives serial "AB12" and number 3. No colon
        // or an empty serial gives colon <= 0, which is refused below.
        const qsizetype colon = item.lastIndexOf(QLatin1Char(':'));
        const std::optional<QString> serial = decodeSerial(item.left(colon > 0 ? colon : 0));
        // A number that does not parse becomes 0 and fails the n < 1 test.
        const qint64 n = parseNumber(item.mid(colon + 1)).value_or(0);
        if (colon <= 0 || !serial || n < 1 || n > sourceUnitCount(unit)) {
            ok = fail(QStringLiteral("%1: \"%2\" is not SERIAL:NUMBER with a number from 1 to %3")
                          .arg(key, item)
                          .arg(sourceUnitCount(unit)));
            // Salvaging, a bad item is skipped and ok stays false so the line's error is reported;
            // in a panel nothing more is lost.
            if (!salvage_)
                return false;
            continue;
        }
        // The file counts from 1, as the device list shows; the stored index counts from 0.
        p.sources.push_back({ *serial, unit, static_cast<int>(n - 1) });
        ++totalSources_;
    }
    return ok;
}

// The panel tree as a whole: neighbours that exist.
bool Parser::check()
{
    const int count = static_cast<int>(layout_.panels.size());
    for (int i = 0; i < count; ++i) {
        const SavedPanel& p = layout_.panels[static_cast<std::size_t>(i)];
        for (const std::int16_t n : { p.leftIndex, p.topIndex, p.rightIndex, p.bottomIndex }) {
            // -1 passes as "no neighbour"; values below -1 never get here, since panelEntry
            // refused them.
            if (n >= count || n == i)
                return fail(QStringLiteral("[panel %1] names panel %2 as a neighbour: %3")
                                .arg(i)
                                .arg(n)
                                .arg(n == i ? QStringLiteral("itself") : QStringLiteral("no such panel")));
        }
        // Panel 0 is where the area begins; every panel made by a split starts at the
        // edge of another one.
        if (i == 0 && (p.leftIndex != -1 || p.topIndex != -1))
            return fail(QStringLiteral("[panel 0] must start at the area's top left (left = -1, top = -1)"));
        if (i > 0 && p.leftIndex == -1 && p.topIndex == -1)
            return fail(QStringLiteral("[panel %1] starts at the area's top left, where panel 0 is").arg(i));
    }
    return true;
}

// The rules the reader holds a panel tree to (Parser::check and the bounds).
bool panelTreeReadsBack(const std::vector<SavedPanel>& panels)
{
    // Mirrors check, plus the bounds on panel count and on indexes below -1, because panels held
    // in memory never passed through panelEntry.
    const int count = static_cast<int>(panels.size());
    if (count < 1 || count > kLayoutMaxPanels)
        return false;
    for (int i = 0; i < count; ++i) {
        const SavedPanel& p = panels[static_cast<std::size_t>(i)];
        for (const std::int16_t n : { p.leftIndex, p.topIndex, p.rightIndex, p.bottomIndex }) {
            if (n < -1 || n >= count || n == i)
                return false;
        }
        if (i == 0 && (p.leftIndex != -1 || p.topIndex != -1))
            return false;
        if (i > 0 && p.leftIndex == -1 && p.topIndex == -1)
            return false;
    }
    return true;
}

} // namespace

QString liveLayoutPath()
{
    // Resolved under the program's home folder by homePath.
    return homePath(QStringLiteral("settings/live_layout.ini"));
}

bool SavedRecorder::sameConnection(const SavedRecorder& other) const
{
    // Same kind, and then for Ethernet the host compared case-insensitively and the port; for
    // serial the com number and address, with baud, period and serial not compared.
    if (kind != other.kind)
        return false;
    if (ethernet())
        return host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port;
    return portNum == other.portNum && address == other.address;
}

int sourceUnitCount(SourceUnit unit)
{
    // The upper bound for source numbers in the file and for stored index + 1.
    switch (unit) {
    case SourceUnit::Channel:
        return device::kChannelCount;
    case SourceUnit::Relay:
        return 16; // the program shows the first 16 of a recorder's relays
    case SourceUnit::Input:
        return device::kDigitalInCount;
    }
    // Any value outside the three units gives 0, so no source number fits it.
    return 0;
}

bool sourceCountsFit(const std::vector<int>& perPanel)
{
    // Summed in qint64 so many large per-panel counts cannot overflow before the total is
    // compared.
    qint64 total = 0;
    for (const int n : perPanel) {
        if (n > kLayoutMaxSourcesPerPanel)
            return false;
        total += n;
    }
    return total <= kLayoutMaxSources;
}

LiveLayout defaultLiveLayout()
{
    // No recorders and one default panel, which the reader's tree rules accept.
    LiveLayout layout;
    layout.panels.push_back(SavedPanel {});
    return layout;
}

QByteArray formatLiveLayout(const LiveLayout& layout)
{
    QByteArray out;
    // Lines end in CRLF; the reader trims the "\r".
    const auto line = [&out](const QString& text) { out += text.toUtf8() + "\r\n"; };
    line(QStringLiteral("# Velomark PC: the recorders and the live area (see the README, \"The saved screen\")."));
    line(QStringLiteral("[layout]"));
    line(QStringLiteral("version = %1").arg(kFormatVersion));
    line(QStringLiteral("mode = %1").arg(layout.designMode ? QStringLiteral("design") : QStringLiteral("working")));
    int written = 0;
    for (const SavedRecorder& r : layout.recorders) {
        // written counts only kept recorders, so the headers run 1, 2, 3 as the reader demands
        // even when some are skipped, and no more than kLayoutMaxRecorders are written.
        if (written == kLayoutMaxRecorders || !usableRecorder(r))
            continue;
        line({});
        line(QStringLiteral("[recorder %1]").arg(++written));
        line(QStringLiteral("kind = %1").arg(kindName(r.kind)));
        if (r.ethernet()) {
            line(QStringLiteral("host = %1").arg(r.host));
            line(QStringLiteral("port = %1").arg(r.port));
        } else {
            line(QStringLiteral("com = %1").arg(r.portNum));
            line(QStringLiteral("address = %1").arg(r.address));
            // A baud index outside 1 to 7 is written as index 7's text, so the line always reads
            // back.
            line(QStringLiteral("baud = %1").arg(baud_rate_text(r.baudRate >= 1 && r.baudRate <= 7 ? r.baudRate : 7)));
        }
        line(QStringLiteral("period = %1").arg(std::clamp(r.period, kLayoutMinPeriod, kLayoutMaxPeriod)));
        // An empty serial gets no line, since the reader refuses an empty one. It is cut to
        // kLayoutMaxSerialChars characters before encoding, the bound decodeSerial checks after
        // decoding.
        if (!r.serial.isEmpty())
            line(QStringLiteral("serial = %1")
                     .arg(QString::fromUtf8(encodeSerial(r.serial.left(kLayoutMaxSerialChars)))));
    }
    // A tree the reader would not take (more panels than it allows, a neighbour beyond
    // them) is not written: one default panel is, and the recorders stay.
    const std::vector<SavedPanel> fallback = defaultLiveLayout().panels;
    // A tree the reader would refuse is replaced by the default panel, so a written file never
    // fails on its panels.
    const std::vector<SavedPanel>& tree = panelTreeReadsBack(layout.panels) ? layout.panels : fallback;
    int sources = 0;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const SavedPanel& p = tree[i];
        line({});
        line(QStringLiteral("[panel %1]").arg(i));
        line(QStringLiteral("left = %1").arg(p.leftIndex));
        line(QStringLiteral("top = %1").arg(p.topIndex));
        line(QStringLiteral("right = %1").arg(p.rightIndex));
        line(QStringLiteral("bottom = %1").arg(p.bottomIndex));
        line(QStringLiteral("width = %1").arg(std::clamp<int>(p.widthPart, 0, 100)));
        line(QStringLiteral("height = %1").arg(std::clamp<int>(p.heightPart, 0, 100)));
        // Any non-zero cutDirection is written as "horizontal"; only 0 and 1 read back.
        line(QStringLiteral("split = %1").arg(QLatin1String(kSplitNames[p.cutDirection ? 1 : 0])));
        QStringList edges;
        for (const auto& [on, name] : { std::pair { p.moveLeft, "left" }, std::pair { p.moveTop, "top" },
                 std::pair { p.moveRight, "right" }, std::pair { p.moveBottom, "bottom" } }) {
            if (on)
                edges << QLatin1String(name);
        }
        line(QStringLiteral("edges = %1")
                 .arg(edges.isEmpty() ? QStringLiteral("none") : edges.join(QStringLiteral(", "))));
        // A view outside the names is written as the first one.
        line(QStringLiteral("view = %1").arg(QLatin1String(kViewNames[p.view < kViewNames.size() ? p.view : 0])));
        line(QStringLiteral("scheme = %1").arg(QLatin1String(kSchemeNames[p.colorScheme ? 1 : 0])));
        line(QStringLiteral("color = %1").arg(colorText(p.color)));
        for (std::size_t u = 0; u < kUnitKeys.size(); ++u) {
            QStringList items;
            // Only the first kLayoutMaxSourcesPerPanel sources of a panel are considered, in the
            // same order for each unit.
            for (std::size_t k = 0; k < p.sources.size() && k < kLayoutMaxSourcesPerPanel; ++k) {
                const SavedSource& s = p.sources[k];
                // Sources the reader would refuse (empty serial, index out of range) are left out.
                // The total counter is advanced only after those tests pass, so it counts written
                // items and stops adding at kLayoutMaxSources across all panels.
                if (static_cast<std::size_t>(s.unit) == u && !s.serial.isEmpty() && s.index >= 0
                    && s.index < sourceUnitCount(s.unit) && sources++ < kLayoutMaxSources)
                    items << QString::fromUtf8(encodeSerial(s.serial.left(kLayoutMaxSerialChars))) + QLatin1Char(':')
                            + QString::number(s.index + 1);
            }
            // An empty list is written as "key =" with no trailing blank; the reader takes an
            // empty value as no sources.
            line(QLatin1String(kUnitKeys[u]) + (items.isEmpty() ? QStringLiteral(" =") : QStringLiteral(" = "))
                + items.join(QStringLiteral(", ")));
        }
    }
    return out;
}

LayoutParse parseLiveLayout(const QByteArray& text)
{
    // The strict read: any error gives no layout.
    return Parser().run(text);
}

LayoutParse salvageLiveLayout(const QByteArray& text)
{
    // In salvage mode run returns no layout only for a text over kLayoutFileMaxBytes.
    LayoutParse parsed = Parser(true).run(text);
    if (!parsed.layout)
        parsed.layout = defaultLiveLayout(); // not text at all: nothing to keep
    return parsed;
}

QString keepDamagedCopy(const QString& path)
{
    // "<path>.bad", else the first free "<path>.bad.2", "<path>.bad.3", …: an older copy
    // the operator has not looked at yet is never replaced.
    constexpr int kMostCopies = 1000;
    // The .bad names are tried in order, "<path>.bad" first, up to kMostCopies; an empty result
    // means no copy was made and the file stays where it was.
    for (int n = 1; n <= kMostCopies; ++n) {
        const QString bad = path + QStringLiteral(".bad") + (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
        // QFileInfo::exists follows links, so a dangling link would look free; isSymLink makes
        // such a name count as taken.
        if (QFileInfo::exists(bad) || QFileInfo(bad).isSymLink())
            continue;
        // rename() would replace a name made meanwhile: link() never does
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(bad);
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            // The folder is synced so the move survives a power cut.
            velomark::db::fileio::syncFolderOf(path);
            return bad;
        }
        // EEXIST means the name was taken meanwhile: the next number is tried.
        if (errno == EEXIST)
            continue;
        // not a file that can be linked (a folder): moved by name
        if (QFile::rename(path, bad)) {
            velomark::db::fileio::syncFolderOf(path);
            return bad;
        }
        // Any other rename failure gives up at once rather than trying further names.
        return {};
    }
    return {};
}

LayoutRead readLiveLayoutFile(const QString& path)
{
    LayoutRead result;
    // A missing file gives the default layout with no error and the result's default status.
    result.layout = defaultLiveLayout();
    // A dangling link counts as present, so it is reported and moved aside rather than taken as no
    // file.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return result;
    QFile file(path);
    QByteArray text;
    // A folder or other non-regular file is treated as damaged and moved aside like an unreadable
    // one.
    if (!QFileInfo(path).isFile()) {
        result.error = QStringLiteral("not a regular file");
    } else if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot be read: %1").arg(file.errorString());
    } else {
        // One byte more than allowed tells an oversized file without reading all of it.
        text = file.read(kLayoutFileMaxBytes + 1);
        if (file.error() != QFileDevice::NoError)
            result.error = QStringLiteral("cannot be read: %1").arg(file.errorString());
        file.close();
    }
    if (result.error.isEmpty()) {
        // The strict read first; only if it fails is the salvaged layout used, with the strict
        // error reported.
        LayoutParse parsed = parseLiveLayout(text);
        if (parsed.layout) {
            result.status = LayoutRead::Loaded;
            result.layout = std::move(*parsed.layout);
            return result;
        }
        result.error = parsed.error;
        // salvageLiveLayout always returns a layout, so the dereference has a value.
        result.layout = std::move(*salvageLiveLayout(text).layout);
    }
    // Any read error or refused text marks the file damaged and moves it aside, so a later write
    // does not replace it.
    result.status = LayoutRead::Damaged;
    result.keptAs = keepDamagedCopy(path);
    return result;
}

bool writeLiveLayoutFile(const QString& path, const LiveLayout& layout, QString* error)
{
    // error may be null; then only the false result tells of the failure.
    const auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    using namespace velomark::db::fileio;
    const QString dir = QFileInfo(path).absolutePath();
    // mkpath succeeds when the folder already exists.
    if (!QDir().mkpath(dir))
        return failed(QStringLiteral("cannot create the folder %1").arg(dir));
    // Written whole and on the disk under a temporary name, then renamed over the old
    // file and the folder synced: a crash or power cut leaves the old file or the new
    // one, never a short one.
    const QString temp = path + QStringLiteral(".new");
    const QByteArray text = formatLiveLayout(layout);
    // A leftover temporary file would make the O_EXCL open below fail, so it is removed first.
    QFile::remove(temp); // left by a run that stopped half-way
    // O_EXCL and O_NOFOLLOW make the open fail if the name appeared meanwhile or is a link, rather
    // than write through it.
    Fd fd(openFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
    if (!fd.valid())
        return failed(QStringLiteral("cannot create %1: %2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.constData());
    // A short write or a failed fsync removes the temporary file, leaving the old layout
    // untouched.
    if (writeAt(fd.get(), bytes, text.size(), 0) != text.size() || ::fsync(fd.get()) != 0) {
        // errno is read before fd.reset and remove, which may change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        fd.reset();
        QFile::remove(temp);
        return failed(QStringLiteral("cannot write %1: %2").arg(temp, why));
    }
    fd.reset();
    // The temporary name is in the same folder, so rename replaces the old file in one step.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        return failed(QStringLiteral("cannot rename %1 to %2: %3").arg(temp, path, why));
    }
    // The folder is synced so the new name survives a power cut.
    syncFolderOf(path);
    return true;
}

// ---- restoring sources ----

ResolvedSources resolveSources(const std::vector<SavedSource>& saved, const std::vector<PresentRecorder>& present)
{
    // Each saved source is looked up by serial among the present recorders with a device ID above
    // 0; found ones go into the selection, the rest into pending.
    ResolvedSources out;
    for (const SavedSource& s : saved) {
        std::int16_t device = 0;
        for (const PresentRecorder& p : present) {
            if (p.deviceID > 0 && p.serial == s.serial) {
                device = p.deviceID;
                break;
            }
        }
        if (device == 0) {
            // A source whose recorder is not present is kept aside, so sourcesToSave can write it
            // back.
            out.pending.push_back(s);
            continue;
        }
        // The selection starts with "|" and each item ends with one: device 3, unit value 0, index
        // 4 gives "|3;0;4|". It stays empty when nothing resolved.
        if (out.selection.isEmpty())
            out.selection = QStringLiteral("|");
        out.selection += QStringLiteral("%1;%2;%3|").arg(device).arg(static_cast<int>(s.unit)).arg(s.index);
    }
    return out;
}

std::vector<SavedSource> sourcesToSave(
    const QString& selection, const std::vector<PresentRecorder>& present, const std::vector<SavedSource>& pending)
{
    // The inverse of resolveSources: selection items become serial-number sources, then pending
    // sources whose recorder is still absent are appended, all within kLayoutMaxSourcesPerPanel.
    std::vector<SavedSource> out;
    for (const QString& item : selection.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QStringList f = item.split(QLatin1Char(';'));
        if (f.size() != 3)
            continue;
        bool okDevice, okUnit, okIndex;
        const int device = f[0].toInt(&okDevice);
        const int unit = f[1].toInt(&okUnit);
        const int index = f[2].toInt(&okIndex);
        // Items not made of three integers, with a unit outside 0 to 2 or an index beyond the
        // unit's count, are skipped.
        if (!okDevice || !okUnit || !okIndex || unit < 0 || unit > 2 || index < 0
            || index >= sourceUnitCount(static_cast<SourceUnit>(unit)))
            continue;
        for (const PresentRecorder& p : present) {
            // A source is saved by serial, so an item whose device is absent or has no serial is
            // lost.
            if (p.deviceID == device && device > 0 && !p.serial.isEmpty()) {
                if (out.size() < kLayoutMaxSourcesPerPanel)
                    out.push_back({ p.serial, static_cast<SourceUnit>(unit), index });
                break;
            }
        }
    }
    for (const SavedSource& s : pending) {
        bool nowPresent = false;
        for (const PresentRecorder& p : present)
            nowPresent |= p.deviceID > 0 && p.serial == s.serial;
        // A pending source whose recorder is now present is dropped, since the selection now
        // decides for it.
        if (!nowPresent && out.size() < kLayoutMaxSourcesPerPanel)
            out.push_back(s);
    }
    return out;
}

// ---- the recorders of a run ----

RecorderRoster::RecorderRoster(std::vector<SavedRecorder> fromFile)
{
    // Each recorder from the file starts with device ID 0, meaning not yet present in this run.
    entries_.reserve(fromFile.size());
    for (SavedRecorder& r : fromFile)
        entries_.push_back({ std::move(r), 0 });
}

void RecorderRoster::markPresent(int fileIndex, std::int16_t deviceID, const QString& serial)
{
    // An index outside the file's recorders is ignored.
    if (fileIndex < 0 || fileIndex >= static_cast<int>(entries_.size()))
        return;
    Entry& e = entries_[static_cast<std::size_t>(fileIndex)];
    e.deviceID = deviceID;
    // The serial reported by the device replaces the one from the file.
    e.recorder.serial = serial;
}

void RecorderRoster::added(const SavedRecorder& recorder, std::int16_t deviceID)
{
    for (Entry& e : entries_) {
        // The first absent entry with the same connection is taken over, so a file recorder
        // connected again is not listed twice; otherwise the recorder is appended.
        if (e.deviceID == 0 && e.recorder.sameConnection(recorder)) {
            e.recorder = recorder;
            e.deviceID = deviceID;
            return;
        }
    }
    entries_.push_back({ recorder, deviceID });
}

std::vector<PresentRecorder> RecorderRoster::present() const
{
    std::vector<PresentRecorder> out;
    for (const Entry& e : entries_) {
        // Only entries with a device ID above 0 count as present.
        if (e.deviceID > 0)
            out.push_back({ e.deviceID, e.recorder.serial });
    }
    return out;
}

bool RecorderRoster::fits(const SavedRecorder& recorder) const
{
    // At the limit a recorder fits only if added would take over an absent entry with the same
    // connection rather than append.
    if (entries_.size() < static_cast<std::size_t>(kLayoutMaxRecorders))
        return true;
    return std::any_of(entries_.begin(), entries_.end(),
        [&](const Entry& e) { return e.deviceID == 0 && e.recorder.sameConnection(recorder); });
}

std::vector<SavedRecorder> RecorderRoster::toSave() const
{
    std::vector<SavedRecorder> out;
    // The first kLayoutMaxRecorders entries in order, present or not, so recorders absent this run
    // are still saved; formatLiveLayout then leaves out unusable ones.
    for (const Entry& e : entries_) {
        if (out.size() < kLayoutMaxRecorders)
            out.push_back(e.recorder);
    }
    return out;
}

} // namespace velomark::live
