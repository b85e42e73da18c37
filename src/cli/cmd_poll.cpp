// velomark-cli poll: polls one recorder with the same source objects the program holds

// and prints what they report, one item per line (with --json one JSON object per
// line). velomark-cli ports: the numbered serial ports.
#include "cli/cli.h"
#include "cli/interrupt_guard.h"
#include "cli/json_out.h"
#include "cli/owner_session.h"
#include "cli/terminal_text.h"
#include "device/modbus_rtu_line.h"
#include "device/modbus_tcp_source.h"
#include "device/serial_ports.h"

#include <QRegularExpression>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

using namespace velomark::device;

namespace {

// 128 plus SIGINT's number 2, the usual shell status for a run ended by Ctrl+C.
constexpr int kExitInterrupted = 130;
// Milliseconds allowed for the first answer when --wait is not given.
constexpr int kNoAnswerMs = 10000;

using Clock = std::chrono::steady_clock;

// The shortest text that reads back as the same float; "nan" for a NaN.
QString valueText(float v)
{
    // NaN is handled on its own so every NaN prints the same, whatever its sign.
    if (std::isnan(v))
        return QStringLiteral("nan");
    char buf[32];
    // to_chars without a precision writes the shortest text that reads back as the same float,
    // e.g. 0.1f as 0.1; 32 bytes hold any float.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

// A text of the recorder up to its first zero character, control characters escaped.
QString shownText(const QString& s)
{
    // Text after the first zero is dropped, so a zero-padded fixed field prints only its content.
    const auto zero = s.indexOf(QChar(0));
    return velomark::cli::terminalText(zero < 0 ? s : s.left(zero));
}

// What the source threads report, printed in the order it arrives; the main thread
// waits on it.
class Printer {
public:
    // out is held by reference and must outlive the printer. Every public method takes the mutex,
    // so the source threads and the main thread can call it at once.
    Printer(QTextStream& out, bool json)
        : out_(out)
        , json_(json)
    { }

    void line(const QString& text)
    {
        std::lock_guard lock(m_);
        out_ << text << '\n';
        out_.flush();
    }
    // An error is printed once while it lasts: again only after other news or in
    // other words.
    void error(const QString& text)
    {
        std::lock_guard lock(m_);
        // A repeat of the last error is dropped; deviceInf and values clear lastError_, so the
        // same error prints again after any news.
        if (text == lastError_)
            return;
        lastError_ = text;
        if (json_)
            velomark::cli::json::writeLine(out_, QJsonObject { { QStringLiteral("error"), text } });
        else
            out_ << "error: " << text << '\n';
        out_.flush();
    }

    void deviceInf(const TDeviceInf& d)
    {
        std::lock_guard lock(m_);
        if (json_)
            deviceInfJson(d);
        else
            out_ << "serial: " << shownText(d.Serial.text()) << '\n'
                 << "date: " << shownText(d.Date.text()) << '\n'
                 << "counts: VersionOfStruct=" << d.VersionOfStruct << " CountUserChannels=" << d.CountUserChannels
                 << " CountAnalogIn=" << d.CountAnalogIn << " CountTemperatures=" << d.CountTemperatures
                 << " CountDiscreteIn=" << d.CountDiscreteIn << " CountAnalogOut=" << d.CountAnalogOut
                 << " CountDiscreteOut=" << d.CountDiscreteOut << " CountEvent=" << d.CountEvent
                 << " CountMathChannel=" << d.CountMathChannel << '\n';
        out_.flush();
        lastError_.clear();
        // Setting this and notifying wakes the main loop, which then stops asking for device
        // information.
        infoSeen_ = true;
        cv_.notify_all();
    }

    void values(const std::array<float, kChannelCount>& v)
    {
        std::lock_guard lock(m_);
        if (json_) {
            QJsonArray values;
            for (float x : v)
                values.append(velomark::cli::json::number(x));
            velomark::cli::json::writeLine(out_, QJsonObject { { QStringLiteral("values"), values } });
        } else {
            // a Modbus recorder reports no decimals: its values are printed in full
            out_ << "values: ";
            // Channels are separated by ';' with none after the last.
            for (int k = 0; k < kChannelCount; ++k)
                out_ << (k ? ";" : "") << valueText(v[static_cast<std::size_t>(k)]);
            out_ << '\n';
        }
        out_.flush();
        lastError_.clear();
        // The count is compared against --count by the main loop, and the time stamp feeds the
        // silence check.
        ++valueSets_;
        lastValues_ = Clock::now();
        cv_.notify_all();
    }

    bool infoSeen() const
    {
        std::lock_guard lock(m_);
        return infoSeen_;
    }
    int valueSets() const
    {
        std::lock_guard lock(m_);
        return valueSets_;
    }
    // When the last value set came (or the first call, before any).
    Clock::time_point lastValues()
    {
        std::lock_guard lock(m_);
        // A default time_point means no value set yet: the first call stamps the current time, so
        // silence is measured from that first check.
        if (lastValues_ == Clock::time_point {})
            lastValues_ = Clock::now();
        return lastValues_;
    }
    // Waits up to ms for news.
    void wait(int ms)
    {
        std::unique_lock lock(m_);
        // Returns on news, a spurious wakeup or the timeout alike; callers re-check their
        // conditions in a loop.
        cv_.wait_for(lock, std::chrono::milliseconds(ms));
    }

private:
    // {"serial":…,"date":…,"counts":{…}}; the caller holds the lock.
    void deviceInfJson(const TDeviceInf& d)
    {
        const QJsonObject counts { { QStringLiteral("VersionOfStruct"), d.VersionOfStruct },
            { QStringLiteral("CountUserChannels"), d.CountUserChannels },
            { QStringLiteral("CountAnalogIn"), d.CountAnalogIn },
            { QStringLiteral("CountTemperatures"), d.CountTemperatures },
            { QStringLiteral("CountDiscreteIn"), d.CountDiscreteIn },
            { QStringLiteral("CountAnalogOut"), d.CountAnalogOut },
            { QStringLiteral("CountDiscreteOut"), d.CountDiscreteOut }, { QStringLiteral("CountEvent"), d.CountEvent },
            { QStringLiteral("CountMathChannel"), d.CountMathChannel } };
        velomark::cli::json::writeLine(out_,
            QJsonObject { { QStringLiteral("serial"), shownText(d.Serial.text()) },
                { QStringLiteral("date"), shownText(d.Date.text()) }, { QStringLiteral("counts"), counts } });
    }

    QTextStream& out_;
    const bool json_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool infoSeen_ = false;
    int valueSets_ = 0;
    Clock::time_point lastValues_ {};
    QString lastError_;
};

struct PollOptions {
    QString tcp;
    QString rtu;
    // -1 means no address given; --modbus-rtu requires one, and the TCP path never reads it.
    int address = -1;
    int baud = 7;
    int period = 1000;
    int count = -1; // until interrupted
    // Example: --wait 5 gives 5000 ms for the first answer and a 5 s silence limit; without it,
    // 10000 ms and period/1000 + 25 s, so a 1000 ms period allows 26 s.
    int wait = -1; // seconds of silence that end polling (−1: the defaults)
    bool json = false;

    // Without an answer to the information request for this long, polling gives up.
    int noAnswerMs() const { return wait > 0 ? wait * 1000 : kNoAnswerMs; }
    // Without values for this long once they came, polling gives up.
    int silenceSeconds() const { return wait > 0 ? wait : period / 1000 + 25; }
};

bool takeInt(const QStringList& args, int& i, int lo, int hi, int& out, QString& error)
{
    // The name is copied before i moves, and i is left on the value so the caller's loop skips it.
    const QString name = args[i];
    if (i + 1 >= args.size()) {
        error = name + QStringLiteral(" needs a value");
        return false;
    }
    bool ok = false;
    // toInt rejects text that is not a whole int, such as '10ms', and the range check rejects
    // values outside lo..hi.
    const int v = args[++i].toInt(&ok);
    if (!ok || v < lo || v > hi) {
        error = QStringLiteral("%1 must be a number from %2 to %3").arg(name).arg(lo).arg(hi);
        return false;
    }
    out = v;
    return true;
}

bool parse(const QStringList& args, PollOptions& o, QString& error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Giving the same transport option twice keeps the last value.
        if (a == QLatin1String("--modbus-tcp") || a == QLatin1String("--modbus-rtu")) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            (a == QLatin1String("--modbus-tcp") ? o.tcp : o.rtu) = args[++i];
        } else if (a == QLatin1String("--address")) {
            if (!takeInt(args, i, 0, 255, o.address, error))
                return false;
        } else if (a == QLatin1String("--baud")) {
            if (!takeInt(args, i, 1, 7, o.baud, error))
                return false;
        } else if (a == QLatin1String("--period")) {
            if (!takeInt(args, i, 1, 3600000, o.period, error))
                return false;
        } else if (a == QLatin1String("--count")) {
            if (!takeInt(args, i, 1, 1000000000, o.count, error))
                return false;
        } else if (a == QLatin1String("--wait")) {
            if (!takeInt(args, i, 1, 86400, o.wait, error))
                return false;
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--raw")) {
            // Modbus values are always printed in full
        } else {
            error = QStringLiteral("unknown option ") + a;
            return false;
        }
    }
    // Exactly one transport must be named: both or neither is an error.
    if (o.tcp.isEmpty() == o.rtu.isEmpty()) {
        error = QStringLiteral("give one of --modbus-tcp HOST[:PORT] or --modbus-rtu COM<n>|PATH");
        return false;
    }
    if (!o.rtu.isEmpty() && o.address < 0) {
        error = QStringLiteral("--modbus-rtu needs --address A");
        return false;
    }
    return true;
}

bool splitHostPort(const QString& text, QString& host, std::uint16_t& port)
{
    static const QRegularExpression re(QStringLiteral("^(\\[[^\\]]+\\]|[^:]+)(?::(\\d{1,5}))?$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    host = m.captured(1);
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    const int p = m.captured(2).isEmpty() ? 502 : m.captured(2).toInt();
    // Five digits can still exceed 65535, e.g. 99999, and port 0 is refused too.
    if (p < 1 || p > 65535)
        return false;
    port = static_cast<std::uint16_t>(p);
    return true;
}

int elapsedMs(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Values came before and have not for the silence limit: said and true.
bool fellSilent(const PollOptions& o, Printer& p)
{
    // Before any information or values there is nothing to fall silent from; the no-answer limit
    // covers that phase.
    if (p.valueSets() == 0 && !p.infoSeen())
        return false;
    // After device information but no values yet, lastValues() starts the clock at its first call,
    // so a recorder that never sends values is still cut off.
    if (elapsedMs(p.lastValues()) <= o.silenceSeconds() * 1000)
        return false;
    p.error(QStringLiteral("no values from the recorder for %1 s").arg(o.silenceSeconds()));
    return true;
}

int pollModbusTcp(const PollOptions& o, Printer& p)
{
    QString host;
    std::uint16_t port = 0;
    if (!splitHostPort(o.tcp, host, port)) {
        p.error(QStringLiteral("not a HOST[:PORT]: ") + o.tcp);
        return 2;
    }
    // The connect retries and the later no-answer check share this start, so retries use up the
    // same limit.
    const auto started = Clock::now();
    std::unique_ptr<TMbusThreadClass> source;
    QString lastError;
    // A refused connection is retried every 500 ms until it succeeds, SIGINT arrives or the
    // no-answer limit passes; only the last error is reported.
    while (!source) {
        try {
            source = std::make_unique<TMbusThreadClass>(host, port);
        } catch (const TMbusConnectError& e) {
            lastError = QString::fromStdString(e.what());
            if (velomark::cli::interruptRequested())
                return kExitInterrupted;
            if (elapsedMs(started) > o.noAnswerMs()) {
                p.error(lastError);
                return 1;
            }
            p.wait(500);
        }
    }
    const int period = o.period;
    // Periodic value polling starts only from inside this callback, once the device information
    // has arrived, at the chosen period.
    source->onReadDeviceInfo = [&p, period](TMbusThreadClass* s) {
        p.deviceInf(s->gDeviceInf());
        s->StartThread(1, period);
    };
    // These callbacks run on the source's thread and go through the printer, which serialises them
    // against the main thread.
    source->onGetNewValue = [&p](TMbusThreadClass* s) { p.values(s->values().gChanValue); };
    source->onErrorConnection = [&p](TMbusThreadClass* s) { p.error(s->gExceptionMsg()); };
    source->GetDeviceInf();

    // The main thread only watches: it ends on SIGINT with 130, on reaching --count with 0, or
    // with 1 when no first answer comes in time or the values fall silent.
    for (;;) {
        if (velomark::cli::interruptRequested())
            return kExitInterrupted;
        if (o.count > 0 && p.valueSets() >= o.count)
            return 0;
        // When the source holds no exception text, the generic connection message is shown.
        if (!p.infoSeen() && p.valueSets() == 0 && elapsedMs(started) > o.noAnswerMs()) {
            const QString e = source->gExceptionMsg();
            p.error(e.isEmpty() ? TmyThread::kInfoConnectionError : e);
            return 1;
        }
        if (fellSilent(o, p))
            return 1;
        p.wait(100);
    }
}

int pollModbusRtu(const PollOptions& o, Printer& p)
{
    int number = 0;
    QString path, error;
    if (!resolve_serial_port(o.rtu, number, path, error)) {
        p.error(error);
        return 1;
    }
    const auto portNum = static_cast<std::uint8_t>(number);
    const auto baud = static_cast<std::uint8_t>(o.baud);
    const auto address = static_cast<std::uint8_t>(o.address);
    // Atomic because the line's callback reads it on another thread while the main loop sets it.
    std::atomic<int> slot { -1 }; // before the line: its events use it until the line is gone
    TModBusRTUThread line(portNum, baud, path);
    // A line that failed to open reports through its exception text, shown with the port caption
    // and the port's own error.
    if (!line.gExceptionMsg().isEmpty()) {
        p.error(line.gExceptionMsg().trimmed() + QStringLiteral(": ") + serial_port_caption(number, path)
            + QStringLiteral(": ") + line.portErrorText());
        return 1;
    }
    // The line's reply checks only collect their texts; show them as they appear.
    auto reportChecks = [&p](TModBusRTUThread* l) {
        const QString e = l->gExceptionMsg();
        if (e.isEmpty())
            return false;
        l->ClearExceptionMsg();
        QString text = e.trimmed();
        // A leading '- ' is stripped, so '- bad reply' prints as 'bad reply'.
        if (text.startsWith(QLatin1String("- ")))
            text = text.mid(2);
        p.error(text);
        return true;
    };
    // Device information prints only the first time it arrives, although the main loop may ask
    // again. Value replies print only for the slot this poll added and only when no reply check
    // fired for them.
    line.onGetNewValue = [&](TModBusRTUThread* l) {
        const QueueCommand c = l->curCommand();
        const bool faulty = reportChecks(l);
        if (c.Command == TModBusRTUThread::CMD_DEVICE_INF && !p.infoSeen())
            p.deviceInf(l->gDevInf());
        else if (c.Command == TModBusRTUThread::CMD_VALUES && !faulty && c.Index == slot)
            p.values(l->deviceValues(c.Index).gChanValue);
    };
    // Clearing the text after printing keeps reportChecks from showing the same message again.
    line.onErrorReading = [&p](TModBusRTUThread* l) {
        p.error(l->gExceptionMsg());
        l->ClearExceptionMsg();
    };

    const auto started = Clock::now();
    auto lastAsk = started;
    // The probe is asked for device information first; the recorder is added for periodic values
    // only once that answer has come.
    line.SetProbeDevice(address, baud, 1);
    line.GetDeviceInf(0);
    for (;;) {
        if (velomark::cli::interruptRequested())
            return kExitInterrupted;
        if (o.count > 0 && p.valueSets() >= o.count)
            return 0;
        // AddDevice runs once, on the main thread, after the information arrived; a negative slot
        // ends polling with the line's error.
        if (p.infoSeen() && slot < 0) {
            slot = line.AddDevice(RSsettings { portNum, address, baud, o.period, 1 });
            if (slot < 0) {
                p.error(line.gExceptionMsg());
                return 1;
            }
        }
        if (fellSilent(o, p))
            return 1;
        // Until the first answer, the request is repeated every second until the no-answer limit
        // passes.
        if (!p.infoSeen()) {
            if (elapsedMs(started) > o.noAnswerMs()) {
                p.error(TmyThread::kInfoConnectionError);
                return 1;
            }
            if (elapsedMs(lastAsk) >= 1000) { // an unanswered information request is not repeated by the line
                lastAsk = Clock::now();
                line.GetDeviceInf(0);
            }
        }
        p.wait(100);
    }
}

int runPoll(const QStringList& args, velomark::cli::Io& io)
{
    // recorders on the service protocol go through the source owner, several at once
    if (!args.contains(QStringLiteral("--modbus-tcp")) && !args.contains(QStringLiteral("--modbus-rtu")))
        return velomark::cli::runOwnerPoll(args, io);
    PollOptions o;
    QString error;
    if (!parse(args, o, error)) {
        io.err << "velomark-cli poll: " << error << '\n';
        return 2;
    }
    velomark::cli::InterruptGuard sigint;
    Printer p(io.out, o.json);
    // An empty tcp means rtu was given, because parse requires exactly one of them.
    return o.tcp.isEmpty() ? pollModbusRtu(o, p) : pollModbusTcp(o, p);
}

int runPorts(const QStringList& args, velomark::cli::Io& io)
{
    // Only the exact list ['--json'] selects JSON; a repeated --json or any other argument is
    // refused.
    const bool asJson = args == QStringList { QStringLiteral("--json") };
    if (!args.isEmpty() && !asJson) {
        io.err << "velomark-cli ports: takes no arguments but --json\n";
        return 2;
    }
    const auto ports = serial_ports();
    if (asJson) {
        QJsonArray list;
        for (const auto& e : ports)
            list.append(QJsonObject { { QStringLiteral("name"), e.name() }, { QStringLiteral("number"), e.number },
                { QStringLiteral("path"), e.path } });
        velomark::cli::json::writeLine(io.out, QJsonObject { { QStringLiteral("ports"), list } });
    }
    // In JSON mode this loop prints nothing; the text form is one 'name<TAB>path' line per port.
    for (const auto& e : ports) {
        if (!asJson)
            io.out << e.name() << '\t' << e.path << '\n';
    }
    // No ports is not an error: the hint goes to the error stream and the status stays 0.
    if (ports.isEmpty())
        io.err << "no serial ports (list paths in VELOMARK_SERIAL_PORTS, colon-separated)\n";
    return 0;
}

} // namespace

VELOMARK_CLI_COMMAND({ QStringLiteral("poll"),
    QStringLiteral(
        "poll --modbus-tcp HOST[:PORT] | --modbus-rtu COM<n>|PATH --address A [--baud 1..7] | "
        "(HOST[:PORT] | --serial COM<n>|PATH --address A [--baud 1..7])... [--check] [--period MS] [--count N] "
        "[--wait SEC] [--json] [--raw]"),
    QStringLiteral("poll recorders (Modbus, or the service protocol through the source owner) and print their values"),
    runPoll });

VELOMARK_CLI_COMMAND({ QStringLiteral("ports"), QStringLiteral("ports [--json]"),
    QStringLiteral("list the serial ports by number (COM<n>) with their device paths"), runPorts });
