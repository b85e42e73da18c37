#pragma once
// The serial ports of the workstation for the connection dialog's COM choice, in the
// program's numbering: the ports named in VELOMARK_SERIAL_PORTS first, then the serial
// devices present, numbered 1, 2, 3 … and named "COM1", "COM2" … (device/serial_ports.h).

#include <QString>
#include <QStringList>

class TComPortInf {
public:
    // Reads the ports present now into ListOfComPort (names) and ListOfPortPath (the
    // device path of each name, same order); returns how many were found.
    int GetComPortInf();

    QStringList ListOfComPort; // "COM1", "COM2" …
    QStringList ListOfPortPath; // "/dev/ttyUSB0" …
};

namespace velomark::dialogs {

// What the port list shows for a port: its name, and its path beside it when known
// ("COM3   /dev/ttyUSB0").
QString portListCaption(const QString& name, const QString& path);

} // namespace velomark::dialogs
