// The saved screen: the recorders and the live area's panels written on close and
// read at start, damaged files set aside, sources following their recorder by serial
// number, and a child panel put back as it was.

#include "live/child_panel.h"
#include "live/live_layout_file.h"
#include "live/live_layout_panels.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velomark::live;
using velomark::test::readFile;
using velomark::test::TempHome;
using velomark::test::writeFile;

namespace {

SavedSource ch(const QString& serial, int index)
{
    return { serial, SourceUnit::Channel, index };
}
SavedSource relay(const QString& serial, int index)
{
    return { serial, SourceUnit::Relay, index };
}
SavedSource input(const QString& serial, int index)
{
    return { serial, SourceUnit::Input, index };
}

SavedRecorder tcpRecorder(quint16 port, const QString& serial)
{
    SavedRecorder r;
    r.kind = R_VELOWORKER_TCP;
    r.host = QStringLiteral("127.0.0.1");
    r.port = port;
    r.serial = serial;
    return r;
}

// Three panels as two vertical splits of panel 0 leave them (0 | 2 | 1), a recorder of
// each kind, serial numbers with characters the list syntax uses, every view and scheme.
LiveLayout richLayout()
{
    LiveLayout l;
    l.designMode = false;
    l.recorders.push_back(tcpRecorder(5020, QStringLiteral("1234567")));
    SavedRecorder rs;
    rs.kind = R_VELOWORKER_485;
    rs.portNum = 12;
    rs.address = 7;
    rs.baudRate = 3; // 9600
    rs.period = 2500;
    rs.serial = QStringLiteral("A:1, б%");
    l.recorders.push_back(rs);
    SavedRecorder mb = tcpRecorder(1502, {});
    mb.kind = R_MODBUS_TCP;
    mb.period = 60000;
    l.recorders.push_back(mb);
    SavedRecorder rtu;
    rtu.kind = R_MODBUS_RTU;
    rtu.portNum = 1;
    rtu.baudRate = 1;
    l.recorders.push_back(rtu);

    SavedPanel p0;
    p0.rightIndex = 2;
    p0.widthPart = 25;
    p0.moveRight = true;
    p0.sources = { ch(QStringLiteral("1234567"), 0), ch(QStringLiteral("A:1, б%"), 47),
        relay(QStringLiteral("1234567"), 15), input(QStringLiteral("A:1, б%"), 11) };
    SavedPanel p1;
    p1.leftIndex = 2;
    p1.widthPart = 50;
    p1.moveLeft = true;
    p1.view = 2;
    p1.colorScheme = 0;
    p1.color = 0x0a0b0c;
    p1.sources = { ch(QStringLiteral("1234567"), 5) };
    SavedPanel p2;
    p2.leftIndex = 0;
    p2.rightIndex = 1;
    p2.widthPart = 25;
    p2.cutDirection = 1;
    p2.moveLeft = p2.moveTop = p2.moveBottom = p2.moveRight = true;
    p2.view = 1;
    p2.color = 0xffffff;
    l.panels = { p0, p1, p2 };
    return l;
}

QString readmePath()
{
    return QStringLiteral(VELOMARK_TEST_DATA "/../../README.md");
}

} // namespace

TEST(LiveLayoutFile, RoundTripThroughTheHomeFolder)
{
    TempHome home;
    const QString path = liveLayoutPath();
    EXPECT_EQ(path, home.file(QStringLiteral("settings/live_layout.ini")));
    const LiveLayout saved = richLayout();
    QString error;
    ASSERT_TRUE(writeLiveLayoutFile(path, saved, &error)) << error.toStdString();

    // A plain reading of the text: one-based numbers, names instead of codes, serial
    // numbers escaped where they hold the list's own characters, CR LF line ends.
    const QByteArray text = readFile(path);
    for (const char* line : { "mode = working\r\n", "kind = service-rs485\r\n", "com = 12\r\n", "address = 7\r\n",
             "baud = 9600\r\n", "period = 2500\r\n", "kind = modbus-rtu\r\n", "baud = 2400\r\n",
             "serial = A%3A1%2C%20%D0%B1%25\r\n", "channels = 1234567:1, A%3A1%2C%20%D0%B1%25:48\r\n",
             "relays = 1234567:16\r\n", "inputs = A%3A1%2C%20%D0%B1%25:12\r\n", "view = trend\r\n",
             "scheme = signalling\r\n", "color = #0a0b0c\r\n", "split = horizontal\r\n",
             "edges = left, top, right, bottom\r\n", "edges = left\r\n" }) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(text.contains(line));
    }

    const LayoutRead read = readLiveLayoutFile(path);
    EXPECT_EQ(read.status, LayoutRead::Loaded) << read.error.toStdString();
    EXPECT_TRUE(read.error.isEmpty());
    EXPECT_EQ(read.layout, saved);
    // nothing but the file itself is left in the folder
    EXPECT_EQ(QDir(home.file(QStringLiteral("settings"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("live_layout.ini") });

    // Written again over the old one: replaced whole.
    LiveLayout smaller = defaultLiveLayout();
    smaller.recorders.push_back(tcpRecorder(5021, QStringLiteral("7654321")));
    ASSERT_TRUE(writeLiveLayoutFile(path, smaller));
    EXPECT_EQ(readLiveLayoutFile(path).layout, smaller);
}

TEST(LiveLayoutFile, MissingFileGivesTheDefaultsAndSetsNothingAside)
{
    TempHome home;
    const LayoutRead read = readLiveLayoutFile(liveLayoutPath());
    EXPECT_EQ(read.status, LayoutRead::Missing);
    EXPECT_TRUE(read.error.isEmpty());
    ASSERT_EQ(read.layout.panels.size(), 1u);
    const SavedPanel& p = read.layout.panels[0];
    // one panel over the whole area, no neighbours, the working colour
    EXPECT_EQ(p.leftIndex, -1);
    EXPECT_EQ(p.topIndex, -1);
    EXPECT_EQ(p.rightIndex, -1);
    EXPECT_EQ(p.bottomIndex, -1);
    EXPECT_EQ(p.widthPart, 100);
    EXPECT_EQ(p.heightPart, 100);
    EXPECT_EQ(p.color, 0x2c3e50u);
    EXPECT_TRUE(p.sources.empty());
    EXPECT_TRUE(read.layout.recorders.empty());
    EXPECT_TRUE(read.layout.designMode);
    EXPECT_FALSE(QFileInfo::exists(liveLayoutPath() + QStringLiteral(".bad")));
}

// The README's example is what a person would copy; it must read as the README says.
TEST(LiveLayoutFile, TheReadmeExampleReads)
{
    const QString readme = QString::fromUtf8(readFile(readmePath()));
    const qsizetype section = readme.indexOf(QStringLiteral("## The saved screen"));
    ASSERT_GE(section, 0);
    const qsizetype begin = readme.indexOf(QStringLiteral("```ini\n"), section);
    const qsizetype end = readme.indexOf(QStringLiteral("```\n"), begin + 7);
    ASSERT_GT(begin, 0);
    ASSERT_GT(end, begin);
    const LayoutParse parsed = parseLiveLayout(readme.mid(begin + 7, end - begin - 7).toUtf8());
    ASSERT_TRUE(parsed.layout) << parsed.error.toStdString();
    const LiveLayout& l = *parsed.layout;

    EXPECT_FALSE(l.designMode);
    ASSERT_EQ(l.recorders.size(), 2u);
    SavedRecorder first = tcpRecorder(5020, QStringLiteral("1234567"));
    EXPECT_EQ(l.recorders[0], first);
    SavedRecorder second;
    second.kind = R_VELOWORKER_485;
    second.portNum = 3;
    second.address = 2;
    second.baudRate = 7;
    second.period = 2000;
    EXPECT_EQ(l.recorders[1], second);

    ASSERT_EQ(l.panels.size(), 2u);
    SavedPanel left;
    left.rightIndex = 1;
    left.widthPart = 50;
    left.moveRight = true;
    left.sources = { ch(QStringLiteral("1234567"), 0), ch(QStringLiteral("1234567"), 1),
        ch(QStringLiteral("7654321"), 47), relay(QStringLiteral("1234567"), 0), input(QStringLiteral("7654321"), 11) };
    EXPECT_EQ(l.panels[0], left);
    SavedPanel right;
    right.leftIndex = 0;
    right.widthPart = 50;
    right.view = 1;
    right.colorScheme = 0;
    right.color = 0x203040;
    right.sources = { ch(QStringLiteral("7654321"), 0), ch(QStringLiteral("7654321"), 1) };
    EXPECT_EQ(l.panels[1], right);
}

// Hand-written files may leave out what has a default, use blanks and comments freely.
TEST(LiveLayoutFile, ShortHandWrittenFiles)
{
    const struct {
        const char* name;
        const char* text;
        int recorders;
        int panels;
        bool design;
    } cases[] = {
        { "only the version", "[layout]\nversion = 1\n", 0, 1, true },
        { "comments, blanks, LF and CR LF", "# mine\r\n; also a comment\n\n  [layout]  \n version=1\r\nmode =working\n",
            0, 1, false },
        { "byte order mark", "\xEF\xBB\xBF[layout]\nversion = 1\n", 0, 1, true },
        { "one recorder, one panel",
            "[layout]\nversion = 1\n[recorder 1]\nkind = modbus-tcp\nhost = localhost\n[panel 0]\nchannels = 9:3\n", 1,
            1, true },
        { "empty source lists", "[layout]\nversion = 1\n[panel 0]\nchannels =\nrelays =\ninputs =\n", 0, 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutParse parsed = parseLiveLayout(c.text);
        ASSERT_TRUE(parsed.layout) << parsed.error.toStdString();
        EXPECT_EQ(static_cast<int>(parsed.layout->recorders.size()), c.recorders);
        EXPECT_EQ(static_cast<int>(parsed.layout->panels.size()), c.panels);
        EXPECT_EQ(parsed.layout->designMode, c.design);
    }
    const LayoutParse one = parseLiveLayout(cases[3].text);
    ASSERT_TRUE(one.layout);
    EXPECT_EQ(one.layout->recorders[0].port, 502);
    EXPECT_EQ(one.layout->recorders[0].period, 1000);
    EXPECT_EQ(one.layout->panels[0].sources, std::vector<SavedSource> { ch(QStringLiteral("9"), 2) });
}

namespace {

QByteArray bigFile(int panels)
{
    QByteArray t = "[layout]\nversion = 1\n[panel 0]\n";
    for (int i = 1; i < panels; ++i)
        t += "[panel " + QByteArray::number(i) + "]\nleft = " + QByteArray::number(i - 1) + "\n";
    return t;
}

QByteArray manySources(int count)
{
    QByteArray t = "[layout]\nversion = 1\n[panel 0]\nchannels = ";
    for (int i = 0; i < count; ++i)
        t += (i ? ", " : "") + QByteArray("1234567:") + QByteArray::number(i % 48 + 1);
    return t + "\n";
}

QByteArray manyPanelsOfSources(int panels, int each)
{
    QByteArray t = "[layout]\nversion = 1\n";
    for (int p = 0; p < panels; ++p) {
        t += "[panel " + QByteArray::number(p) + "]\n";
        if (p > 0)
            t += "left = " + QByteArray::number(p - 1) + "\n";
        t += "channels = ";
        for (int i = 0; i < each; ++i)
            t += (i ? ", " : "") + QByteArray("1234567:") + QByteArray::number(i % 48 + 1);
        t += "\n";
    }
    return t;
}

QByteArray garbage(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(size, '\0');
    for (char& c : b)
        c = static_cast<char>(gen.bounded(256));
    return b;
}

} // namespace

// Whatever is wrong with the file: the reason comes back for the log, the file is kept
// as ".bad" with its bytes, and the program gets what is sound in it: every recorder
// that reads whole, the panels with the keys and sources that read (or one default
// panel when their tree does not hold together); the defaults when nothing is left.
TEST(LiveLayoutFile, DamagedFilesAreSetAsideAndKeepWhatIsSound)
{
    const LiveLayout rich = richLayout();
    const QByteArray good = formatLiveLayout(rich);
    // the recorders and mode of richLayout() with one default panel
    LiveLayout recordersKept = defaultLiveLayout();
    recordersKept.recorders = richLayout().recorders;
    recordersKept.designMode = false;
    LiveLayout firstRecorderKept = recordersKept;
    firstRecorderKept.recorders.resize(1);
    LiveLayout barsKept = defaultLiveLayout();
    barsKept.panels[0].view = 1;
    LiveLayout sixtyFour = defaultLiveLayout();
    for (int i = 1; i < 64; ++i) {
        SavedPanel p;
        p.leftIndex = std::int16_t(i - 1);
        sixtyFour.panels.push_back(p);
    }
    const auto channels = [](int count) {
        std::vector<SavedSource> v;
        for (int i = 0; i < count; ++i)
            v.push_back(ch(QStringLiteral("1234567"), i % 48));
        return v;
    };
    LiveLayout first512 = defaultLiveLayout();
    first512.panels[0].sources = channels(512);
    LiveLayout first4096 = defaultLiveLayout();
    first4096.panels[0].sources = channels(512);
    for (int i = 1; i < 9; ++i) {
        SavedPanel p;
        p.leftIndex = std::int16_t(i - 1);
        p.sources = i < 8 ? channels(512) : std::vector<SavedSource> {};
        first4096.panels.push_back(p);
    }
    const struct {
        const char* name;
        QByteArray text;
        const char* reason; // a part of the error text
        const LiveLayout* kept = nullptr; // nullptr: the defaults
    } cases[] = {
        { "empty", "", "no [layout]" },
        { "truncated inside a section name", good.left(good.indexOf("[panel 2]") + 4), "closing", &recordersKept },
        { "truncated before the panel a neighbour names", good.left(good.indexOf("[panel 2]")), "no such panel",
            &recordersKept },
        { "truncated inside a recorder", good.left(good.indexOf("[recorder 2]") + 36), "has no com",
            &firstRecorderKept },
        { "version missing", "[layout]\nmode = design\n", "version" },
        { "version from the future", "[layout]\nversion = 2\n", "version" },
        { "port out of range", "[layout]\nversion = 1\n[recorder 1]\nkind = service-tcp\nhost = h\nport = 70000\n",
            "port" },
        { "period not a number", "[layout]\nversion = 1\n[recorder 1]\nkind = service-tcp\nhost = h\nperiod = 1e3\n",
            "period" },
        { "period too short", "[layout]\nversion = 1\n[recorder 1]\nkind = service-tcp\nhost = h\nperiod = 999\n",
            "period" },
        { "number too long", "[layout]\nversion = 1\n[panel 0]\nwidth = 00000000050\n", "width" },
        { "share over 100", "[layout]\nversion = 1\n[panel 0]\nheight = 101\n", "height" },
        { "negative share", "[layout]\nversion = 1\n[panel 0]\nwidth = -5\n", "width" },
        { "channel 49", "[layout]\nversion = 1\n[panel 0]\nchannels = 1234567:49\n", "channels" },
        { "channel 0", "[layout]\nversion = 1\n[panel 0]\nchannels = 1234567:0\n", "channels" },
        { "relay 17", "[layout]\nversion = 1\n[panel 0]\nrelays = 1234567:17\n", "relays" },
        { "input 13", "[layout]\nversion = 1\n[panel 0]\ninputs = 1234567:13\n", "inputs" },
        { "source without serial", "[layout]\nversion = 1\n[panel 0]\nchannels = :4\n", "channels" },
        { "colour not hex", "[layout]\nversion = 1\n[panel 0]\ncolor = #12345g\n", "color" },
        { "colour with 0x", "[layout]\nversion = 1\n[panel 0]\ncolor = #0x1234\n", "color" },
        { "baud rate not offered", "[layout]\nversion = 1\n[recorder 1]\nkind = service-rs485\ncom = 3\nbaud = 1200\n",
            "baud" },
        { "unknown key", "[layout]\nversion = 1\n[panel 0]\ncolour = #000000\n", "unknown key" },
        { "unknown section", "[layout]\nversion = 1\n[window]\n", "unknown section" },
        { "unknown kind", "[layout]\nversion = 1\n[recorder 1]\nkind = usb\n", "kind" },
        { "serial fields on Ethernet", "[layout]\nversion = 1\n[recorder 1]\nkind = service-tcp\nhost = h\ncom = 3\n",
            "serial recorders" },
        { "key given twice", "[layout]\nversion = 1\n[panel 0]\nview = bars\nview = digits\n", "twice", &barsKept },
        { "panels out of order", "[layout]\nversion = 1\n[panel 1]\n", "[panel 0] comes next" },
        { "recorder numbered from 0", "[layout]\nversion = 1\n[recorder 0]\n", "[recorder 1] comes next" },
        { "panel is its own neighbour", "[layout]\nversion = 1\n[panel 0]\nright = 0\n", "itself" },
        { "second panel at the top left", "[layout]\nversion = 1\n[panel 0]\n[panel 1]\n", "top left" },
        { "panel 0 not at the top left", "[layout]\nversion = 1\n[panel 0]\nleft = 1\n[panel 1]\nleft = 0\n",
            "top left" },
        { "line without =", "[layout]\nversion = 1\nmode design\n", "neither" },
        { "65 panels", bigFile(65), "more than 64 panels", &sixtyFour },
        { "513 sources", manySources(513), "more than 512", &first512 },
        { "4097 sources in all", manyPanelsOfSources(9, 512), "more than 4096", &first4096 },
        { "serial number of 9 characters", "[layout]\nversion = 1\n[panel 0]\nchannels = 123456789:1\n", "channels" },
        { "a line of 70000 characters", "[layout]\nversion = 1\n# " + QByteArray(70000, 'x') + "\n", "longer than" },
        { "over 1 MiB", "[layout]\nversion = 1\n" + QByteArray(1100000, '\n'), "larger than" },
        { "binary garbage", garbage(4096, 26), "" },
        // in the comment at the top: only that line is lost
        { "zero byte in a valid file", good.left(40) + '\0' + good.mid(40), "binary", &rich },
        { "not UTF-8", "[layout]\nversion = 1\n[recorder 1]\nkind = service-tcp\nhost = \xff\xfe\n", "UTF-8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = liveLayoutPath();
        ASSERT_TRUE(writeFile(path, c.text));
        const LayoutRead read = readLiveLayoutFile(path);
        EXPECT_EQ(read.status, LayoutRead::Damaged);
        EXPECT_FALSE(read.error.isEmpty());
        EXPECT_TRUE(read.error.contains(QLatin1String(c.reason))) << read.error.toStdString();
        const LiveLayout kept = c.kept ? *c.kept : defaultLiveLayout();
        EXPECT_EQ(read.layout, kept);
        EXPECT_EQ(read.keptAs, path + QStringLiteral(".bad"));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(readFile(path + QStringLiteral(".bad")), c.text);
        // what was kept is written and read back whole
        ASSERT_TRUE(writeLiveLayoutFile(path, read.layout));
        const LayoutRead again = readLiveLayoutFile(path);
        EXPECT_EQ(again.status, LayoutRead::Loaded) << again.error.toStdString();
        EXPECT_EQ(again.layout, kept);
    }
}

// A partly damaged file keeps every sound recorder and repairs its panels: a recorder
// whose section cannot be read is the only one lost, a panel key or source item that
// cannot be read is the only thing lost of its panel.
TEST(LiveLayoutFile, APartlyDamagedFileKeepsItsSoundRecordersAndPanels)
{
    const QByteArray text = "[layout]\nversion = 1\nmode = working\n"
                            "[recorder 1]\nkind = service-tcp\nhost = 127.0.0.1\nport = 5020\nserial = 111\n"
                            "[recorder 2]\nkind = service-tcp\nhost = 127.0.0.1\nport = 99999\n"
                            "[recorder 3]\nkind = service-rs485\ncom = 3\naddress = 2\nbaud = 9600\n"
                            "[panel 0]\nright = 1\nwidth = 40\nview = pie\nchannels = 111:1, 111:99, 111:3\n"
                            "[panel 1]\nleft = 0\ncolor = #12345g\nview = trend\nrelays = 111:2\n";
    SavedRecorder serial;
    serial.kind = R_VELOWORKER_485;
    serial.portNum = 3;
    serial.address = 2;
    serial.baudRate = 3;
    LiveLayout kept;
    kept.designMode = false;
    kept.recorders = { tcpRecorder(5020, QStringLiteral("111")), serial };
    SavedPanel left;
    left.rightIndex = 1;
    left.widthPart = 40;
    left.sources = { ch(QStringLiteral("111"), 0), ch(QStringLiteral("111"), 2) };
    SavedPanel right;
    right.leftIndex = 0;
    right.view = 2;
    right.sources = { relay(QStringLiteral("111"), 1) };
    kept.panels = { left, right };

    TempHome home;
    const QString path = liveLayoutPath();
    ASSERT_TRUE(writeFile(path, text));
    const LayoutRead read = readLiveLayoutFile(path);
    EXPECT_EQ(read.status, LayoutRead::Damaged);
    EXPECT_TRUE(read.error.startsWith(QStringLiteral("line 12: port"))) << read.error.toStdString();
    EXPECT_EQ(read.layout, kept);
    EXPECT_TRUE(savedPanelsTile(read.layout.panels));
    EXPECT_EQ(readFile(read.keptAs), text);
}

// A stray byte that is not UTF-8 text, or a zero byte, costs the line it stands on
// (with the recorder or the section it belongs to), not every recorder of the file.
TEST(LiveLayoutFile, ABadByteCostsOnlyItsLine)
{
    const QByteArray head = "[layout]\nversion = 1\nmode = working\n";
    const QByteArray rec1 = "[recorder 1]\nkind = service-tcp\nhost = 127.0.0.1\nport = 5020\nserial = 111\n";
    const QByteArray rec2 = "[recorder 2]\nkind = service-tcp\nhost = 127.0.0.1\nport = 5021\nserial = 222\n";
    const QByteArray panels = "[panel 0]\nright = 1\nwidth = 40\n[panel 1]\nleft = 0\nview = trend\n";
    LiveLayout both;
    both.designMode = false;
    both.recorders = { tcpRecorder(5020, QStringLiteral("111")), tcpRecorder(5021, QStringLiteral("222")) };
    SavedPanel left;
    left.rightIndex = 1;
    left.widthPart = 40;
    SavedPanel right;
    right.leftIndex = 0;
    right.view = 2;
    both.panels = { left, right };
    LiveLayout secondOnly = both;
    secondOnly.recorders.erase(secondOnly.recorders.begin());
    LiveLayout rightAsDefault = both;
    rightAsDefault.panels[1].view = SavedPanel {}.view;
    LiveLayout designMode = both;
    designMode.designMode = true;
    QByteArray badSection = rec1;
    badSection.replace("[recorder 1]",
        "[recorder \xff"
        "1]");
    const struct {
        const char* name;
        QByteArray text;
        const char* reason;
        const LiveLayout& kept;
    } cases[] = {
        { "not UTF-8 in a recorder's serial", head + QByteArray(rec1).replace("= 111", "= 1\xff") + rec2 + panels,
            "UTF-8", secondOnly },
        { "zero byte in a recorder's host",
            head + QByteArray(rec1).replace("127.0.0.1", QByteArray("127.0\0.0.1", 11)) + rec2 + panels, "binary",
            secondOnly },
        { "not UTF-8 in a recorder's section name", head + badSection + rec2 + panels, "UTF-8", secondOnly },
        { "not UTF-8 in a panel's key",
            head + rec1 + rec2
                + QByteArray(panels).replace("= trend",
                    "= tr\xc3"
                    "end"),
            "UTF-8", rightAsDefault },
        { "zero byte in the mode",
            QByteArray(head).replace("working", QByteArray("work\0ing", 8)) + rec1 + rec2 + panels, "binary",
            designMode },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = liveLayoutPath();
        ASSERT_TRUE(writeFile(path, c.text));
        const LayoutRead read = readLiveLayoutFile(path);
        EXPECT_EQ(read.status, LayoutRead::Damaged);
        EXPECT_TRUE(read.error.contains(QLatin1String(c.reason))) << read.error.toStdString();
        EXPECT_EQ(read.layout, c.kept);
        EXPECT_EQ(readFile(read.keptAs), c.text);
        const LayoutParse back = parseLiveLayout(formatLiveLayout(read.layout));
        ASSERT_TRUE(back.layout) << back.error.toStdString();
        EXPECT_EQ(*back.layout, c.kept);
    }
}

// Damaged files one after another: each copy set aside under a name of its own.
TEST(LiveLayoutFile, DamagedCopiesNeverReplaceEachOther)
{
    TempHome home;
    const QString path = liveLayoutPath();
    const QStringList expected
        = { path + QStringLiteral(".bad"), path + QStringLiteral(".bad.2"), path + QStringLiteral(".bad.3") };
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray text = "[layout]\nversion = 1\n[panel 0]\nview = pie" + QByteArray::number(i) + "\n";
        ASSERT_TRUE(writeFile(path, text));
        const LayoutRead read = readLiveLayoutFile(path);
        EXPECT_EQ(read.status, LayoutRead::Damaged);
        EXPECT_EQ(read.keptAs, expected[i]);
        EXPECT_FALSE(QFileInfo::exists(path));
        for (int k = 0; k <= i; ++k)
            EXPECT_EQ(
                readFile(expected[k]), "[layout]\nversion = 1\n[panel 0]\nview = pie" + QByteArray::number(k) + "\n");
    }
}

TEST(LiveLayoutFile, ErrorsNameTheLine)
{
    const LayoutParse parsed = parseLiveLayout("[layout]\nversion = 1\n\n[panel 0]\nview = pie\n");
    EXPECT_FALSE(parsed.layout);
    EXPECT_TRUE(parsed.error.startsWith(QStringLiteral("line 5: view = \"pie\""))) << parsed.error.toStdString();
}

TEST(LiveLayoutFile, UnreadablePathIsSetAsideBesideAnOlderBadFile)
{
    TempHome home;
    const QString path = liveLayoutPath();
    ASSERT_TRUE(writeFile(path + QStringLiteral(".bad"), "older"));
    // a folder where the file should be cannot be read as one
    ASSERT_TRUE(QDir().mkpath(path));
    const LayoutRead read = readLiveLayoutFile(path);
    EXPECT_EQ(read.status, LayoutRead::Damaged);
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_EQ(read.layout, defaultLiveLayout());
    EXPECT_EQ(read.keptAs, path + QStringLiteral(".bad.2"));
    EXPECT_TRUE(QFileInfo(path + QStringLiteral(".bad.2")).isDir());
    EXPECT_EQ(readFile(path + QStringLiteral(".bad")), "older");
    EXPECT_FALSE(QFileInfo::exists(path));
    // the next close writes a sound file in its place
    EXPECT_TRUE(writeLiveLayoutFile(path, richLayout()));
    EXPECT_EQ(readLiveLayoutFile(path).status, LayoutRead::Loaded);
}

TEST(LiveLayoutFile, AFailedWriteLeavesTheOldFileWhole)
{
    TempHome home;
    const QString path = liveLayoutPath();
    ASSERT_TRUE(writeLiveLayoutFile(path, richLayout()));
    const QByteArray before = readFile(path);
    // "settings" is a file now, so nothing can be written below it
    const QString blocked = home.file(QStringLiteral("blocked"));
    ASSERT_TRUE(writeFile(blocked, "x"));
    QString error;
    EXPECT_FALSE(writeLiveLayoutFile(blocked + QStringLiteral("/live_layout.ini"), defaultLiveLayout(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), before);
}

// A recorder that did not answer at start: its channels are kept for later and never
// shown under the device number another recorder got.
TEST(LiveLayoutRestore, AMissingRecorderLendsNoDeviceNumber)
{
    const QString a = QStringLiteral("AAA0001"), b = QStringLiteral("BBB0002"), c = QStringLiteral("CCC0003");
    const std::vector<SavedSource> saved = { ch(a, 0), ch(b, 1), relay(a, 2), input(b, 3), ch(c, 47), ch(b, 0) };
    const struct {
        const char* name;
        std::vector<PresentRecorder> present;
        const char* selection;
        std::vector<SavedSource> pending;
    } cases[] = {
        { "all present, numbered in the order they answered", { { 1, a }, { 2, b }, { 3, c } },
            "|1;0;0|2;0;1|1;1;2|2;2;3|3;0;47|2;0;0|", {} },
        // a stayed silent: b became number 1, the number a had
        { "the first one silent", { { 1, b }, { 2, c } }, "|1;0;1|1;2;3|2;0;47|1;0;0|", { ch(a, 0), relay(a, 2) } },
        { "only the last one answered", { { 1, c } }, "|1;0;47|",
            { ch(a, 0), ch(b, 1), relay(a, 2), input(b, 3), ch(b, 0) } },
        { "none answered", {}, "", saved },
        { "two with one serial number: the first one", { { 1, b }, { 2, b } }, "|1;0;1|1;2;3|1;0;0|",
            { ch(a, 0), relay(a, 2), ch(c, 47) } },
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const ResolvedSources r = resolveSources(saved, t.present);
        EXPECT_EQ(r.selection.toStdString(), t.selection);
        EXPECT_EQ(r.pending, t.pending);
    }
}

// On close: what the panel shows by device number goes back to serial numbers, and the
// silent recorder's sources are written back too; once it is there again, the panel's
// own choice decides.
TEST(LiveLayoutRestore, SourcesToSaveKeepTheSilentRecordersSources)
{
    const QString a = QStringLiteral("AAA0001"), b = QStringLiteral("BBB0002");
    const std::vector<SavedSource> pending = { ch(a, 0), relay(a, 2) };
    const struct {
        const char* name;
        const char* selection;
        std::vector<PresentRecorder> present;
        std::vector<SavedSource> expected;
    } cases[] = {
        { "a still silent", "|1;0;1|1;2;3|", { { 1, b } }, { ch(b, 1), input(b, 3), ch(a, 0), relay(a, 2) } },
        { "nothing shown", "|", { { 1, b } }, pending },
        { "a added later and chosen anew", "|2;0;5|", { { 1, b }, { 2, a } }, { ch(a, 5) } },
        { "items of unknown devices or out of range dropped", "|9;0;1|1;0;48|1;1;16|1;2;12|1;3;0|1;0;47|x|",
            { { 1, b } }, { ch(b, 47), ch(a, 0), relay(a, 2) } },
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(sourcesToSave(QString::fromLatin1(t.selection), t.present, pending), t.expected);
    }
}

TEST(LiveLayoutRestore, RosterKeepsTheOrderAndTheSilentRecordersPlace)
{
    const SavedRecorder a = tcpRecorder(5001, QStringLiteral("AAA0001"));
    const SavedRecorder b = tcpRecorder(5002, QStringLiteral("BBB0002"));
    RecorderRoster roster({ a, b });
    roster.markPresent(1, 1, QStringLiteral("BBB0009")); // b answered, with a new serial number
    SavedRecorder c = tcpRecorder(5003, QStringLiteral("CCC0003"));
    roster.added(c, 2);
    ASSERT_EQ(roster.present().size(), 2u);
    EXPECT_EQ(roster.present()[0].deviceID, 1);
    EXPECT_EQ(roster.present()[0].serial, QStringLiteral("BBB0009"));
    EXPECT_EQ(roster.present()[1].serial, QStringLiteral("CCC0003"));
    std::vector<SavedRecorder> toSave = roster.toSave();
    ASSERT_EQ(toSave.size(), 3u);
    EXPECT_EQ(toSave[0], a); // kept as it was, in its place
    EXPECT_EQ(toSave[1].serial, QStringLiteral("BBB0009"));
    EXPECT_EQ(toSave[2], c);

    // a comes back through the connection dialog (another period): it takes its place
    SavedRecorder again = a;
    again.period = 5000;
    roster.added(again, 3);
    toSave = roster.toSave();
    ASSERT_EQ(toSave.size(), 3u);
    EXPECT_EQ(toSave[0], again);
    // a second recorder at a present one's address is a recorder of its own
    roster.added(c, 4);
    EXPECT_EQ(roster.toSave().size(), 4u);
    EXPECT_EQ(roster.present().size(), 4u);
}

TEST(LiveLayoutRestore, SameConnection)
{
    SavedRecorder rs;
    rs.kind = R_VELOWORKER_485;
    rs.portNum = 3;
    rs.address = 2;
    const struct {
        const char* name;
        SavedRecorder other;
        bool same;
    } cases[] = {
        { "same line, other period and serial",
            [&] {
                SavedRecorder r = rs;
                r.period = 9000;
                r.serial = QStringLiteral("x");
                r.baudRate = 1;
                return r;
            }(),
            true },
        { "other address",
            [&] {
                SavedRecorder r = rs;
                r.address = 3;
                return r;
            }(),
            false },
        { "other kind",
            [&] {
                SavedRecorder r = rs;
                r.kind = R_MODBUS_RTU;
                return r;
            }(),
            false },
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(rs.sameConnection(t.other), t.same);
    }
    EXPECT_TRUE(tcpRecorder(502, {}).sameConnection(tcpRecorder(502, QStringLiteral("1"))));
    EXPECT_FALSE(tcpRecorder(502, {}).sameConnection(tcpRecorder(503, {})));
}

// Whatever the window hands over is written so that the next start can read it: a
// value out of the reader's range must not cost the operator the whole screen.
TEST(LiveLayoutFile, WhatTheProgramWritesAlwaysReadsBack)
{
    LiveLayout l = defaultLiveLayout();
    SavedRecorder fast = tcpRecorder(5020, QString(100, QLatin1Char('9'))); // period and serial too long
    fast.period = 500;
    SavedRecorder slow = tcpRecorder(5021, QStringLiteral("1"));
    slow.period = 5000000;
    SavedRecorder noHost = tcpRecorder(5022, QStringLiteral("2"));
    noHost.host = QStringLiteral("bad host\n[panel 9]");
    SavedRecorder noPort;
    noPort.kind = R_VELOWORKER_485; // COM port number 0
    l.recorders = { fast, noHost, noPort, slow };
    l.panels[0].widthPart = 0;
    l.panels[0].heightPart = 150;
    l.panels[0].view = 9;
    l.panels[0].sources = { ch(QStringLiteral("1"), 48), ch(QString(), 1), relay(QStringLiteral("1"), 1),
        ch(QStringLiteral("1"), -1), ch(QStringLiteral("1"), 0) };

    const LayoutParse parsed = parseLiveLayout(formatLiveLayout(l));
    ASSERT_TRUE(parsed.layout) << parsed.error.toStdString();
    const LiveLayout& r = *parsed.layout;
    ASSERT_EQ(r.recorders.size(), 2u); // those without an address left out
    EXPECT_EQ(r.recorders[0].period, 1000);
    EXPECT_EQ(r.recorders[0].serial.size(), kLayoutMaxSerialChars);
    EXPECT_EQ(r.recorders[1].period, 3600000);
    EXPECT_EQ(r.recorders[1].port, 5021);
    EXPECT_EQ(r.panels[0].widthPart, 0);
    EXPECT_EQ(r.panels[0].heightPart, 100);
    EXPECT_EQ(r.panels[0].view, 0);
    EXPECT_EQ(
        r.panels[0].sources, (std::vector<SavedSource> { ch(QStringLiteral("1"), 0), relay(QStringLiteral("1"), 1) }));
}

TEST(LiveLayoutFile, SourcesComeChannelsFirstWhateverTheKeyOrder)
{
    const LayoutParse parsed
        = parseLiveLayout("[layout]\nversion = 1\n[panel 0]\ninputs = s:2\nrelays = s:3, s:1\nchannels = s:5\n");
    ASSERT_TRUE(parsed.layout) << parsed.error.toStdString();
    EXPECT_EQ(parsed.layout->panels[0].sources,
        (std::vector<SavedSource> { ch(QStringLiteral("s"), 4), relay(QStringLiteral("s"), 2),
            relay(QStringLiteral("s"), 0), input(QStringLiteral("s"), 1) }));
}

// A child panel written on close and put back at start: the same tree, view, scheme,
// colour and sources, the sources by serial number across different device numbers.
TEST(LiveLayoutPanels, AChildPanelComesBackAsItWas)
{
    const QString a = QStringLiteral("AAA0001"), b = QStringLiteral("BBB0002");
    TChildPanel before;
    before.resize(400, 300);
    before.FposPanel = { 0, -1, 3, 2, 50, 25 }; // left, top, bottom, right, width, height
    before.FMoveSide.sBottom = 1;
    before.FMoveSide.sLeft = 1;
    before.FCutDirection = 1;
    before.setgColorRegim(TChildPanel::csSignalling);
    before.setgColor(QColor(1, 2, 3));
    before.setgTypeOfVidget(TChildPanel::vBars);
    before.AddSource(QStringLiteral("|2;0;5|1;0;0|2;1;15|1;2;11|"));
    // the run before: a as device 1, b as device 2; c absent with one pending channel
    const std::vector<SavedSource> pending = { ch(QStringLiteral("CCC0003"), 7) };
    const SavedPanel saved = savedPanelOf(before, { { 1, a }, { 2, b } }, pending);
    EXPECT_EQ(saved.leftIndex, 0);
    EXPECT_EQ(saved.topIndex, -1);
    EXPECT_EQ(saved.bottomIndex, 3);
    EXPECT_EQ(saved.rightIndex, 2);
    EXPECT_EQ(saved.widthPart, 50);
    EXPECT_EQ(saved.heightPart, 25);
    EXPECT_TRUE(saved.moveBottom && saved.moveLeft && !saved.moveRight && !saved.moveTop);
    EXPECT_EQ(saved.cutDirection, 1);
    EXPECT_EQ(saved.view, 1);
    EXPECT_EQ(saved.colorScheme, 0);
    EXPECT_EQ(saved.color, 0x010203u);
    EXPECT_EQ(saved.sources,
        (std::vector<SavedSource> {
            ch(b, 5), ch(a, 0), relay(b, 15), input(a, 11), ch(QStringLiteral("CCC0003"), 7) }));

    // through the file
    TempHome home;
    LiveLayout layout = defaultLiveLayout();
    layout.panels = { SavedPanel {}, saved, SavedPanel {}, SavedPanel {} };
    layout.panels[2].leftIndex = 0; // every panel but 0 starts at another one's edge
    layout.panels[3].topIndex = 1;
    ASSERT_TRUE(writeLiveLayoutFile(liveLayoutPath(), layout));
    const LayoutRead read = readLiveLayoutFile(liveLayoutPath());
    ASSERT_EQ(read.status, LayoutRead::Loaded) << read.error.toStdString();

    // the next run: b answered first (device 1), a second (device 2), c not at all
    TChildPanel after;
    after.resize(400, 300);
    applySavedPanel(after, read.layout.panels[1]);
    const ResolvedSources r = resolveSources(read.layout.panels[1].sources, { { 1, b }, { 2, a } });
    after.AddSource(r.selection);
    EXPECT_EQ(after.FposPanel, before.FposPanel);
    EXPECT_EQ(after.FMoveSide, before.FMoveSide);
    EXPECT_EQ(after.FCutDirection, 1);
    EXPECT_EQ(after.gTypeOfVidget(), TChildPanel::vBars);
    EXPECT_EQ(after.gColorRegim(), TChildPanel::csSignalling);
    EXPECT_EQ(after.gColor(), QColor(1, 2, 3));
    EXPECT_EQ(after.SourceString(), QStringLiteral("|1;0;5|2;0;0|1;1;15|2;2;11|"));
    EXPECT_EQ(r.pending, pending);
}

TEST(LiveLayoutPanels, SavedPanelsTileTheArea)
{
    SavedPanel top;
    top.bottomIndex = 1;
    top.heightPart = 50;
    SavedPanel below;
    below.topIndex = 0;
    SavedPanel overlapping; // starts at panel 0's right edge, where panel 1 already is
    overlapping.leftIndex = 0;
    SavedPanel left;
    left.rightIndex = 1;
    left.widthPart = 50;
    SavedPanel right;
    right.leftIndex = 0;
    const struct {
        const char* name;
        std::vector<SavedPanel> panels;
        bool tile;
    } cases[] = {
        { "one panel", { SavedPanel {} }, true },
        { "one above the other", { top, below }, true },
        { "three side by side (0 | 2 | 1)", richLayout().panels, true },
        { "two at one place", { left, right, overlapping }, false },
        { "none", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(savedPanelsTile(c.panels), c.tile);
    }
    const LayoutParse readme
        = parseLiveLayout("[layout]\nversion = 1\n[panel 0]\nright = 1\nwidth = 50\n[panel 1]\nleft = 0\nwidth = 50\n");
    ASSERT_TRUE(readme.layout);
    EXPECT_TRUE(savedPanelsTile(readme.layout->panels));
}

namespace {

// The panels' neighbours, shares and places at the checking size, for a failure message.
std::string describe(std::vector<ChildPlace> places)
{
    layoutChildren(places, kTileCheckWidth, kTileCheckHeight);
    std::string out;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const ChildPlace& p = places[i];
        out += QStringLiteral("%1: l%2 t%3 r%4 b%5 w%6 h%7 at %8,%9 %10x%11\n")
                   .arg(i)
                   .arg(p.pos.leftIndex)
                   .arg(p.pos.topIndex)
                   .arg(p.pos.rightIndex)
                   .arg(p.pos.bottomIndex)
                   .arg(p.pos.widthPart)
                   .arg(p.pos.heightPart)
                   .arg(p.rect.x())
                   .arg(p.rect.y())
                   .arg(p.rect.width())
                   .arg(p.rect.height())
                   .toStdString();
    }
    return out;
}

} // namespace

// Whatever the window hands the writer, the reader takes back: more panels than the
// reader allows (a neighbour naming panel 64) cost the panels, never the recorders.
TEST(LiveLayoutFile, A65thPanelIsNotWrittenSoThatTheFileStillReads)
{
    LiveLayout l = defaultLiveLayout();
    l.recorders = { tcpRecorder(5020, QStringLiteral("1")) };
    for (int i = 1; i < 65; ++i) {
        SavedPanel p;
        p.leftIndex = std::int16_t(i - 1);
        l.panels.back().rightIndex = std::int16_t(i);
        l.panels.push_back(p);
    }
    const LayoutParse parsed = parseLiveLayout(formatLiveLayout(l));
    ASSERT_TRUE(parsed.layout) << parsed.error.toStdString();
    EXPECT_EQ(parsed.layout->recorders, l.recorders);
    EXPECT_EQ(parsed.layout->panels, defaultLiveLayout().panels);
}

TEST(LiveLayoutFile, SourceCountsWithinTheBounds)
{
    const struct {
        std::vector<int> counts;
        bool fit;
    } cases[] = {
        { {}, true },
        { { 512 }, true },
        { { 513 }, false },
        { std::vector<int>(8, 512), true },
        { { 512, 512, 512, 512, 512, 512, 512, 512, 1 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts.size());
        EXPECT_EQ(sourceCountsFit(c.counts), c.fit);
    }
}

// The operator's work as the window does it: panels split (refused beyond the bound or
// when a panel is too small for two, as the live area refuses), edges dragged anywhere, even far past the area (the
// shares bounded as the live area bounds them), recorders added (refused beyond the bound), sources chosen and taken
// away (refused beyond the bounds). After every step the screen is written and read back: always whole, and its panels
// always tile the area.
TEST(LiveLayoutFile, RandomSplitsDragsAndChoicesAlwaysReadBackWhole)
{
    constexpr int kSequences = 300;
    int refusedSplits = 0, refusedSmallSplits = 0, boundedDrags = 0, refusedRecorders = 0, refusedChoices = 0;
    for (int seed = 1; seed <= kSequences; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator gen(static_cast<quint32>(seed));
        const int width = 300 + gen.bounded(1500);
        const int height = 200 + gen.bounded(1000);
        std::vector<ChildPlace> places(1);
        places[0].rect = QRect(0, 0, width, height);
        std::vector<std::vector<SavedSource>> sources(1);
        RecorderRoster roster;
        std::int16_t nextDevice = 1;
        // Most sequences are short and mixed; some split or add recorders again and
        // again to reach those bounds.
        const bool manyPanels = seed % 10 == 5;
        const bool manyRecorders = seed % 10 == 0;
        const int steps = manyPanels ? 150 : manyRecorders ? 200 : 40;
        const int splitWeight = manyPanels ? 16 : 2;
        const int recorderWeight = manyRecorders ? 12 : 1;
        for (int step = 0; step < steps; ++step) {
            int what = gen.bounded(splitWeight + 4 + recorderWeight);
            what = what < splitWeight ? 0 : what - splitWeight + 2; // 0 split, 2..5 as below, 6.. a recorder
            if (what <= 1) { // split
                const int b = gen.bounded(int(places.size()));
                if (places.size() >= std::size_t(kLayoutMaxPanels)) {
                    ++refusedSplits;
                } else if (splitChildKeepingTiles(places, b, CutDirection(gen.bounded(2)), width, height) < 0) {
                    ++refusedSmallSplits;
                } else {
                    sources.emplace_back();
                    layoutChildren(places, width, height);
                }
            } else if (what <= 3) { // drag a right or bottom edge, maybe far past the area
                const int i = gen.bounded(int(places.size()));
                const TPosPanel before = places[std::size_t(i)].pos;
                QRect& r = places[std::size_t(i)].rect;
                if (gen.bounded(2) == 0)
                    r.setWidth(std::max(20, r.width() + gen.bounded(-width, 2 * width)));
                else
                    r.setHeight(std::max(20, r.height() + gen.bounded(-height, 2 * height)));
                ChildPlace dragged = places[std::size_t(i)];
                updateShares(dragged, width, height);
                dragShares(places, i, before, width, height);
                boundedDrags += places[std::size_t(i)].pos != dragged.pos;
                layoutChildren(places, width, height);
            } else if (what == 4) { // choose sources for a panel
                const int i = gen.bounded(int(places.size()));
                const std::vector<PresentRecorder> present = roster.present();
                if (present.empty())
                    continue;
                std::vector<SavedSource> chosen;
                const int n = gen.bounded(10) == 0 ? 400 + gen.bounded(300) : gen.bounded(60);
                for (int k = 0; k < n; ++k) {
                    const PresentRecorder& rec = present[std::size_t(gen.bounded(int(present.size())))];
                    const auto unit = SourceUnit(gen.bounded(3));
                    chosen.push_back({ rec.serial, unit, gen.bounded(sourceUnitCount(unit)) });
                }
                std::vector<int> counts;
                for (std::size_t p = 0; p < sources.size(); ++p)
                    counts.push_back(int(p == std::size_t(i) ? chosen.size() : sources[p].size()));
                if (sourceCountsFit(counts)) {
                    std::stable_sort(chosen.begin(), chosen.end(),
                        [](const SavedSource& a, const SavedSource& b) { return a.unit < b.unit; });
                    sources[std::size_t(i)] = chosen;
                } else {
                    ++refusedChoices;
                }
            } else if (what == 5) { // take sources away
                auto& s = sources[std::size_t(gen.bounded(int(sources.size())))];
                if (!s.empty())
                    s.erase(s.begin() + gen.bounded(int(s.size())), s.end());
            } else { // add a recorder
                SavedRecorder r = tcpRecorder(quint16(1000 + gen.bounded(200)), QString::number(gen.bounded(100000)));
                r.period = 1000 * (1 + gen.bounded(10));
                if (roster.fits(r))
                    roster.added(r, nextDevice++);
                else
                    ++refusedRecorders;
            }

            LiveLayout l;
            l.designMode = gen.bounded(2) == 0;
            l.recorders = roster.toSave();
            for (std::size_t p = 0; p < places.size(); ++p) {
                SavedPanel s;
                s.leftIndex = places[p].pos.leftIndex;
                s.topIndex = places[p].pos.topIndex;
                s.rightIndex = places[p].pos.rightIndex;
                s.bottomIndex = places[p].pos.bottomIndex;
                s.widthPart = places[p].pos.widthPart;
                s.heightPart = places[p].pos.heightPart;
                s.moveLeft = places[p].move.sLeft != 0;
                s.moveTop = places[p].move.sTop != 0;
                s.moveRight = places[p].move.sRight != 0;
                s.moveBottom = places[p].move.sBottom != 0;
                s.sources = sources[p];
                l.panels.push_back(s);
            }
            const LayoutParse back = parseLiveLayout(formatLiveLayout(l));
            ASSERT_TRUE(back.layout) << "step " << step << ": " << back.error.toStdString();
            ASSERT_EQ(*back.layout, l) << "step " << step;
            ASSERT_TRUE(savedPanelsTile(back.layout->panels)) << "step " << step << " (action " << what << ")\n"
                                                              << describe(places);
            std::vector<ChildPlace> live = places;
            ASSERT_TRUE(childrenTile(live, width, height)) << "step " << step;
        }
    }
    // the bounds were reached and held, not just never met
    EXPECT_GT(refusedSplits, 0);
    EXPECT_GT(refusedSmallSplits, 0);
    EXPECT_GT(boundedDrags, 0);
    EXPECT_GT(refusedRecorders, 0);
    EXPECT_GT(refusedChoices, 0);
}

// Recorders within the bound the file keeps: the 65th is refused, while one that takes
// the place of a recorder absent in this run (its connection) still fits.
TEST(LiveLayoutRestore, RosterFitsSixtyFourRecorders)
{
    std::vector<SavedRecorder> fromFile;
    for (int i = 0; i < kLayoutMaxRecorders; ++i)
        fromFile.push_back(tcpRecorder(quint16(6000 + i), QString::number(i)));
    RecorderRoster roster(fromFile);
    for (int i = 1; i < kLayoutMaxRecorders; ++i)
        roster.markPresent(i, std::int16_t(i), QString::number(i));
    EXPECT_FALSE(roster.fits(tcpRecorder(7000, QStringLiteral("new"))));
    EXPECT_FALSE(roster.fits(tcpRecorder(6001, QStringLiteral("1")))); // present: it would be a 65th
    EXPECT_TRUE(roster.fits(tcpRecorder(6000, QStringLiteral("0")))); // absent: takes its place
    roster.added(tcpRecorder(6000, QStringLiteral("0")), 64);
    EXPECT_EQ(roster.toSave().size(), std::size_t(kLayoutMaxRecorders));
    EXPECT_TRUE(RecorderRoster().fits(tcpRecorder(7000, {})));
}
