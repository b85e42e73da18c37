#include "transfer/recorder_test.h"

#include "device/tcp_thread.h"

namespace velomark::remote {

namespace {

// The device type a connection test asks for: a recorder.
constexpr std::int16_t kDeviceTypeRecorder = 1;
// The request of the serial number.
constexpr std::uint8_t kRequestSerial = 110;

} // namespace

RecorderTest::RecorderTest(device::TSourceOwner* owner, std::function<void(std::function<void()>)> post)
    : FOwner(owner)
    , FPost(std::move(post))
{ }

RecorderTest::~RecorderTest()
{
    FAlive.reset();
    FTcp.reset(); // post stop, join
}

void RecorderTest::over()
{
    ++FGeneration; // whatever an earlier test still reports is about a test that is over
    FPending = Pending::None;
    FPassed = false;
    FTcp.reset();
}

void RecorderTest::cancel()
{
    over();
}

void RecorderTest::start(const RecorderAddress& address)
{
    over();
    FAddress = address;
    FLine = -1;
    FSince.start();
    switch (address.kind) {
    case R_VELOWORKER_TCP:
    case R_MODBUS_TCP: {
        FTcp = std::make_unique<TTCPThread>(address.host, address.port);
        if (!FTcp->gConnectionTF()) {
            fail(Failure::NoConnection, QString());
            return;
        }
        const quint64 generation = FGeneration;
        std::weak_ptr<int> alive = FAlive;
        TTCPThread* source = FTcp.get();
        source->rebindEvents([&] {
            source->onReadDeviceInfo = [this, alive, generation](TTCPThread*) {
                FPost([this, alive, generation] {
                    if (!alive.lock() || generation != FGeneration || FPending != Pending::Tcp || !FTcp)
                        return;
                    pass(FTcp->gDeviceInf());
                });
            };
        });
        FPending = Pending::Tcp;
        source->SendState(kRequestSerial);
        return;
    }
    case R_VELOWORKER_485:
    case R_MODBUS_RTU: {
        const bool rs485 = address.kind == R_VELOWORKER_485;
        FLine = !FOwner ? -1
            : rs485     ? FOwner->Add_rsSource(address.portNum, address.baud)
                        : FOwner->AddmbSourceRTU(address.portNum, address.baud);
        if (FLine < 0) {
            fail(Failure::PortNotOpened, FOwner ? FOwner->FExceptionMsg() : QString());
            return;
        }
        FPending = Pending::Serial;
        if (rs485) {
            // the test passes once the settings block has come after the serial number
            FSettingsBefore = FOwner->rsSourceAt(FLine)->settingsApplied(0);
            FOwner->requestRSDeviceInf(FLine, address.address, address.baud, kDeviceTypeRecorder);
        } else {
            FOwner->AskDeviceInf(FLine, address.address, address.baud, kDeviceTypeRecorder);
        }
        return;
    }
    default:
        fail(Failure::NoConnection, QString());
        return;
    }
}

void RecorderTest::ownerAnswered(const TDeviceInf& inf)
{
    if (FPending != Pending::Serial)
        return;
    // The serial number alone: the settings block is still to come, and a recorder added
    // before it would keep empty channel names and scales.
    if (FAddress.kind == R_VELOWORKER_485 && FOwner && FLine >= 0 && FLine < FOwner->countOfrsSource()
        && FOwner->rsSourceAt(FLine)->settingsApplied(0) <= FSettingsBefore)
        return;
    pass(inf);
}

void RecorderTest::ownerFailed(const QString& text)
{
    if (FPending != Pending::Serial)
        return;
    fail(Failure::Refused, text);
}

void RecorderTest::tick()
{
    if (FPending == Pending::Tcp && FSince.elapsed() > FAnswerWaitMs) {
        FTcp.reset(); // a late answer of this source is not a success any more
        fail(Failure::NoConnection, QString());
    } else if (FPending == Pending::Serial && FSerialWaitMs > 0 && FSince.elapsed() > FSerialWaitMs) {
        fail(Failure::NoAnswer, QString());
    }
}

void RecorderTest::pass(const TDeviceInf& inf)
{
    FPending = Pending::None;
    FPassed = true;
    FDeviceInf = inf;
    if (onPassed)
        onPassed();
}

void RecorderTest::fail(Failure why, const QString& detail)
{
    ++FGeneration;
    FPending = Pending::None;
    FPassed = false;
    if (why == Failure::NoConnection)
        FTcp.reset();
    if (onFailed)
        onFailed(why, detail);
}

std::int16_t RecorderTest::add(std::int32_t period, const QString& serial)
{
    FTcp.reset(); // the temporary source goes before the owner's own
    if (!FOwner)
        return 0;
    switch (FAddress.kind) {
    case R_MODBUS_TCP:
        return FOwner->AddmbSource(FAddress.host, FAddress.port, period, serial);
    case R_MODBUS_RTU:
        return FOwner->SavembSourceRTU(FAddress.portNum, period, serial);
    case R_VELOWORKER_TCP:
        return FOwner->AddtcpSource(FAddress.host, FAddress.port, period, serial);
    case R_VELOWORKER_485:
        return FOwner->SaversSource(FAddress.portNum, period, serial);
    default:
        return 0;
    }
}

} // namespace velomark::remote
