#include "foundation/home.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // Nothing a test writes lands beside the test program unless it asks to.
    QTemporaryDir home;
    velomark::setHomeDir(home.path());
    return RUN_ALL_TESTS();
}
