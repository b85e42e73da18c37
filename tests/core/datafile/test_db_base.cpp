// The data-file base object: opening and closing the connection, flags.
#include "datafile/db_base.h"

#include "support/test_support.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

// Stubs the two encryption hooks as no-ops so the base object can be built directly, and exposes
// the protected handle so the tests can see it set by opening and cleared by closing.
class PlainDb : public TDB_base {
public:
    using TDB_base::TDB_base;
    void DB_Decrypt() override { }
    void DB_Encrypt() override { }
    sqlite3* handle() const { return db; }
};

// Creates a real SQLite file holding one table, so the object has an existing database to open.
// Return codes are ignored, and the path is returned so it can go straight into a constructor.
QString makeDatabase(const QString& path)
{
    sqlite3* h = nullptr;
    sqlite3_open(path.toUtf8().constData(), &h);
    sqlite3_exec(h, "CREATE TABLE t(x INTEGER);", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    return path;
}

} // namespace

TEST(ExportDbBase, OpensAndClosesAnExistingDatabase)
{
    velomark::test::TempHome home;
    PlainDb obj(makeDatabase(home.file("a.rad")));
    EXPECT_FALSE(obj.isDB_open());
    EXPECT_EQ(obj.errCode(), 0);
    EXPECT_TRUE(obj.GetEncrypted() == false);
    ASSERT_TRUE(obj.Open_db());
    EXPECT_TRUE(obj.isDB_open());
    EXPECT_NE(obj.handle(), nullptr);
    EXPECT_FALSE(obj.Open_db()) << "a second open on a set handle is refused";
    EXPECT_TRUE(obj.Close_db());
    EXPECT_FALSE(obj.isDB_open());
    EXPECT_EQ(obj.handle(), nullptr);
    EXPECT_TRUE(obj.Close_db()) << "closing a closed object is harmless";
}

TEST(ExportDbBase, MissingFileIsNotCreatedByOpening)
{
    velomark::test::TempHome home;
    const QString path = home.file("missing.rad");
    // Opening a path with no file must fail and must not leave a new file behind.
    PlainDb obj(path);
    EXPECT_FALSE(obj.Open_db());
    EXPECT_FALSE(obj.isDB_open());
    EXPECT_EQ(obj.handle(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ExportDbBase, EmptyPathAndFlags)
{
    // An empty path is refused, while the error code and the encrypted flag still read back
    // whatever was last set.
    PlainDb obj(QString {});
    EXPECT_FALSE(obj.Open_db());
    obj.SetErrCode(4);
    EXPECT_EQ(obj.errCode(), 4);
    obj.SetEncrypted(true);
    EXPECT_TRUE(obj.GetEncrypted());
    obj.SetEncrypted(false);
    EXPECT_FALSE(obj.GetEncrypted());
}
