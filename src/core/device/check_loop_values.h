#pragma once
// The value-sequence tester: a recorder running its test signal sends a channel
// value that grows by a fixed step and wraps to a minimum. The tester counts the
// repeats and jumps of that sequence and writes a short report when it is destroyed.

#include <QString>

#include <array>
#include <cstdint>

struct err_type {
    std::int32_t num_count = 0; // values checked
    std::int32_t double_value = 0; // repeats
    std::array<std::int32_t, 10> delay_arr {}; // jumps of 2 .. 11 steps
    std::int32_t max_delay = 0; // any other jump
    static constexpr int kBytes = 52;
};
static_assert(err_type::kBytes == 4 + 4 + 10 * 4 + 4);

class TCheck_loop_values {
public:
    // `log_name` is relative to the home folder unless it is absolute.
    TCheck_loop_values(std::int32_t min, std::int32_t max, std::int32_t step, const QString& log_name);
    // Writes the report.
    ~TCheck_loop_values();
    TCheck_loop_values(const TCheck_loop_values&) = delete;
    TCheck_loop_values& operator=(const TCheck_loop_values&) = delete;

    void Check_step(std::int32_t cur_value);

    const err_type& counters() const { return FErr_count; }
    std::int32_t errorCount() const;
    // The report lines (CR LF ends) as they go into the file; `clock` is "hh:mm:ss.zzz".
    QByteArray reportText(const QString& clock) const;
    // Writes the report now (also done by the destructor); false when the file can't be written.
    bool writeReport() const;
    QString reportPath() const;

private:
    std::int32_t FMin_loop;
    std::int32_t FMax_loop;
    std::int32_t FStep_loop;
    std::int32_t FPrev_value = -1;
    std::int32_t FCur_value = -1;
    QString FLog_name;
    err_type FErr_count;
};

// The tester's input from one channel value: value × 10 rounded to the nearest
// integer, ties to even. Values outside the 32-bit range (the failed-measurement
// marker, NaN) give no number.
bool loopValueFromChannel(double value, std::int32_t* out);
