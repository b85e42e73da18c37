/*
 * Gives the live panel its sources by owning a TSourceOwner built on a source factory and passing
 * each source, polling and remote-export call straight through to it. Events the owner raises on a
 * source's thread go through a SourceEventRelay that copies their data and replays them on the UI
 * thread. The panel first stores what each event reports in its own fields (device information,
 * error text, the recorder a transfer event is of), then calls the matching callback if one is
 * set.
 */
#include "live/base_panel.h"

#include "device/program_sources.h"

using velomark::device::DeviceValues;
using velomark::device::SourceFactory;
using velomark::device::TSourceOwner;

// With no factory given, sources are made by a ProgramSourceFactory.
TBasePanel::TBasePanel(QWidget* AOwner)
    : TBasePanel(AOwner, std::make_shared<velomark::device::ProgramSourceFactory>())
{ }

// FProgramFactory is the same factory seen as a ProgramSourceFactory; the dynamic_cast leaves it
// null for any other factory, while FFactory and the owner still share it.
TBasePanel::TBasePanel(QWidget* AOwner, std::shared_ptr<SourceFactory> factory)
    : QWidget(AOwner)
    , FFactory(std::move(factory))
    , FProgramFactory(dynamic_cast<velomark::device::ProgramSourceFactory*>(FFactory.get()))
    , FRelay(std::make_unique<velomark::live::SourceEventRelay>())
    , FOwner(std::make_unique<TSourceOwner>(FFactory))
{
    setObjectName(QStringLiteral("BasePanel"));
    setAutoFillBackground(true); // a plain panel without a caption
    // Binding needs FRelay and FOwner, both made in the initializer list, and happens before the
    // live area exists.
    BindOwnerEvents();
    CreateLiveArea();
}

TBasePanel::~TBasePanel()
{
    DestroyLiveArea();
    // Destroying the owner stops every source; what they raise while they stop is
    // posted to the relay and dropped with it.
    FOwner.reset();
    FRelay.reset();
}

// Each owner event is copied on the source's thread, with what it reports (the test's
// device information or error text is taken at that moment, not when the UI thread
// gets round to it), and handled on the UI thread in arrival order.
void TBasePanel::BindOwnerEvents()
{
    velomark::live::SourceEventRelay& relay = *FRelay;
    TSourceOwner& owner = *FOwner;

    auto onInf = relay.onUiEvent<const TDeviceInf&>([this](const TDeviceInf& inf) {
        FDeviceInf_ = inf;
        if (FReciveDeviceInf)
            FReciveDeviceInf(this);
    });
    // Capturing the owner by reference holds because the owner keeps this listener, so the
    // listener cannot outlive it.
    owner.FReciveDeviceInf = [&owner, onInf]() { onInf(owner.FDeviceInf()); };

    auto onError = relay.onUiEvent<const QString&>([this](const QString& text) {
        FExceptionMsg_ = text;
        if (FReciveError)
            FReciveError(this);
    });
    owner.FReciveError = [&owner, onError]() { onError(owner.FExceptionMsg()); };

    // Values go to the relay directly, since the DeviceValues are already an argument and there is
    // nothing to fetch from the owner.
    owner.FonNewValues = relay.onUiEvent<const DeviceValues&>([this](const DeviceValues& v) { ReciveDeviceValues(v); });

    // Each transfer event carries the recorder it is of, taken on the source's thread.
    TSourceOwner::TransferListeners t;
    auto range = relay.onUiEvent<std::int16_t, const TTime_Interval&, int>(
        [this](std::int16_t device, const TTime_Interval& r, int type) {
            // The recorder is stored before the callback runs, so a handler can read
            // FTransferDevice_ for the event in hand. Each transfer handler below does the same.
            FTransferDevice_ = device;
            if (FUniRange)
                FUniRange(this, r, type);
        });
    // transferEventDevice() is called inside the listener, while the source raises the event on
    // its own thread, so the relay carries the recorder of that moment.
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
    // All six transfer listeners are handed to the owner in one exchange.
    owner.exchangeTransferListeners(std::move(t));
}

void TBasePanel::ReciveDeviceValues(const DeviceValues& values)
{
    // The panel's own displays get the values before FonNewValues is raised.
    DistributeValues(values);
    if (FonNewValues)
        FonNewValues(this, values);
}

// ---- sources ----

std::int16_t TBasePanel::AddmbSource(
    const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial)
{
    return FOwner->AddmbSource(Host, Port, Period, fuSerial);
}

std::int16_t TBasePanel::AddtcpSource(
    const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial)
{
    return FOwner->AddtcpSource(Host, Port, Period, fuSerial);
}

int TBasePanel::AddmbSourceRTU(std::uint8_t PortNum, std::uint8_t BaundRate)
{
    const int line = FOwner->AddmbSourceRTU(PortNum, BaundRate);
    // A negative line means the owner refused the source. Its error text is copied so the caller
    // can read the reason from this panel.
    if (line < 0)
        FExceptionMsg_ = FOwner->FExceptionMsg();
    return line;
}

int TBasePanel::Add_rsSource(std::uint8_t PortNum, std::uint8_t BaundRate)
{
    const int line = FOwner->Add_rsSource(PortNum, BaundRate);
    if (line < 0)
        FExceptionMsg_ = FOwner->FExceptionMsg();
    return line;
}

void TBasePanel::AskDeviceInf(int mbSource, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType)
{
    FOwner->AskDeviceInf(mbSource, fuAddress, fuBaundRate, fuDevType);
}

void TBasePanel::requestRSDeviceInf(
    int SourceId, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType)
{
    FOwner->requestRSDeviceInf(SourceId, fuAddress, fuBaundRate, fuDevType);
}

std::int16_t TBasePanel::SavembSourceRTU(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial)
{
    const std::int16_t id = FOwner->SavembSourceRTU(PortNum, fuPeriod, fuSerial);
    // For the Save calls an id of 0 means failure, and the owner's error text is kept just as for
    // the Add calls.
    if (id == 0)
        FExceptionMsg_ = FOwner->FExceptionMsg();
    return id;
}

std::int16_t TBasePanel::SaversSource(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial)
{
    const std::int16_t id = FOwner->SaversSource(PortNum, fuPeriod, fuSerial);
    if (id == 0)
        FExceptionMsg_ = FOwner->FExceptionMsg();
    return id;
}

void TBasePanel::CloseTestDevice(std::uint8_t PortNum)
{
    FOwner->CloseTestDevice(PortNum);
}

void TBasePanel::ClearTestmbRTU()
{
    FOwner->ClearTestmbRTU();
}

void TBasePanel::ClearTestRSsource()
{
    FOwner->ClearTestRSsource();
}

// ---- polling ----

bool TBasePanel::gReadingState() const
{
    return FOwner->gReadingState();
}

void TBasePanel::set_gReadingState(bool on)
{
    FOwner->setReadingState(on);
}

void TBasePanel::StartReadingData()
{
    FOwner->StartReadingData();
}

void TBasePanel::StopReadingData()
{
    FOwner->StopReadingData();
}

// ---- remote export ----

void TBasePanel::TimeRange_Remote_Export(std::int16_t device_id, int req_type)
{
    FOwner->TimeRange_Remote_Export(device_id, req_type);
}

void TBasePanel::SetExportParams(const Tparams_for_arch_data_export& pExParams)
{
    FOwner->SetExportParams(pExParams);
}

void TBasePanel::CloseRemoteExport()
{
    FOwner->CloseRemoteExport();
}

void TBasePanel::Close_recive_data()
{
    FOwner->Close_recive_data();
}

void TBasePanel::Send_test_pkg_num(std::int32_t pkg_num)
{
    FOwner->Send_test_pkg_num(pkg_num);
}

const velomark::device::TCurExportDlgT& TBasePanel::FExpDlg() const
{
    // Returns a reference into the owner's state, valid only while FOwner lives; the destructor
    // resets the owner.
    return FOwner->exportState();
}

// ---- state ----

std::int16_t TBasePanel::FcountOfAllDevice() const
{
    return FOwner->FcountOfAllDevice();
}

const std::vector<TDeviceID>& TBasePanel::AllDevice() const
{
    return FOwner->AllDevice();
}
