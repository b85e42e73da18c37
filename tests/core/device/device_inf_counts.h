#pragma once
// Both Modbus peers of these tests (the Python server and the RTU responder on a
// pseudo-terminal) fill the information block's nine counts with 1, 2, … 9 in register
// order, so a source that puts a count into the wrong field fails here.

#include "device/device_model.h"

#include <gtest/gtest.h>

namespace velomark::test {

inline void expectCountsOneToNine(const TDeviceInf& inf)
{
    EXPECT_EQ(inf.VersionOfStruct, 1);
    EXPECT_EQ(inf.CountUserChannels, 2);
    EXPECT_EQ(inf.CountAnalogIn, 3);
    EXPECT_EQ(inf.CountTemperatures, 4);
    EXPECT_EQ(inf.CountDiscreteIn, 5);
    EXPECT_EQ(inf.CountAnalogOut, 6);
    EXPECT_EQ(inf.CountDiscreteOut, 7);
    EXPECT_EQ(inf.CountEvent, 8);
    EXPECT_EQ(inf.CountMathChannel, 9);
}

} // namespace velomark::test
