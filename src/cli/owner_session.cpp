/*
 * Connects recorders through a device::TSourceOwner held by an OwnerSession, and runs the probe
 * and poll commands on it. takeRecorders first splits the command line into recorder specs (TCP
 * hosts, or serial ports with an address and a baud) and the options left over. OwnerSession::add
 * runs the connection test for one spec and registers the recorder as a source of the owner,
 * returning its id. Owner and test callbacks raised on other threads reach the command's thread
 * only through post, which queues a call under the session mutex, and through wait, which runs the
 * queued calls on the calling thread while it checks a ready predicate. The poll command sets the
 * owner's values handler before any recorder is added, and keeps the owner in design mode until
 * every recorder is in.
 */
#include "cli/owner_session.h"

#include "cli/interrupt_guard.h"
#include "cli/json_out.h"
#include "cli/terminal_text.h"
#include "cli/value_output.h"

#include "device/serial_ports.h"

#include <QFile>
#include <QMap>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace velomark::cli {

namespace {

bool parseHost(const QString& text, QString& host, quint16& port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    host = colon < 0 ? text : text.left(colon);
    port = 502;
    if (colon >= 0) {
        bool ok = false;
        const uint p = text.mid(colon + 1).toUInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return false;
        port = quint16(p);
    }
    return !host.isEmpty();
}

} // namespace

// Appends each recorder to `recorders` in command-line order and every other argument to `rest` in
// order. It stops at the first bad spec and returns false with `error` set; the specs already
// appended stay.
bool takeRecorders(const QStringList& args, std::vector<RecorderSpec>& recorders, QStringList& rest, QString& error)
{
    // options of the commands that take a value, so that the value is not taken for a host
    static const QStringList valued = { QStringLiteral("--period"), QStringLiteral("--count"),
        QStringLiteral("--connect-timeout"), QStringLiteral("--read-timeout"), QStringLiteral("--wait"),
        QStringLiteral("--range"), QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--format"),
        QStringLiteral("--encoding"), QStringLiteral("--select"), QStringLiteral("--max-inflate"),
        QStringLiteral("--device") };
    // Port number to path: it keeps distinct paths on distinct numbers, since the factory and the
    // owner know a serial line by its number.
    QMap<int, QString> pathOfNumber;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--serial")) {
            RecorderSpec r;
            r.serial = true;
            if (i + 1 >= args.size()) {
                error = QStringLiteral("--serial needs COM<n> or a path");
                return false;
            }
            const QString port = args.at(++i);
            if (!device::resolve_serial_port(port, r.portNumber, r.portPath, error))
                return false;
            // two paths outside the numbered list are two ports, not one
            while (pathOfNumber.contains(r.portNumber) && pathOfNumber.value(r.portNumber) != r.portPath)
                ++r.portNumber;
            pathOfNumber.insert(r.portNumber, r.portPath);
            bool address = false;
            // --address and --baud are taken only directly after the port, in either order; a
            // repeated one overwrites the earlier value. A missing value leaves ok false, so it
            // fails the range check.
            while (i + 1 < args.size()
                && (args.at(i + 1) == QLatin1String("--address") || args.at(i + 1) == QLatin1String("--baud"))) {
                const QString option = args.at(++i);
                bool ok = false;
                const int n = i + 1 < args.size() ? args.at(++i).toInt(&ok) : 0;
                if (option == QLatin1String("--address")) {
                    if (!ok || n < 0 || n > 255) {
                        error = QStringLiteral("--address needs 0..255");
                        return false;
                    }
                    r.address = std::uint8_t(n);
                    address = true;
                } else {
                    if (!ok || n < 1 || n > 7) {
                        error = QStringLiteral("--baud needs 1..7");
                        return false;
                    }
                    r.baud = std::uint8_t(n);
                }
            }
            // The address is required; the baud keeps whatever RecorderSpec starts with when it is
            // not given.
            if (!address) {
                error = QStringLiteral("--serial ") + port + QStringLiteral(" needs --address A");
                return false;
            }
            recorders.push_back(r);
        } else if (!a.startsWith(QLatin1String("--")) && (rest.isEmpty() || !valued.contains(rest.last()))) {
            RecorderSpec r;
            if (!parseHost(a, r.host, r.port)) {
                error = QLatin1Char('\'') + a + QStringLiteral("' is not HOST or HOST:PORT");
                return false;
            }
            recorders.push_back(r);
        } else {
            rest << a;
        }
    }
    return true;
}

// Anything but NaN is written by std::to_chars in its shortest round-trip form, which fits the 64
// characters for every double.
QString valueText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, qsizetype(r.ptr - buf));
}

// Channels are joined with ';', and relays and digital inputs become strings of 0 and 1 digits.
// For example, values 1.5 and NaN with relays {1,0} give "values: 1.5;nan relays: 10 inputs: …".
QString valuesLine(const device::TServiceValues& v)
{
    QString line = QStringLiteral("values: ");
    for (std::size_t k = 0; k < v.gChanValue.size(); ++k)
        line += (k ? QStringLiteral(";") : QString()) + valueText(v.gChanValue[k]);
    line += QStringLiteral(" relays: ");
    for (std::uint8_t r : v.gRelay)
        line += QLatin1Char(r ? '1' : '0');
    line += QStringLiteral(" inputs: ");
    for (std::uint8_t d : v.gDigitalIn)
        line += QLatin1Char(d ? '1' : '0');
    return line;
}

// The factory is kept as well as handed to the owner, so that add can give it a serial port's
// path. Each callback reads the owner's state at once on the raising thread and posts only a copy.
// test_ is checked when the copy runs inside wait, so an answer that arrives with no test running
// is dropped.
OwnerSession::OwnerSession()
    : factory_(std::make_shared<device::ProgramSourceFactory>())
    , owner_(std::make_unique<device::TSourceOwner>(factory_))
{
    // the owner's answers to a test, taken when raised, handed to the test on this thread
    owner_->FReciveDeviceInf = [this]() {
        const TDeviceInf inf = owner_->FDeviceInf();
        post([this, inf] {
            if (test_)
                test_->ownerAnswered(inf);
        });
    };
    owner_->FReciveError = [this]() {
        const QString text = owner_->FExceptionMsg();
        post([this, text] {
            if (test_)
                test_->ownerFailed(text);
        });
    };
}

OwnerSession::~OwnerSession()
{
    // The owner goes first: until its sources have stopped, their threads call back into
    // this session (its queue, mutex and condition).
    owner_.reset();
}

// Wakes wait without queuing anything. Holding the mutex keeps the notify from landing between
// wait's check of the queue and the start of its wait_for, so the predicate is rechecked at once
// rather than after the 50 ms slice.
void OwnerSession::poke()
{
    std::lock_guard lock(mutex_);
    cv_.notify_all();
}

// The call is queued under the lock, and the notify comes after the lock is released.
void OwnerSession::post(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(call));
    }
    cv_.notify_all();
}

// Runs every queued call, then `ready`, both outside the lock so that they may post again. It
// returns true as soon as `ready` holds, and false on an interrupt or once `seconds` have passed;
// even with 0 seconds one round runs. Because waits are cut into 50 ms slices, `ready` is
// evaluated at least that often, which add relies on to tick the test.
bool OwnerSession::wait(const std::function<bool()>& ready, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock lock(mutex_);
    for (;;) {
        std::deque<std::function<void()>> calls;
        // Swapping takes the whole queue at once; calls posted while it runs wait for the next
        // round.
        calls.swap(posted_);
        lock.unlock();
        for (auto& call : calls)
            call();
        const bool done = ready();
        lock.lock();
        if (done)
            return true;
        if (velomark::cli::interruptRequested() || std::chrono::steady_clock::now() > until)
            return false;
        // When something was posted while the calls ran, the loop goes round again without
        // sleeping.
        if (posted_.empty())
            cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// Returns the owner's id for the new source, or 0 with `error` set. On success it fills `serial`
// and updates settingsReceived() and testedSettings(). periodMs is passed to the test's add as the
// polling period.
std::int16_t OwnerSession::add(const RecorderSpec& r, int periodMs, int waitSeconds, QString& serial, QString& error)
{
    device::TSourceOwner& o = *owner_;
    // Cleared first, so that a failed add never reports the previous recorder's settings as
    // received.
    settingsReceived_ = false;
    remote::RecorderAddress address;
    address.kind = r.serial ? R_VELOWORKER_485 : R_VELOWORKER_TCP;
    address.host = r.host;
    address.port = r.port;
    address.portNum = std::uint8_t(r.portNumber);
    address.address = r.address;
    address.baud = r.baud;
    // The factory learns this port number's path before the test opens the line.
    if (r.serial)
        factory_->setPortPath(std::uint8_t(r.portNumber), r.portPath);

    // the connection test, as the connection dialog runs it
    remote::RecorderTest test(&o, [this](std::function<void()> call) { post(std::move(call)); });
    test.setAnswerWaitMs(waitSeconds * 1000);
    test.setSerialAnswerWaitMs(waitSeconds * 1000);
    bool ended = false;
    remote::RecorderTest::Failure why = remote::RecorderTest::Failure::NoAnswer;
    QString detail;
    test.onPassed = [&] { ended = true; };
    test.onFailed = [&](remote::RecorderTest::Failure w, const QString& d) {
        ended = true;
        why = w;
        detail = d;
    };
    // test_ points at this stack object only while wait runs; it is reset before the object goes
    // out of scope.
    test_ = &test;
    test.start(address);
    // The wait gets one second more than the test's own answer wait, so the test's time-out
    // normally ends it first. test.tick() is driven at least every 50 ms.
    wait(
        [&] {
            test.tick();
            return ended;
        },
        waitSeconds + 1);
    test_ = nullptr;
    if (!test.passed()) {
        // A test that never ended, because of an interrupt or this wait's own time-out, is
        // reported as no answer.
        switch (ended ? why : remote::RecorderTest::Failure::NoAnswer) {
        case remote::RecorderTest::Failure::NoConnection:
            error = r.host + QLatin1Char(':') + QString::number(r.port) + QStringLiteral(": ")
                + QStringLiteral("Соединение не установлено");
            break;
        case remote::RecorderTest::Failure::PortNotOpened:
            error = QStringLiteral("cannot open ") + device::serial_port_caption(r.portNumber, r.portPath)
                + QStringLiteral(": ") + detail.trimmed();
            break;
        case remote::RecorderTest::Failure::Refused:
            error = detail;
            break;
        case remote::RecorderTest::Failure::NoAnswer:
            error = r.serial ? QStringLiteral("no answer from the recorder")
                             : r.host + QLatin1Char(':') + QString::number(r.port) + QStringLiteral(": ")
                    + QStringLiteral("Соединение не установлено");
            break;
        }
        // A serial test that opened a line (line() not negative) closes it again, so the port is
        // not left held after a failed test.
        if (r.serial && test.line() >= 0)
            o.CloseTestDevice(std::uint8_t(r.portNumber));
        return 0;
    }
    serial = test.deviceInf().Serial.text();
    if (!r.serial) {
        const std::int16_t id = test.add(periodMs, serial);
        if (id == 0) {
            error = QStringLiteral("cannot connect to ") + r.host + QLatin1Char(':') + QString::number(r.port);
            return id;
        }
        // the owner asked the new source for its settings block: wait for it (a probe prints it)
        const device::RecorderSource* s = o.tcpSourceAt(o.countOftcpSource() - 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        // The settings count as received once any channel has a non-zero chan_id.
        auto received = [&] {
            const TChannelSettingsArray sett = s->settings();
            return std::any_of(sett.begin(), sett.end(), [](const TChannel_settings& c) { return c.chan_id != 0; });
        };
        // Checked every 20 ms until the settings arrive, an interrupt comes, or waitSeconds pass.
        while (!received() && !velomark::cli::interruptRequested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // After a time-out this stays false, but tested_ still takes the (empty) settings.
        settingsReceived_ = received();
        tested_ = s->settings();
        return id;
    }
    // On a serial line the settings are read from the test's line before the source is added.
    tested_ = o.rsSourceAt(test.line())->settings(0);
    settingsReceived_ = true; // the test waits for the settings block
    const std::int16_t id = test.add(periodMs, serial);
    if (id == 0)
        error = o.FExceptionMsg();
    return id;
}

namespace {

// "--wait SEC" among the options of probe and poll: 1..86400 seconds.
bool takeWait(const QStringList& rest, int& i, int& seconds)
{
    bool ok = false;
    if (i + 1 >= rest.size())
        return false;
    seconds = rest.at(++i).toInt(&ok);
    return ok && seconds >= 1 && seconds <= 86400;
}

// The recorder as the error messages name it: the port caption and the address for serial,
// otherwise HOST:PORT.
QString recorderName(const RecorderSpec& r)
{
    if (r.serial)
        return device::serial_port_caption(r.portNumber, r.portPath) + QStringLiteral(" address ")
            + QString::number(r.address);
    return r.host + QLatin1Char(':') + QString::number(r.port);
}

} // namespace

// Takes exactly one recorder and returns 2 on bad arguments, 130 when interrupted, 1 when the
// recorder fails or sends no settings, and 0 after printing. The recorder is added with a one-hour
// period, and value reading stops as soon as it is in.
int runOwnerProbe(const QStringList& args, Io& io)
{
    std::vector<RecorderSpec> recorders;
    QStringList rest;
    QString error;
    int waitSeconds = 30;
    bool asJson = false;
    bool optionsOk = takeRecorders(args, recorders, rest, error);
    // The loop stops at the first option that is neither --json nor a valid --wait.
    for (int i = 0; optionsOk && i < rest.size(); ++i) {
        if (rest.at(i) == QLatin1String("--json")) {
            asJson = true;
            continue;
        }
        if (rest.at(i) != QLatin1String("--wait") || !takeWait(rest, i, waitSeconds)) {
            error = QStringLiteral("bad or unexpected argument ") + rest.at(i);
            optionsOk = false;
        }
    }
    // The message chosen is the parse error if there is one, then a missing recorder, then more
    // than one recorder.
    if (!optionsOk || recorders.size() != 1) {
        io.err << "velomark-cli probe: "
               << (!error.isEmpty()           ? error
                          : recorders.empty() ? QStringLiteral("HOST[:PORT] or --serial missing")
                                              : QStringLiteral("one recorder at a time"))
               << '\n';
        return 2;
    }
    velomark::cli::InterruptGuard flag;
    OwnerSession session;
    session.owner().setDesignMode(true); // a probe shows no values
    QString serial;
    if (session.add(recorders.front(), 3600 * 1000, waitSeconds, serial, error) == 0) {
        io.err << "error: " << error << '\n';
        return velomark::cli::interruptRequested() ? 130 : 1;
    }
    session.owner().StopReadingData();
    if (!session.settingsReceived()) {
        // without its settings block a recorder's channels are unknown, not empty
        if (velomark::cli::interruptRequested())
            return 130;
        io.err << "error: " << recorderName(recorders.front()) << ": no channel settings from the recorder within "
               << waitSeconds << " s\n";
        return 1;
    }
    const TChannelSettingsArray sett = session.testedSettings();
    if (asJson) {
        json::writeLine(io.out, settingsJson(serial, sett));
        return 0;
    }
    io.out << "serial: " << terminalText(serial) << '\n';
    // One line per channel: name;unit;scale_min;scale_max;bits;point_pos;switch_on, numbered from
    // 1, with the texts passed through terminalText.
    for (std::size_t k = 0; k < sett.size(); ++k) {
        const TChannel_settings& s = sett[k];
        io.out << "channel " << int(k + 1) << ": " << terminalText(s.name_of_channel.text()) << ';'
               << terminalText(s.unit_of_measure.text()) << ';' << valueText(s.scale_min) << ';'
               << valueText(s.scale_max) << ';' << int(s.count_of_bits) << ';' << int(s.point_pos) << ';'
               << int(s.switch_on) << '\n';
    }
    return 0;
}

// Adds every recorder given, then prints value sets as they arrive until --count sets are printed
// and every recorder has answered, until Ctrl+C, or until one recorder stays silent too long.
// Returns 2 on bad arguments, 1 on a failed add or a silent recorder, 130 when interrupted, and 0
// otherwise.
int runOwnerPoll(const QStringList& args, Io& io)
{
    std::vector<RecorderSpec> recorders;
    QStringList rest;
    QString error;
    if (!takeRecorders(args, recorders, rest, error)) {
        io.err << "velomark-cli poll: " << error << '\n';
        return 2;
    }
    int period = 1000;
    // -1 means no limit. --count must be at least 1, so 0 never occurs here.
    long count = -1;
    bool check = false;
    bool asJson = false;
    bool raw = false;
    int waitSeconds = 0; // 0: the default below
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest.at(i);
        bool ok = false;
        // Options not listed here, and --period or --count without a value, leave ok false and end
        // the command with 2.
        if (a == QLatin1String("--period") && i + 1 < rest.size()) {
            period = rest.at(++i).toInt(&ok);
            ok = ok && period >= 1;
        } else if (a == QLatin1String("--count") && i + 1 < rest.size()) {
            count = rest.at(++i).toLong(&ok);
            ok = ok && count >= 1;
        } else if (a == QLatin1String("--wait")) {
            ok = takeWait(rest, i, waitSeconds);
        } else if (a == QLatin1String("--check")) {
            check = ok = true;
        } else if (a == QLatin1String("--json")) {
            asJson = ok = true;
        } else if (a == QLatin1String("--raw")) {
            raw = ok = true;
        }
        if (!ok) {
            io.err << "velomark-cli poll: bad or unexpected argument " << a << '\n';
            return 2;
        }
    }
    if (recorders.empty()) {
        io.err << "velomark-cli poll: HOST[:PORT] or --serial missing\n";
        return 2;
    }
    // the longest a recorder may stay silent once polling runs
    const int silence = waitSeconds > 0 ? waitSeconds : period / 1000 + 25;
    using Clock = std::chrono::steady_clock;
    velomark::cli::InterruptGuard flag;
    // What the values handler touches is declared before the session, so that it is still
    // there while the session stops the sources (their threads raise the handler).
    std::mutex m;
    std::vector<device::DeviceValues> arrived;
    long delivered = 0;
    // It holds one entry per recorder added, so its size is the number of recorders.
    std::map<std::int16_t, Clock::time_point> lastHeard; // every recorder polled, from the start of polling
    std::map<std::int16_t, QString> serials;
    std::map<std::int16_t, TChannelSettingsArray> decimalsOf; // each recorder's channel settings, for its decimals
    bool polling = false;
    // Recorders heard from since polling started: the values past --count are neither
    // printed nor checked, but a run ends only once every recorder has answered.
    std::map<std::int16_t, bool> heard;
    OwnerSession session;
    device::TSourceOwner& owner = session.owner();
    // Runs on the sources' threads. Values are ignored until polling starts. Past the count they
    // only mark the recorder as heard. Design mode goes back on once the count is reached and
    // every recorder has answered, which stops further values from being shown. The poke comes
    // after m is released, so the waiting thread can take m at once.
    owner.FonNewValues = [&](const device::DeviceValues& v) {
        {
            std::lock_guard lock(m);
            if (!polling)
                return;
            lastHeard[v.deviceID] = Clock::now();
            heard[v.deviceID] = true;
            // `heard` gains a recorder on its first value, so the sizes are equal once every
            // recorder added has sent one.
            const bool everyone = heard.size() == lastHeard.size();
            if (count >= 0 && delivered >= count) {
                if (everyone)
                    owner.setDesignMode(true);
                return;
            }
            arrived.push_back(v);
            // the tester sees exactly the values printed, once every recorder has answered
            if (count >= 0 && ++delivered >= count && everyone)
                owner.setDesignMode(true);
        }
        session.poke();
    };
    // Design mode stays on while the recorders are added; it is switched off only when polling
    // starts.
    owner.setDesignMode(true); // nothing is shown until every recorder is in
    // Lines name their device only when several recorders are polled at once.
    const bool several = recorders.size() > 1;
    const auto device
        = [several](std::int16_t id) { return several ? QStringLiteral("device %1: ").arg(id) : QString(); };
    for (const RecorderSpec& r : recorders) {
        QString serial;
        // the recorders already in wait, so that their value requests leave the test its turn
        owner.StopReadingData();
        // Each recorder gets --wait, or 30 s without it, for its connection test.
        const std::int16_t id = session.add(r, period, waitSeconds > 0 ? waitSeconds : 30, serial, error);
        if (id == 0) {
            io.err << "error: " << error << '\n';
            return velomark::cli::interruptRequested() ? 130 : 1;
        }
        {
            std::lock_guard lock(m);
            // A recorder is in lastHeard from the moment it is added, so a recorder that never
            // answers still counts as silent.
            lastHeard[id] = Clock::now();
            serials[id] = serial;
        }
        if (session.settingsReceived()) // without them the values are printed in full
            decimalsOf[id] = session.testedSettings();
        if (asJson)
            continue; // every reply's line names its recorder
        if (several)
            io.out << device(id) << "serial " << terminalText(serial) << '\n';
        else
            io.out << "serial: " << terminalText(serial) << '\n';
        io.out.flush();
    }
    {
        // The clocks restart when polling starts, so that the time spent adding later recorders
        // does not count as silence.
        std::lock_guard lock(m);
        for (auto& h : lastHeard)
            h.second = Clock::now();
        polling = true;
    }
    owner.setDesignMode(false);
    owner.StartReadingData();
    long printed = 0;
    // The recorder silent for longest, and for how long; none when every one was heard
    // from within the limit.
    auto silentOne = [&](std::int16_t& who) {
        std::lock_guard lock(m);
        const auto now = Clock::now();
        for (const auto& [id, at] : lastHeard) {
            if (now - at > std::chrono::seconds(silence)) {
                who = id;
                return true;
            }
        }
        return false;
    };
    // The run is done only when both the count is reached and every recorder has been heard from.
    // Without --count it never finishes by itself.
    auto finished = [&] {
        std::lock_guard lock(m);
        return count >= 0 && printed >= count && heard.size() == lastHeard.size();
    };
    std::int16_t silent = 0;
    while (!finished()) {
        // Waits at most one second, so the interrupt and silence checks below run at least that
        // often even when nothing arrives.
        session.wait(
            [&] {
                std::lock_guard lock(m);
                return !arrived.empty() || (count >= 0 && printed >= count && heard.size() == lastHeard.size());
            },
            1);
        // On an interrupt the values that arrived but were not printed are dropped.
        if (velomark::cli::interruptRequested())
            break;
        std::vector<device::DeviceValues> batch;
        {
            std::lock_guard lock(m);
            batch.swap(arrived);
        }
        for (const device::DeviceValues& v : batch) {
            // Values past the count in the same batch are not printed.
            if (count >= 0 && printed >= count)
                break;
            if (asJson) {
                QString serial;
                {
                    std::lock_guard lock(m);
                    serial = serials[v.deviceID];
                }
                json::writeLine(io.out, valuesJson(v.values, v.deviceID, serial));
            } else {
                // Decimals are applied only to recorders whose settings arrived, and only without
                // --raw.
                const auto settings = decimalsOf.find(v.deviceID);
                io.out << device(v.deviceID)
                       << (raw || settings == decimalsOf.end() ? valuesLine(v.values)
                                                               : shownValuesLine(v.values, settings->second))
                       << '\n';
            }
            ++printed;
        }
        io.out.flush();
        // Silence is checked after every batch; the silent recorder's id ends up in `silent`.
        if (silentOne(silent))
            break;
    }
    owner.StopReadingData();
    owner.setDesignMode(true);
    // Ids from add are never 0, so a non-zero `silent` means the silence check ended the loop.
    if (silent != 0 && !velomark::cli::interruptRequested()) {
        QString serial;
        {
            std::lock_guard lock(m);
            serial = serials[silent];
        }
        io.err << "error: "
               << (several ? QStringLiteral("device %1 (serial %2)").arg(silent).arg(serial)
                           : QStringLiteral("the recorder (serial %1)").arg(serial))
               << " sent no values for " << silence << " s";
        if (count >= 0)
            io.err << "; " << printed << " of " << count << " values printed";
        io.err << '\n';
        return 1;
    }
    // The tester writes its report to a file, which is then read back with carriage returns
    // removed. If the file cannot be opened, nothing is printed and the result stays 0.
    if (check) {
        owner.tester().writeReport();
        QFile report(owner.tester().reportPath());
        if (report.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(report.readAll()).remove(QLatin1Char('\r'));
            if (asJson)
                json::writeLine(io.out, QJsonObject { { QStringLiteral("check_report"), text } });
            else
                io.out << text;
        }
    }
    // An interrupt that ended a run otherwise complete still gives 130.
    return velomark::cli::interruptRequested() ? 130 : 0;
}

} // namespace velomark::cli

// Registers probe; the usage line lists exactly one recorder, because runOwnerProbe rejects more
// than one.
VELOMARK_CLI_COMMAND({ QStringLiteral("probe"),
    QStringLiteral("probe HOST[:PORT] | --serial COM<n>|PATH --address A [--baud 1..7] [--wait SEC] [--json]"),
    QStringLiteral("a recorder's serial number and channel settings (the connection test)"),
    velomark::cli::runOwnerProbe });
