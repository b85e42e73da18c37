#include "foundation/home.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // Nothing lands beside the test program: each test gets a home of its own, and what
    // runs outside a test keeps its files in this one.
    QTemporaryDir home;
    velomark::setHomeDir(home.path());
    velomark::test::giveEachTestItsOwnHome();
    return RUN_ALL_TESTS();
}
