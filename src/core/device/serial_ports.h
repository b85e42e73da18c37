#pragma once
// Serial ports by number. The program speaks of ports by number (3 is "COM3"); on
// Linux a number maps to a device path. The paths listed in VELOMARK_SERIAL_PORTS
// (colon-separated) come first, then the serial devices present (/dev/ttyUSB*,
// /dev/ttyACM*, /dev/ttyS* that answer a port query), numbered 1, 2, 3 … in that order.

#include <QList>
#include <QString>

namespace velomark::device {

struct SerialPortEntry {
    int number = 0; // 1, 2, 3 …
    QString path;
    QString name() const { return QStringLiteral("COM%1").arg(number); }
    friend bool operator==(const SerialPortEntry&, const SerialPortEntry&) = default;
};

// The numbered list as it stands now (the environment and /dev are read on every call).
QList<SerialPortEntry> serial_ports();

// The path of port `number`; empty when there is no such port.
QString serial_port_path(int number);

// A port given as "COM<n>" (any case) or as a path. A path that is not in the list
// still opens: it gets the number after the last listed port. Returns false with a
// reason in `error` when "COM<n>" names no port or the text is neither form.
bool resolve_serial_port(const QString& text, int& number, QString& path, QString& error);

// "COM3 (/dev/ttyUSB0)": how a person sees a port.
QString serial_port_caption(int number, const QString& path);

} // namespace velomark::device
