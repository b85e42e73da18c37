// The trend chart fed by a recorder on loopback: channel 2 of the simulated recorder
// serves the test sequence 0, 0.1, 0.2 ..., channel 47 the failed-measurement marker
// and channel 48 values that are not numbers.

#include "device/program_sources.h"
#include "device/source_owner.h"
#include "live/scale_panel.h"
#include "live/trend_chart.h"
#include "sim/service_sim.h"
#include "support/test_support.h"
#include "toolkit/source_events.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using velomark::test::processUntil;

} // namespace

TEST(TrendRecorder, AChartFedByARecorderShowsTheServedSequence)
{
    velomark::test::TempHome home;
    velomark::sim::ServiceConfig cfg;
    cfg.port = 0;
    velomark::sim::ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());

    velomark::live::TChartPanel chart;
    chart.resize(600, 400);
    chart.setgCountOfTrends(3);
    chart.SetScale(0, 400, 1);
    chart.ShowChart();
    chart.CreateTrends();
    chart.StartTimer(20);
    // Trend k shows channel index channels[k] of device 1.
    const int channels[] = { 1, 46, 47 };
    // The relay and what its handlers touch outlive the owner.
    velomark::ui::SourceEventRelay relay;
    auto onValues
        = relay.onUiEvent<const velomark::device::DeviceValues&>([&](const velomark::device::DeviceValues& v) {
              if (v.deviceID != 1)
                  return;
              for (int k = 0; k < 3; ++k)
                  chart.NewValue(k, float(v.values.gChanValue[std::size_t(channels[k])]));
          });
    velomark::device::TSourceOwner owner(std::make_shared<velomark::device::ProgramSourceFactory>());
    owner.FonNewValues = [&](const velomark::device::DeviceValues& v) { onValues(v); };
    ASSERT_EQ(owner.AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, cfg.serial), 1);
    owner.StartReadingData();
    ASSERT_TRUE(processUntil([&] { return chart.buffT->gCount(0) >= 12; }));
    owner.StopReadingData();

    // Newest first, each value 0.1 above the one before it (the sequence wraps to 0 after 360).
    const int n = chart.buffT->gCount(0);
    for (int i = 0; i + 1 < n; ++i) {
        SCOPED_TRACE(::testing::Message() << "value " << i);
        const float newer = chart.buffT->GetValueByIndex(0, i).Value;
        const float older = chart.buffT->GetValueByIndex(0, i + 1).Value;
        if (newer != 0.0f) {
            EXPECT_NEAR(newer - older, 0.1f, 1e-4f);
        }
    }
    for (int k : { 1, 2 }) {
        SCOPED_TRACE(::testing::Message() << "trend " << k);
        EXPECT_EQ(chart.buffT->GetValueByIndex(k, 0).ErrorMark, 1);
        EXPECT_TRUE(chart.ScalePanel->Trend(k)->gErrMode()) << "its pointer went to the far edge";
    }
    EXPECT_FALSE(chart.ScalePanel->Trend(0)->gErrMode());

    // The ticks drew the sequence and nothing of the two erroneous channels.
    ASSERT_TRUE(processUntil([&] {
        const QImage img = chart.FieldPanel->FieldImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == chart.ScalePanel->Trend(0)->gColor())
                    return true;
        return false;
    }));
    chart.StopTimer();
    const QImage img = chart.FieldPanel->FieldImage();
    for (int k : { 1, 2 }) {
        const QColor c = chart.ScalePanel->Trend(k)->gColor();
        int found = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                found += img.pixelColor(x, y) == c ? 1 : 0;
        EXPECT_EQ(found, 0) << "trend " << k;
    }
}
