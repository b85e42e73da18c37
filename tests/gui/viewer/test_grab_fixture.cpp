// Writes the viewer's picture fixture (a gap, a revision change and a failed
// measurement) for a look at `velomark --grab`: run with
// --gtest_also_run_disabled_tests --gtest_filter='*WriteGrabFixture' and
// VELOMARK_GRAB_FIXTURE=FILE.rad.
#include "viewer_fixture.h"

TEST(ViewerGrabFixture, DISABLED_WriteGrabFixture)
{
    const QString out = qEnvironmentVariable("VELOMARK_GRAB_FIXTURE");
    ASSERT_FALSE(out.isEmpty()) << "set VELOMARK_GRAB_FIXTURE";
    velomark::test::viewer::writeDemoArchive(out, 4);
}
