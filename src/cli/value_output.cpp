/*
 * Renders a recorder's service values and channel settings as one text line or as JSON objects. In
 * the text line each channel value is rounded with the decimal count of its own channel settings.
 * JSON numbers go through json::number, and relay and input states become 0 or 1.
 */
#include "cli/value_output.h"

#include "cli/json_out.h"
#include "foundation/helpers.h"

#include <QJsonArray>

namespace velomark::cli {

QString shownValue(double v, int decimals)
{
    // The value is narrowed to float before rounding, so precision beyond a float's is lost.
    TFunctionClass f; // the separator of the locale in force
    return f.RoundFloat(static_cast<float>(v), decimals);
}

QString shownValuesLine(const device::TServiceValues& v, const TChannelSettingsArray& settings)
{
    TFunctionClass f;
    QString line = QStringLiteral("values: ");
    // Settings are indexed with the same k as the values, so `settings` must have at least as many
    // entries as gChanValue.
    for (std::size_t k = 0; k < v.gChanValue.size(); ++k)
        line += (k ? QStringLiteral(";") : QString())
            + f.RoundFloat(static_cast<float>(v.gChanValue[k]), settings[k].point_pos);
    line += QStringLiteral(" relays: ");
    // Any nonzero byte counts as on and prints '1'.
    for (std::uint8_t r : v.gRelay)
        line += QLatin1Char(r ? '1' : '0');
    line += QStringLiteral(" inputs: ");
    for (std::uint8_t d : v.gDigitalIn)
        line += QLatin1Char(d ? '1' : '0');
    return line;
}

QJsonObject valuesJson(const device::TServiceValues& v, std::int16_t device, const QString& serial)
{
    QJsonObject o;
    // A device number of zero or below leaves out both "device" and "serial", so the object then
    // holds only the three arrays.
    if (device > 0) {
        o.insert(QStringLiteral("device"), device);
        o.insert(QStringLiteral("serial"), serial);
    }
    QJsonArray values, relays, inputs;
    for (double x : v.gChanValue)
        values.append(json::number(x));
    for (std::uint8_t r : v.gRelay)
        relays.append(r ? 1 : 0);
    for (std::uint8_t d : v.gDigitalIn)
        inputs.append(d ? 1 : 0);
    o.insert(QStringLiteral("values"), values);
    o.insert(QStringLiteral("relays"), relays);
    o.insert(QStringLiteral("inputs"), inputs);
    return o;
}

QJsonObject settingsJson(const QString& serial, const TChannelSettingsArray& settings)
{
    QJsonArray channels;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        const TChannel_settings& s = settings[k];
        QJsonObject c;
        // Channels are numbered from 1 in the output, while `settings` is indexed from 0.
        c.insert(QStringLiteral("channel"), int(k + 1));
        c.insert(QStringLiteral("name"), s.name_of_channel.text());
        c.insert(QStringLiteral("unit"), s.unit_of_measure.text());
        c.insert(QStringLiteral("scale_min"), json::number(s.scale_min));
        c.insert(QStringLiteral("scale_max"), json::number(s.scale_max));
        c.insert(QStringLiteral("bits"), int(s.count_of_bits));
        c.insert(QStringLiteral("decimals"), int(s.point_pos));
        // Any nonzero switch_on is written as true.
        c.insert(QStringLiteral("on"), s.switch_on != 0);
        channels.append(c);
    }
    QJsonObject o;
    o.insert(QStringLiteral("serial"), serial);
    o.insert(QStringLiteral("channels"), channels);
    return o;
}

} // namespace velomark::cli
