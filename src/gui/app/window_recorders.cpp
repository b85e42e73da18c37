#include "app/window_recorders.h"

#include "device/program_sources.h"
#include "live/base_panel.h"
#include "toolkit/source_events.h"

using velomark::device::DeviceValues;
using velomark::device::SourceFactory;
using velomark::device::TSourceOwner;

namespace velomark {

WindowRecorders::WindowRecorders()
    : WindowRecorders(std::make_shared<device::ProgramSourceFactory>())
{ }

WindowRecorders::WindowRecorders(std::shared_ptr<SourceFactory> factory)
    : FFactory(std::move(factory))
    , FProgramFactory(dynamic_cast<device::ProgramSourceFactory*>(FFactory.get()))
    , FRelay(std::make_unique<ui::SourceEventRelay>())
    , FOwner(std::make_unique<TSourceOwner>(FFactory))
{
    BindOwnerEvents();
}

WindowRecorders::~WindowRecorders()
{
    feedLiveArea(nullptr); // a live area still there asks nothing of recorders that are gone
    // Destroying the owner stops every source; what they raise while they stop is
    // posted to the relay and dropped with it.
    FOwner.reset();
    FRelay.reset();
}

void WindowRecorders::feedLiveArea(TBasePanel* area)
{
    if (FLiveArea) {
        FLiveArea->FChannelSettingsOf = nullptr;
        FLiveArea->FonDesignMode = nullptr;
    }
    FLiveArea = area;
    if (!area)
        return;
    area->FChannelSettingsOf = [this](std::int16_t deviceID) { return ChannelSettingsOf(deviceID); };
    // in design mode the sources' values stop before the relay
    area->FonDesignMode = [this](bool on) { FOwner->setDesignMode(on); };
    FOwner->setDesignMode(area->FDesignModeTF);
}

// Each owner event is copied on the source's thread, with what it reports (the test's
// device information or error text is taken at that moment, not when the UI thread
// gets round to it), and handled on the UI thread in arrival order.
void WindowRecorders::BindOwnerEvents()
{
    ui::SourceEventRelay& relay = *FRelay;
    TSourceOwner& owner = *FOwner;

    auto onInf = relay.onUiEvent<const TDeviceInf&>([this](const TDeviceInf& inf) {
        FDeviceInf_ = inf;
        if (FReciveDeviceInf)
            FReciveDeviceInf(this);
    });
    owner.FReciveDeviceInf = [&owner, onInf]() { onInf(owner.FDeviceInf()); };

    auto onError = relay.onUiEvent<const QString&>([this](const QString& text) {
        FExceptionMsg_ = text;
        if (FReciveError)
            FReciveError(this);
    });
    owner.FReciveError = [&owner, onError]() { onError(owner.FExceptionMsg()); };

    owner.FonNewValues = relay.onUiEvent<const DeviceValues&>([this](const DeviceValues& v) { ReciveDeviceValues(v); });

    TSourceOwner::TransferListeners t;
    // Each transfer event carries the recorder it is of, taken on the source's thread.
    auto range = relay.onUiEvent<std::int16_t, const TTime_Interval&, int>(
        [this](std::int16_t device, const TTime_Interval& r, int type) {
            FTransferDevice_ = device;
            if (FUniRange)
                FUniRange(this, r, type);
        });
    t.FUniRange = [range](const TTime_Interval& r, int type) { range(TSourceOwner::transferEventDevice(), r, type); };
    auto ranges = relay.onUiEvent<std::int16_t, const TArch_time_ranges&>(
        [this](std::int16_t device, const TArch_time_ranges& list) {
            FTransferDevice_ = device;
            if (FUniRanges)
                FUniRanges(this, list);
        });
    t.FUniRanges = [ranges](const TArch_time_ranges& list) { ranges(TSourceOwner::transferEventDevice(), list); };
    auto file = relay.onUiEvent<std::int16_t>([this](std::int16_t device) {
        FTransferDevice_ = device;
        if (FonReciveFile)
            FonReciveFile(this);
    });
    t.FonReciveFile = [file]() { file(TSourceOwner::transferEventDevice()); };
    auto progress = relay.onUiEvent<std::int16_t, int>([this](std::int16_t device, int value) {
        FTransferDevice_ = device;
        if (FUniProgress)
            FUniProgress(this, value);
    });
    t.FUniProgress = [progress](int value) { progress(TSourceOwner::transferEventDevice(), value); };
    auto caption = relay.onUiEvent<std::int16_t, const QString&>([this](std::int16_t device, const QString& text) {
        FTransferDevice_ = device;
        if (FUniPrCaption)
            FUniPrCaption(this, text);
    });
    t.FUniPrCaption = [caption](const QString& text) { caption(TSourceOwner::transferEventDevice(), text); };
    auto error = relay.onUiEvent<std::int16_t, TReciveErrorCod>([this](std::int16_t device, TReciveErrorCod code) {
        FTransferDevice_ = device;
        if (FUniError)
            FUniError(this, code);
    });
    t.FUniError = [error](TReciveErrorCod code) { error(TSourceOwner::transferEventDevice(), code); };
    owner.exchangeTransferListeners(std::move(t));
}

void WindowRecorders::ReciveDeviceValues(const DeviceValues& values)
{
    if (FLiveArea)
        FLiveArea->ShowValues(values);
    if (FonNewValues)
        FonNewValues(this, values);
}

TChannelSettingsArray WindowRecorders::ChannelSettingsOf(std::int16_t deviceID) const
{
    for (const TDeviceID& d : FOwner->AllDevice()) {
        if (d.deviceID != deviceID)
            continue;
        // A recorder's own settings: its TCP source's, or its own slot's on whichever
        // serial line holds it. A Modbus source reports none, and another recorder's
        // names and scales would be wrong for it.
        if (d.conn_type == R_VELOWORKER_TCP || d.conn_type == R_VELOWORKER_485)
            return FOwner->channelSettings(deviceID);
        break;
    }
    return {};
}

} // namespace velomark
