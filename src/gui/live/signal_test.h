#pragma once
// A test aid of the trend chart: a sine, a cosine and a counter that step by one
// degree on every tick of a timer.

#include <QObject>
#include <QTimer>

#include <functional>

struct TSignalOut {
    double sin = 0; // sine of `counter` degrees x 100
    double cos = 100; // cosine of `counter` degrees x 100
    int counter = 0; // 0..360
};

class TSignalTest : public QObject {
public:
    explicit TSignalTest(QObject* parent = nullptr);

    void Start();
    void Stop();
    bool Running() const { return myT.isActive(); }
    int gInterval() const { return FInterval; }
    // Milliseconds between steps; applies from the next start when running.
    void setgInterval(int ms);

    double GetSin() const { return FBuffOut.sin; }
    double GetCos() const { return FBuffOut.cos; }
    int GetCount() const { return FBuffOut.counter; }

    // One step: the counter goes up by one degree (360 is followed by 0), the outputs
    // follow and FAfterNewValue is raised. The timer calls it.
    void Step();

    std::function<void(TSignalTest* sender)> FAfterNewValue;

private:
    QTimer myT;
    int FInterval = 100;
    int FGeneralCount = 0;
    TSignalOut FBuffOut;
};
