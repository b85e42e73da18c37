// The reasons for a failed opening that no command meets through a file: the codes
// past the opening ones, and a wrong kind in the view's wording, each in the words the
// commands have always used for them.
#include "datafile/data_file_info.h"

#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using velomark::db::OpenFailureWording;

TEST(OpenFailureReason, OtherCodesInEachWording)
{
    velomark::test::TempHome home;
    const QString path = home.file(QStringLiteral("a.rad"));
    velomark::sim::ArchiveContent content;
    content.revisions = { {} };
    velomark::sim::Segment s;
    s.samples.assign(10, 1);
    content.segments = { s };
    ASSERT_TRUE(velomark::sim::writeArchive(path, content, {}));
    velomark::DataFileEnvelope held;
    ASSERT_TRUE(held.decrypt(path));

    const struct {
        std::int32_t code;
        OpenFailureWording wording;
        const char* reason;
    } cases[] = {
        { DB_ERR_NONE, OpenFailureWording::Info, "not a recorder archive or journal" },
        { DB_ERR_NONE, OpenFailureWording::Export, "it cannot be opened (error 0)" },
        { DB_ERR_NONE, OpenFailureWording::View, "the file could not be opened or its channels read" },
        { DB_ERR_JOURNAL_EXPORT, OpenFailureWording::Info, "not a recorder archive or journal" },
        { DB_ERR_JOURNAL_EXPORT, OpenFailureWording::Export, "it cannot be opened (error 5)" },
        { DB_ERR_JOURNAL_EXPORT, OpenFailureWording::View, "the file could not be used" },
        { DB_ERR_WRONG_KIND, OpenFailureWording::View, "the file could not be used" },
        { 17, OpenFailureWording::Export, "it cannot be opened (error 17)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " wording " << static_cast<int>(c.wording));
        EXPECT_EQ(velomark::db::openFailureReason(c.code, held, T_ARCHIVE_DB, T_JOURNAL_DB, c.wording).toStdString(),
            c.reason);
    }
}

} // namespace
