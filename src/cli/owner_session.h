#pragma once
// Recorders reached through the source owner, as the connection dialog and the
// remote export dialogs reach them: a connection test (the test slot of a serial
// line), registration under a device number, then polling or a remote export.

#include "cli/cli.h"
#include "device/program_sources.h"
#include "device/source_owner.h"
#include "transfer/recorder_test.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velomark::cli {

// One recorder named on the command line: HOST[:PORT], or
// --serial COM<n>|PATH --address A [--baud 1..7].
struct RecorderSpec {
    bool serial = false;
    QString host;
    quint16 port = 502;
    int portNumber = 0;
    QString portPath;
    std::uint8_t address = 1;
    std::uint8_t baud = 7; // baud-rate index, 7 = 115200
};

// Takes the recorder groups out of `args` in their order; the other arguments go to
// `rest`. false with `error` on a group that is not complete or not valid.
bool takeRecorders(const QStringList& args, std::vector<RecorderSpec>& recorders, QStringList& rest, QString& error);

// The shortest text that reads back as the same double; "nan" for NaN.
QString valueText(double v);
// "values: v1;…;v48 relays: 0101… inputs: 0101…"
QString valuesLine(const device::TServiceValues& v);

class OwnerSession {
public:
    OwnerSession();
    ~OwnerSession();
    OwnerSession(const OwnerSession&) = delete;
    OwnerSession& operator=(const OwnerSession&) = delete;

    device::TSourceOwner& owner() { return *owner_; }
    // Connection and read time-outs of the TCP recorders added from now on.
    void setTcpTimeouts(int connectMs, int readMs) { factory_->setTcpTimeouts(connectMs, readMs); }

    // Tests the recorder (serial number and settings on the test slot of its line) and
    // registers it with a polling period; the new device number, or 0 with `error`.
    std::int16_t add(const RecorderSpec& r, int periodMs, int waitSeconds, QString& serial, QString& error);
    // The channel settings the test read.
    TChannelSettingsArray testedSettings() const { return tested_; }
    // Whether the last recorder added sent its settings block within the wait.
    bool settingsReceived() const { return settingsReceived_; }

    // Waits until `ready` holds (checked whenever a source reports), `seconds` pass or
    // Ctrl-C is pressed; the caller locks nothing. The calls posted meanwhile run here.
    bool wait(const std::function<bool()>& ready, int seconds);
    void poke();
    // Runs `call` on the waiting thread (from any thread).
    void post(std::function<void()> call);

private:
    std::shared_ptr<device::ProgramSourceFactory> factory_;
    std::unique_ptr<device::TSourceOwner> owner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    remote::RecorderTest* test_ = nullptr; // the test running, which the owner's answers go to
    TChannelSettingsArray tested_ {};
    bool settingsReceived_ = false;
};

// velomark-cli probe/poll through the owner (serial lines, several recorders at once,
// the value-sequence tester with --check).
int runOwnerProbe(const QStringList& args, Io& io);
int runOwnerPoll(const QStringList& args, Io& io);

} // namespace velomark::cli
