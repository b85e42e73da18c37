/*
 * Builds the numbered port list. Paths from VELOMARK_SERIAL_PORTS come first, in their given
 * order. The /dev/ttyUSB*, ttyACM* and ttyS* nodes that pass a terminal query follow, each kind in
 * natural order. Duplicates are dropped by canonical path and numbers are given from 1. Every
 * lookup by number or by text rebuilds the list, so a number holds only while the environment and
 * the set of devices stay the same.
 */
#include "device/serial_ports.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace velomark::device {

namespace {

// Whether a device node behaves as a serial port: it opens without blocking and
// answers a terminal query; a ttyS* must also name a port the kernel knows hardware for.
bool answers_port_query(const QString& path, bool needsHardware)
{
    // A node that can't be opened still counts as a port when it is busy; any other open error
    // drops it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY; // held by another program: still a port
    termios t {};
    bool ok = ::tcgetattr(fd, &t) == 0;
    // ttyS nodes can exist with no UART behind them; a port type of PORT_UNKNOWN drops such a
    // node.
    if (ok && needsHardware) {
        serial_struct ss {};
        ok = ::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
    }
    ::close(fd);
    return ok;
}

// Natural order: ttyUSB2 before ttyUSB10.
bool natural_less(const QString& a, const QString& b)
{
    // Compares the trailing numbers only when both names have the same text before them: ttyUSB2
    // comes before ttyUSB10, while ttyACM0 against ttyUSB1 falls back to plain string order.
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    const auto ma = tail.match(a);
    const auto mb = tail.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
        return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
    return a < b;
}

QString canonical(const QString& path)
{
    // A path that doesn't exist has no canonical form and is compared as written.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

} // namespace

QList<SerialPortEntry> serial_ports()
{
    QStringList paths;
    QStringList seen;
    // Duplicates are found by canonical path: a symlink listed in the environment and the /dev
    // node it points to share one number, the first one given, and the list keeps the path as
    // first given.
    auto add = [&](const QString& p) {
        const QString c = canonical(p);
        if (p.isEmpty() || seen.contains(c))
            return;
        seen << c;
        paths << p;
    };
    // Environment entries are trimmed and added without a port query, so a listed path is numbered
    // even when it is absent.
    const QByteArray env = qgetenv("VELOMARK_SERIAL_PORTS");
    for (const QString& p : QString::fromLocal8Bit(env).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        add(p.trimmed());

    const QDir dev(QStringLiteral("/dev"));
    const struct {
        const char* pattern;
        bool needsHardware;
    } kinds[] = { { "ttyUSB*", false }, { "ttyACM*", false }, { "ttyS*", true } };
    for (const auto& k : kinds) {
        // QDir::System is needed because device nodes are not regular files.
        QStringList names = dev.entryList(QStringList { QString::fromLatin1(k.pattern) }, QDir::System | QDir::Files);
        std::sort(names.begin(), names.end(), natural_less);
        for (const QString& n : names) {
            const QString p = QStringLiteral("/dev/") + n;
            if (answers_port_query(p, k.needsHardware))
                add(p);
        }
    }

    QList<SerialPortEntry> out;
    for (int i = 0; i < paths.size(); ++i)
        out.append(SerialPortEntry { i + 1, paths[i] });
    return out;
}

QString serial_port_path(int number)
{
    // Rebuilds the whole list for each lookup.
    for (const auto& e : serial_ports())
        if (e.number == number)
            return e.path;
    return {};
}

bool resolve_serial_port(const QString& text, int& number, QString& path, QString& error)
{
    // "COM" plus one to three digits, in any case; " com3 " matches once trimmed. COM0 always
    // fails, since numbering starts at 1.
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,3})$"), QRegularExpression::CaseInsensitiveOption);
    const QList<SerialPortEntry> ports = serial_ports();
    const auto m = com.match(text.trimmed());
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        for (const auto& e : ports) {
            if (e.number == n) {
                number = n;
                path = e.path;
                return true;
            }
        }
        error = QStringLiteral("no serial port %1 (%2 listed)").arg(text.trimmed().toUpper()).arg(ports.size());
        return false;
    }
    // Any other text must be an absolute path; a bare name such as ttyUSB0 is refused.
    if (!text.startsWith(QLatin1Char('/'))) {
        error = QStringLiteral("not a serial port: %1 (give COM<n> or a device path)").arg(text);
        return false;
    }
    const QString c = canonical(text);
    for (const auto& e : ports) {
        if (canonical(e.path) == c) {
            number = e.number;
            path = e.path;
            return true;
        }
    }
    // An unlisted path is accepted without being opened. With three ports listed it becomes 4, and
    // so would any other unlisted path.
    number = static_cast<int>(ports.size()) + 1;
    path = text;
    return true;
}

QString serial_port_caption(int number, const QString& path)
{
    // Port 3 at /dev/ttyUSB0 gives "COM3 (/dev/ttyUSB0)".
    return QStringLiteral("COM%1 (%2)").arg(number).arg(path);
}

} // namespace velomark::device
