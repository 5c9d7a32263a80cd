#include "index/index_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <cstring>
#include <future>

#include "index/local_index.h"
#include "tests/index/listed_entry.h"
#include "tests/index/temp_folder.h"

using namespace qb;

namespace {

using qbtest::ListedEntry;

SiteOutcome Site(const std::string& url, std::vector<ListingEntry> entries,
                 const std::string& term = "gcc", int64_t when = 1000) {
  return SiteOutcome{url, Ok, "ok", "x", when, term, std::move(entries)};
}

std::vector<std::string> Names(const std::vector<FoundEntry>& found) {
  std::vector<std::string> names;
  for (const FoundEntry& f : found) names.push_back(f.name);
  return names;
}

class IndexDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = IndexDb::Open(folder_.path() + "index.db", error_);
    ASSERT_TRUE(db_) << error_;
  }
  std::vector<std::string> Find(const FindQuery& q) {
    std::string error;
    auto found = db_->Find(q, 0, 100, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(db_->Count(q, error), static_cast<int64_t>(found.size()));
    return Names(found);
  }
  qbtest::TempFolder folder_;
  std::string error_;
  std::unique_ptr<IndexDb> db_;
};

TEST_F(IndexDbTest, FindsAnyPartOfANameAcrossSitesWithFilters) {
  ASSERT_TRUE(db_->Store(Site("ftp://a.example/pub/",
                              {ListedEntry("gcc-2.95.tar.gz", 9000), ListedEntry("GCC-3.0.zip", 10),
                               ListedEntry("gcc-docs", 0, true)}),
                         error_));
  ASSERT_TRUE(db_->Store(Site("ftp://b.example/", {ListedEntry("old-gcc-2.95.tar.gz", 50),
                                                   ListedEntry("100%_done.txt", 1)}),
                         error_));
  using V = std::vector<std::string>;
  EXPECT_EQ(Find({"c-2.9", "", 0, FindKind::All}), (V{"gcc-2.95.tar.gz", "old-gcc-2.95.tar.gz"}));
  EXPECT_EQ(Find({"gcc", "zip", 0, FindKind::All}), (V{"GCC-3.0.zip"}));  // any case
  EXPECT_EQ(Find({"gcc", "", 100, FindKind::All}), (V{"gcc-2.95.tar.gz"}));
  EXPECT_EQ(Find({"gcc", "", 0, FindKind::Folders}), (V{"gcc-docs"}));
  EXPECT_EQ(Find({"gc", "gz", 0, FindKind::Files}).size(), 2u);  // shorter than a trigram
  // LIKE's wildcards in the typed text are plain characters.
  EXPECT_EQ(Find({"0%_", "", 0, FindKind::All}), (V{"100%_done.txt"}));
  EXPECT_EQ(Find({"%", "", 0, FindKind::All}), (V{"100%_done.txt"}));
  EXPECT_EQ(Find({"nowhere", "", 0, FindKind::All}), V{});

  const auto found = db_->Find({"old", "", 0, FindKind::All}, 0, 10, error_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].siteUrl, "ftp://b.example/");
  EXPECT_EQ(found[0].size, 50);
  EXPECT_EQ(found[0].date, "Jan 12 1999");
  EXPECT_EQ(found[0].exploredAt, 1000);
  // Paging: the second hit alone.
  EXPECT_EQ(Names(db_->Find({"gcc", "", 0, FindKind::All}, 1, 1, error_)), (V{"GCC-3.0.zip"}));
}

// Texts of three characters or more go through the trigram table; what it
// cannot read the same way (stray bytes) is still found, by reading every name.
TEST_F(IndexDbTest, TrigramSearchAgreesWithPlainMatching) {
  ASSERT_TRUE(
      db_->Store(Site("ftp://a.example/",
                      {ListedEntry("say \"hi\".txt", 1), ListedEntry("Caf\xc3\xa9-menu.pdf", 2),
                       ListedEntry("CAF\xc3\x89-MENU.PDF", 3), ListedEntry("odd\xff\xfe-bytes", 4),
                       ListedEntry("under_score.tar.gz", 5), ListedEntry("underscore.tgz", 6),
                       ListedEntry("gz", 7, true)}),
                 error_));
  using V = std::vector<std::string>;
  EXPECT_EQ(Find({"y \"hi\"", "", 0, FindKind::All}), (V{"say \"hi\".txt"}));
  EXPECT_EQ(Find({"\"", "", 0, FindKind::All}), (V{"say \"hi\".txt"}));
  // ASCII letters in any case, other letters as typed, as LIKE compares them.
  EXPECT_EQ(Find({"caf\xc3\xa9-", "", 0, FindKind::All}), (V{"Caf\xc3\xa9-menu.pdf"}));
  EXPECT_EQ(Find({"MENU.pdf", "", 0, FindKind::All}).size(), 2u);
  EXPECT_EQ(Find({"d\xff\xfe-b", "", 0, FindKind::All}), (V{"odd\xff\xfe-bytes"}));
  EXPECT_EQ(Find({"r_s", "", 0, FindKind::All}), (V{"under_score.tar.gz"}));
  // The extension narrows through the table too, even with no text.
  EXPECT_EQ(Find({"", "gz", 0, FindKind::All}), (V{"under_score.tar.gz"}));
  EXPECT_EQ(Find({"score", "tgz", 0, FindKind::Files}), (V{"underscore.tgz"}));
  EXPECT_EQ(Find({"", "", 0, FindKind::Folders}), (V{"gz"}));
}

TEST_F(IndexDbTest, ASiteExploredAgainReplacesItsEntries) {
  ASSERT_TRUE(db_->Store(
      Site("ftp://a.example/", {ListedEntry("first.txt", 1), ListedEntry("both", 2)}), error_));
  ASSERT_TRUE(db_->Store(Site("ftp://other.example/", {ListedEntry("both", 3)}), error_));
  SiteOutcome again = Site("ftp://a.example/",
                           {ListedEntry("second.txt", 1), ListedEntry("both", 2)}, "linux", 2000);
  again.status = Refused;
  ASSERT_TRUE(db_->Store(again, error_));
  using V = std::vector<std::string>;
  EXPECT_EQ(Find({"first", "", 0, FindKind::All}), V{});
  EXPECT_EQ(Find({"second", "", 0, FindKind::All}), (V{"second.txt"}));
  EXPECT_EQ(Find({"both", "", 0, FindKind::All}).size(), 2u);
  const auto entries = db_->EntriesOf("ftp://a.example/", error_);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0].name, "second.txt");
  EXPECT_STREQ(entries[1].date, "Jan 12 1999");
  EXPECT_EQ(db_->EntriesOf("ftp://other.example/", error_).size(), 1u);

  const auto last = db_->Last(error_);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->term, "linux");
  EXPECT_EQ(last->exploredAt, 2000);
  ASSERT_EQ(last->sites.size(), 1u);
  EXPECT_EQ(last->sites[0].url, "ftp://a.example/");
  EXPECT_EQ(last->sites[0].status, Refused);

  // An attempt that never got as far as a listing keeps the entries found before.
  SiteOutcome failed = Site("ftp://a.example/", {}, "linux", 3000);
  failed.status = Failed;
  failed.statusText = "connect";
  failed.listed = false;
  ASSERT_TRUE(db_->Store(failed, error_));
  EXPECT_EQ(db_->EntriesOf("ftp://a.example/", error_).size(), 2u);
  EXPECT_EQ(Find({"second", "", 0, FindKind::All}), (V{"second.txt"}));
  EXPECT_EQ(db_->Last(error_)->sites[0].statusText, "connect");
}

TEST_F(IndexDbTest, LastResultsAreTheSitesOfTheNewestTerm) {
  std::string error;
  EXPECT_FALSE(db_->Last(error));
  EXPECT_EQ(error, "");
  ASSERT_TRUE(db_->Store(Site("ftp://old.example/", {}, "perl", 10), error_));
  ASSERT_TRUE(db_->Store(Site("ftp://a.example/", {}, "gcc", 20), error_));
  ASSERT_TRUE(db_->Store(Site("ftp://b.example/", {}, "gcc", 30), error_));
  const auto last = db_->Last(error_);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->term, "gcc");
  ASSERT_EQ(last->sites.size(), 2u);
  EXPECT_EQ(last->sites[0].url, "ftp://a.example/");
  EXPECT_EQ(last->sites[1].url, "ftp://b.example/");
}

TEST(IndexSchema, AnOlderOrNewerFileIsMigratedOrRefused) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  {
    // A file of version 0 (made but never set up) is brought up to date.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "CREATE TABLE unrelated(x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  std::string error;
  {
    auto db = IndexDb::Open(path, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->SchemaVersion(), IndexSchemaVersion);
    EXPECT_TRUE(db->Store(Site("ftp://a.example/", {ListedEntry("kept", 1)}), error)) << error;
  }
  {
    auto db = IndexDb::Open(path, error);  // opened again: nothing redone, nothing lost
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->Count({"kept", "", 0, FindKind::All}, error), 1);
  }
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  EXPECT_FALSE(IndexDb::Open(path, error));
  EXPECT_NE(error.find("newer version"), std::string::npos);
}

// A file planted or damaged in the index's place: a view named like a table
// whose query never ends, or no database at all. It is refused at once as
// damaged, and the writer moves it aside and begins a new index, saying so once.
TEST(IndexSchema, ACraftedOrDamagedFileIsRefusedThenMovedAsideForANewIndex) {
  qbtest::TempFolder folder;
  const std::string dataFolder = folder.path() + "data/";
  std::filesystem::create_directories(dataFolder);
  const std::string path = dataFolder + "index.db";
  const char* const planted[] = {
      "CREATE TABLE entries(id, name, size, date, folder);"
      "CREATE VIRTUAL TABLE names USING fts5(name);"
      "CREATE VIEW sites AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
      " SELECT n AS id, '' AS url, 1 AS status, '' AS status_text, '' AS tested_file,"
      " n AS explored_at, 'x' AS term FROM r;"
      "PRAGMA user_version=2",
      nullptr,  // a file of text
  };
  for (const char* sql : planted) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    if (sql) {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(raw);
    } else {
      std::ofstream(path) << std::string(8192, 'x');
    }
    for (const bool readOnly : {true, false}) {
      bool corrupt = false;
      IndexDb::Options options;
      options.readOnly = readOnly;
      options.corrupt = &corrupt;
      std::string error;
      EXPECT_FALSE(IndexDb::Open(path, error, options)) << readOnly;
      EXPECT_TRUE(corrupt) << error;
      EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    }
    std::vector<std::string> said;
    std::string error;
    auto index = LocalIndex::Open(
        dataFolder, [&](const std::string& text) { said.push_back(text); }, error);
    ASSERT_TRUE(index) << error;
    EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
    index->writer().Submit(Site("ftp://a.example/", {ListedEntry("fresh.txt", 5)}));
    index->writer().Flush();
    auto reader = index->OpenReader(error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Count({"fresh", "", 0, FindKind::All}, error), 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("moved to " + path + ".damaged"), std::string::npos) << said[0];
    index.reset();
    // The new index, its log and its shared memory are the user's alone.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::error_code ec;
      const auto perms = std::filesystem::status(path + suffix, ec).permissions();
      if (ec) continue;
      EXPECT_EQ(perms & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << suffix;
    }
    std::filesystem::remove(path + ".damaged");
  }
}

// The index keeps no password: a site stored with one is kept, found and read
// back without it, and a file from before loses those it holds when opened.
TEST(IndexPasswords, NoPasswordIsKeptInTheIndex) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  std::string error;
  const auto fileHolds = [&](const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return bytes.find(text) != std::string::npos;
  };
  {
    auto db = IndexDb::Open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(
        db->Store(Site("ftp://joe:s3cret@a.example/pub/", {ListedEntry("x.txt", 9)}), error));
    const auto last = db->Last(error);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->sites.size(), 1u);
    EXPECT_EQ(last->sites[0].url, "ftp://joe@a.example/pub/");
    // Asked for with or without it, the site is the same.
    EXPECT_TRUE(db->Site("ftp://joe:s3cret@a.example/pub/", error));
    EXPECT_EQ(db->EntriesOf("ftp://joe:s3cret@a.example/pub/", error).size(), 1u);
    // A file written before: a row that still holds its password.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "INSERT INTO sites(url, status, term) VALUES"
                           " ('ftp://ann:hunter2@b.example/', 1, 'old')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  auto db = IndexDb::Open(path, error);
  ASSERT_TRUE(db) << error;
  EXPECT_TRUE(db->Site("ftp://ann@b.example/", error));
  db.reset();
  // Checkpointed into the file: neither password is anywhere in it.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE); VACUUM", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  EXPECT_TRUE(fileHolds("a.example"));
  EXPECT_FALSE(fileHolds("s3cret"));
  EXPECT_FALSE(fileHolds("hunter2"));
}

TEST(IndexWriterTest, WritesQueuedSitesOnItsThreadAndReadersSeeThem) {
  qbtest::TempFolder folder;
  std::string error;
  int faults = 0;
  auto index = LocalIndex::Open(
      folder.path() + "data", [&](const std::string&) { ++faults; }, error);
  ASSERT_TRUE(index) << error;
  EXPECT_EQ(index->path(), folder.path() + "data/index.db");
  // Workers submit from their own threads at once.
  std::vector<std::future<void>> workers;
  for (int i = 0; i < 8; ++i) {
    workers.push_back(std::async(std::launch::async, [&index, i] {
      index->writer().Submit(
          Site("ftp://s" + std::to_string(i) + ".example/", {ListedEntry("shared.iso", i)}));
    }));
  }
  for (auto& w : workers) w.get();
  index->writer().Flush();
  auto reader = index->OpenReader(error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->Count({"shared", "", 0, FindKind::All}, error), 8);
  EXPECT_EQ(faults, 0);
  EXPECT_FALSE(index->writer().Failed());
}

}  // namespace
