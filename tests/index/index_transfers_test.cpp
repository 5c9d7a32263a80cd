// The download queue's table: rows kept, changed and removed, no password
// kept, and an index of the third version gaining the table with its sites intact.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "index/index_db.h"
#include "tests/index/temp_folder.h"

using namespace qb;

namespace {

KeptTransfer Row(const std::string& url, int32_t state) {
  KeptTransfer t;
  t.url = url;
  t.folder = "/home/me/Downloads";
  t.size = 1000;
  t.bytes = 10;
  t.state = state;
  t.path = "/home/me/Downloads/a.iso.part";
  t.addedAt = 1700000000;
  return t;
}

TEST(IndexTransfers, RowsAreKeptChangedAndRemovedWithoutPasswords) {
  qbtest::TempFolder folder;
  std::string error;
  auto db = IndexDb::Open(folder.path() + "index.db", error);
  ASSERT_TRUE(db) << error;
  const std::vector<int64_t> ids = db->AddTransfers(
      {Row("ftp://joe:secret@h.example/a.iso", 1), Row("ftp://h.example/b c.iso", 0)}, error);
  ASSERT_EQ(ids.size(), 2u) << error;
  EXPECT_LT(ids[0], ids[1]);

  KeptTransfer done = Row("ftp://h.example/b c.iso", 3);
  done.id = ids[1];
  done.bytes = 1000;
  done.path = "/home/me/Downloads/b c.iso";
  EXPECT_TRUE(db->UpdateTransfer(done, error)) << error;
  // A row removed meanwhile stays removed.
  KeptTransfer gone = done;
  gone.id = ids[1] + 100;
  EXPECT_TRUE(db->UpdateTransfer(gone, error)) << error;

  std::vector<KeptTransfer> rows = db->Transfers(error);
  ASSERT_EQ(rows.size(), 2u) << error;
  EXPECT_EQ(rows[0].id, ids[0]);
  EXPECT_EQ(rows[0].url, "ftp://joe@h.example/a.iso");
  EXPECT_EQ(rows[0].state, 1);
  EXPECT_EQ(rows[0].size, 1000);
  EXPECT_EQ(rows[0].bytes, 10);
  EXPECT_EQ(rows[0].path, "/home/me/Downloads/a.iso.part");
  EXPECT_EQ(rows[0].addedAt, 1700000000);
  EXPECT_EQ(rows[1].state, 3);
  EXPECT_EQ(rows[1].bytes, 1000);
  EXPECT_EQ(rows[1].path, "/home/me/Downloads/b c.iso");
  EXPECT_EQ(rows[1].text, "");

  EXPECT_TRUE(db->RemoveTransfers({ids[0]}, error)) << error;
  rows = db->Transfers(error);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, ids[1]);
  db.reset();
  // Opened again, the row is there.
  db = IndexDb::Open(folder.path() + "index.db", error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db->Transfers(error).size(), 1u);
}

TEST(IndexTransfers, AFileOfTheThirdVersionGainsTheTable) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  std::string error;
  {
    auto db = IndexDb::Open(path, error);
    ASSERT_TRUE(db) << error;
    SiteOutcome site;
    site.url = "ftp://kept.example/";
    site.status = 1;
    ASSERT_TRUE(db->Store(site, error)) << error;
  }
  {
    // Back to the third version's tables, as such a file holds them.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw, "DROP TABLE transfers; PRAGMA user_version=3", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
  }
  auto db = IndexDb::Open(path, error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db->SchemaVersion(), IndexSchemaVersion);
  EXPECT_TRUE(db->Site("ftp://kept.example/", error));
  EXPECT_TRUE(db->Transfers(error).empty());
  EXPECT_EQ(error, "");
  EXPECT_EQ(db->AddTransfers({Row("ftp://h.example/a.iso", 0)}, error).size(), 1u) << error;
}

}  // namespace
