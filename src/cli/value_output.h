#pragma once
// How probe and poll print a recorder's channel settings and values: as text, with
// each channel's decimals as the live window shows them (or in full with --raw), and
// as JSON objects (--json).

#include "device/device_model.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace velomark::cli {

// One value as the window's digits view shows it: `decimals` decimals, digit groups of
// three once the text is longer than 6 characters, "----" for NaN.
QString shownValue(double v, int decimals);

// "values: v1;…;v48 relays: 0101… inputs: 0101…", each value with its channel's decimals.
QString shownValuesLine(const device::TServiceValues& v, const TChannelSettingsArray& settings);

// One reply as JSON: "values" (48 numbers in full, null for NaN), "relays" (32) and
// "inputs" (12) as 0/1; "device" and "serial" when given (device > 0).
QJsonObject valuesJson(const device::TServiceValues& v, std::int16_t device, const QString& serial);

// The probe as JSON: "serial" and "channels", one object per channel ("channel",
// "name", "unit", "scale_min", "scale_max", "bits", "decimals", "on").
QJsonObject settingsJson(const QString& serial, const TChannelSettingsArray& settings);

} // namespace velomark::cli
