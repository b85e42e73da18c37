/*
 * Runs the GUI tests offscreen, with the platform chosen before QApplication starts, and gives
 * each test its own temporary home.
 */
#include "foundation/home.h"
#include "support/test_support.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir home;
    velomark::setHomeDir(home.path());
    velomark::test::giveEachTestItsOwnHome();
    return RUN_ALL_TESTS();
}
