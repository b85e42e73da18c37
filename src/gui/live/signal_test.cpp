/*
 * Generates a test signal on a QTimer: each timeout runs Step, which advances a degree counter,
 * recomputes sine and cosine scaled by 100, then raises FAfterNewValue.
 */
#include "live/signal_test.h"

#include <cmath>
#include <numbers>

TSignalTest::TSignalTest(QObject* parent)
    : QObject(parent)
{
    myT.setInterval(FInterval);
    QObject::connect(&myT, &QTimer::timeout, this, [this] { Step(); });
}

void TSignalTest::Start()
{
    myT.start(FInterval);
}

void TSignalTest::Stop()
{
    myT.stop();
}

void TSignalTest::setgInterval(int ms)
{
    FInterval = ms > 0 ? ms : 1;
    myT.setInterval(FInterval);
}

void TSignalTest::Step()
{
    // After 360 comes 0, so both 0 and 360 are emitted and one cycle takes 361 steps.
    FGeneralCount = FGeneralCount >= 360 ? 0 : FGeneralCount + 1;
    const double rad = FGeneralCount * std::numbers::pi / 180.0;
    FBuffOut.counter = FGeneralCount;
    FBuffOut.sin = std::sin(rad) * 100.0;
    FBuffOut.cos = std::cos(rad) * 100.0;
    if (FAfterNewValue)
        FAfterNewValue(this);
}
