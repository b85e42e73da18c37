#pragma once
// The recorders of the main window: the source owner of the core (the four kinds of
// recorder sources, the registered devices and their numbers, connection tests, polling,
// remote exports), kept for the whole run.
//
// The owner raises its events on the sources' threads; they are handed over to the UI
// thread through one relay, in the order they arrived, and raised here as this object's
// own events with itself as the sender. A new set of values reaches the live area fed by
// these recorders first (the widgets of its child panels), then FonNewValues. The window
// and its dialogs work the recorders through owner() itself, on the UI thread.

#include "device/source_owner.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velomark::device {
class ProgramSourceFactory;
}
namespace velomark::ui {
class SourceEventRelay;
}

class TBasePanel;

namespace velomark {

class WindowRecorders : public QObject {
public:
    // With the program's own sources (TCP connections and serial ports).
    WindowRecorders();
    // With sources made by `factory` (tests give stand-ins).
    explicit WindowRecorders(std::shared_ptr<device::SourceFactory> factory);
    // Destroys every source, which stops every communication thread and timer; events
    // still on their way are dropped.
    ~WindowRecorders() override;
    WindowRecorders(const WindowRecorders&) = delete;
    WindowRecorders& operator=(const WindowRecorders&) = delete;

    device::TSourceOwner& owner() { return *FOwner; }
    const device::TSourceOwner& owner() const { return *FOwner; }
    // The program's source factory (to reach a serial port by a path of its own); null
    // when another kind of factory was given.
    device::ProgramSourceFactory* programFactory() const { return FProgramFactory; }

    // The live area these recorders feed (null: none): each new set of values goes to its
    // widgets, its design mode stops the values before the relay, and its child panels'
    // channels show the settings ChannelSettingsOf gives.
    void feedLiveArea(TBasePanel* area);

    // The channel settings a live channel of device `deviceID` shows: those of its TCP
    // source or of its own slot on its serial line; none for a Modbus device.
    TChannelSettingsArray ChannelSettingsOf(std::int16_t deviceID) const;

    // The device information of the last successful test and the text of the last
    // failure, as they were when their event was raised.
    const TDeviceInf& FDeviceInf() const { return FDeviceInf_; }
    const QString& FExceptionMsg() const { return FExceptionMsg_; }
    // While a transfer event below is handled: the number of the recorder it is of.
    std::int16_t transferEventDevice() const { return FTransferDevice_; }

    // ---- events, raised on the UI thread with this object as sender ----
    std::function<void(QObject* Sender)> FReciveDeviceInf; // a test succeeded: FDeviceInf()
    std::function<void(QObject* Sender)> FReciveError; // a test failed: FExceptionMsg()
    std::function<void(QObject* Sender, const TTime_Interval& range, int exp_data_type)> FUniRange;
    std::function<void(QObject* Sender, const TArch_time_ranges& ranges)> FUniRanges;
    std::function<void(QObject* Sender)> FonReciveFile;
    std::function<void(QObject* Sender, int value)> FUniProgress;
    std::function<void(QObject* Sender, const QString& text)> FUniPrCaption;
    // A preparation or transfer the recorder refused, or a received file that could not
    // be inflated (the export dialogs otherwise learn of it only by silence).
    std::function<void(QObject* Sender, TReciveErrorCod code)> FUniError;
    // A device delivered a new set of values (after the live area took them).
    std::function<void(QObject* Sender, const device::DeviceValues& values)> FonNewValues;

private:
    void BindOwnerEvents();
    // The owner's values on the UI thread: the live area first, then FonNewValues.
    void ReciveDeviceValues(const device::DeviceValues& values);

    std::shared_ptr<device::SourceFactory> FFactory;
    device::ProgramSourceFactory* FProgramFactory = nullptr;
    // Declared in this order so that the owner (and its sources) go before the relay
    // whose queue they post into.
    std::unique_ptr<ui::SourceEventRelay> FRelay;
    std::unique_ptr<device::TSourceOwner> FOwner;
    QPointer<TBasePanel> FLiveArea;
    TDeviceInf FDeviceInf_ {};
    std::int16_t FTransferDevice_ = 0;
    QString FExceptionMsg_;
};

} // namespace velomark
