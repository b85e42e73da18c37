// A recorder on an RS-485 line is tested on the line's test slot: its serial number,
// then the settings of its 48 channels. The connection dialog is answered once both have
// come, so a recorder added at once ("Тест", then "Подключить" straight away, as the
// command line and the saved screen add them) carries its channels' names and scales
// however slowly its settings block arrives.

#include "app/form1.h"
#include "app/main_window.h"
#include "app/startup/recorder_connector.h"
#include "live/base_panel.h"
#include "sim/service_sim.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;

bool processUntil(const std::function<bool()>& done, int ms = 30000)
{
    return velomark::test::processUntil(done, ms);
}

// Channel `k`'s name as the simulator's settings block holds it (25 bytes from its
// second byte, UTF-8 up to the first zero).
QString simulatedName(int k)
{
    const QByteArray raw = ServiceSim::settingsBlock().mid(k * 80 + 1, 25);
    return QString::fromUtf8(raw.left(raw.indexOf('\0')));
}

TEST(SerialTestSettings, ARecorderAddedAtOnceCarriesItsChannelSettings)
{
    const struct {
        const char* name;
        int pieceBytes; // replies written this many bytes at a time (0: whole)
    } cases[] = {
        { "replies whole", 0 },
        // the settings block (8 frames of 533 bytes) comes well over a second after the
        // serial number
        { "replies a byte at a time", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velomark::test::TempHome home;
        ServiceConfig cfg;
        cfg.serial = QStringLiteral("4837061");
        cfg.faults.pieceBytes = c.pieceBytes;
        ServiceSim line(cfg);
        QString error;
        ASSERT_TRUE(line.startSerial(&error)) << error.toStdString();
        TForm1 form;
        form.window()->show();
        velomark::ConnectRequest r;
        r.serial = true;
        r.serialPort = line.ptyPath();
        bool done = false;
        auto* connector = new velomark::RecorderConnector(form, { r }, [&done] { done = true; });
        connector->start();
        ASSERT_TRUE(processUntil([&] { return done; }));
        ASSERT_EQ(connector->added(), 1) << connector->failures().join(u'\n').toStdString();
        ASSERT_EQ(form.recorders()->owner().FcountOfAllDevice(), 1);
        EXPECT_EQ(form.recorders()->owner().AllDevice()[0].Serial.text(), cfg.serial);
        const TChannelSettingsArray settings = form.liveArea()->ChannelSettingsOf(1);
        for (int k : { 0, 1, 47 }) {
            SCOPED_TRACE(k);
            EXPECT_EQ(settings[std::size_t(k)].name_of_channel.text(), simulatedName(k));
        }
    }
}

} // namespace
