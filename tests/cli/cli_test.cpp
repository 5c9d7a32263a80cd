// quillbrook-cli as a user runs it: real and scripted FTP servers, bad usage,
// and hostile names in the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "cli/explore_run.h"
#include "cli/find_command.h"
#include "cli/site_record.h"
#include "core/terminal_text.h"
#include "explore/exploration_scheduler.h"
#include "index/index_db.h"
#include "net/https_fetcher.h"
#include "tests/index/listed_entry.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/http_test_server.h"
#include "tests/support/https_test_server.h"
#include "tests/support/pyftpd_fixture.h"
#include "tests/support/real_ftpd.h"

namespace {

using qbtest::FakeFtpServer;
using qbtest::FtpReply;

struct CliRun {
  int code = -1;
  std::string out;
};

// The program copied into a folder of its own, as a portable copy: the
// settings and engine file of the build tree it reads otherwise are not the test's.
std::string CliCopy(const qbtest::TempDir& home) {
  const std::string copy = home.Path() + "/program/quillbrook-cli";
  if (!std::filesystem::exists(copy)) {
    std::filesystem::create_directories(home.Path() + "/program");
    std::filesystem::copy_file(QB_CLI_PATH, copy);
  }
  return copy;
}

// Runs the program with a fresh home, so no settings file or index of the user
// counts; standard error goes to err when given.
CliRun RunCli(const qbtest::TempDir& home, const std::string& args, const std::string& err = "") {
  const std::string command = "HOME='" + home.Path() + "' XDG_CONFIG_HOME='" + home.Path() +
                              "' XDG_DATA_HOME='" + home.Path() + "/.local/share' timeout 60 '" +
                              CliCopy(home) + "' " + args + (err.empty() ? "" : " 2>'" + err + "'");
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): run as from a shell
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char Fast[] = " --retries 1 --timeout 5 --pause 0";

// The date a JSON line gives the named file, as the server wrote it.
std::string DateOf(const std::string& out, const std::string& name) {
  const std::size_t begin = out.find("\"date\":\"", out.find(name + "\",\"size")) + 8;
  return out.substr(begin, out.find('"', begin) - begin);
}

TEST(CliExplore, RealServerAndRefusedPortEachGetTheirLine) {
  qbtest::TempDir root;
  root.File("pub/song.mp3", 1234);
  root.Folder("pub/more");
  qbtest::PyFtpd server(root.Path());
  ASSERT_TRUE(server.Ready());
  qbtest::TempDir home;
  // A host alone, from a file with a blank line, and a port nothing listens on.
  const std::string list = home.Path() + "/sites.txt";
  std::ofstream(list) << "\n127.0.0.1:1\n";
  const CliRun run = RunCli(home, "explore " + server.Url("/pub/") + " --from " + list + Fast);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "{\"url\":\"" + server.Url("/pub/") +
                "\",\"status\":\"ok\",\"status_text\":\"ok\",\"tested_file\":\"song.mp3\","
                "\"entries\":[{\"name\":\"more\",\"size\":0,\"date\":\"\",\"folder\":true},"
                "{\"name\":\"song.mp3\",\"size\":1234,\"date\":\"" +
                DateOf(run.out, "song.mp3") +
                "\",\"folder\":false}]}\n"
                "{\"url\":\"ftp://127.0.0.1:1/\",\"status\":\"failed\",\"status_text\":"
                "\"connect\",\"tested_file\":\"\",\"entries\":[]}\n");

  const CliRun tsv = RunCli(home, "explore 127.0.0.1:1 --gentle --format tsv" + std::string(Fast));
  EXPECT_EQ(tsv.code, 1);
  EXPECT_EQ(tsv.out, "ftp://127.0.0.1:1/\tfailed\tconnect\t\t\t\t\t\n");
}

// What the command line explores lands in the local index as the window
// program's sites do, unless asked not to; the build tree's program reads the
// settings beside the window program.
TEST(CliExplore, ExploredSitesAreFoundInTheIndexUnlessNoIndexIsGiven) {
  const std::string listing = "-rw-r--r-- 1 ftp ftp 4321 Jan 12 10:30 zevo-player.tar.gz\r\n";
  qbtest::TempDir home;
  for (const bool kept : {false, true}) {
    FakeFtpServer server;
    server.AddSession(qbtest::ListingScript(listing, FtpReply::Line("150 Opening")));
    const CliRun run = RunCli(home, "explore " + server.Url("/pub/") + " --data-mode active" +
                                        Fast + (kept ? "" : " --no-index"));
    EXPECT_EQ(run.code, 0) << kept;
    const CliRun found = RunCli(home, "find zevo --format tsv");
    EXPECT_EQ(found.code, kept ? 0 : 1) << found.out;
    EXPECT_EQ(found.out.find("zevo-player.tar.gz") != std::string::npos, kept) << found.out;
  }
  EXPECT_EQ(std::filesystem::path(QB_CLI_PATH).parent_path().filename(), "bin");
}

TEST(CliExplore, HostileNamesAreEscaped) {
  const std::string listing =
      "-rw-r--r-- 1 ftp ftp 10 Jan 12 10:30 q\"b\\s\x01\x7f\xff\xc3\xa9.bin\r\n";
  FakeFtpServer server;
  server.AddSession(qbtest::ListingScript(listing, FtpReply::Line("150 Opening")));
  qbtest::TempDir home;
  const CliRun run = RunCli(home, "explore " + server.Url("/pub/") + " --data-mode active" + Fast);
  EXPECT_EQ(run.code, 0);
  // Not UTF-8 as a whole, the name is read as Latin-1, its controls escaped.
  EXPECT_NE(run.out.find(R"("name":"q\"b\\s\u0001\u007f)"
                         "\xc3\xbf\xc3\x83\xc2\xa9"
                         R"(.bin")"),
            std::string::npos)
      << run.out;
  const CliRun tsv =
      RunCli(home, "explore " + server.Url("/pub/") + " --data-mode active --format tsv" + Fast);
  // The controls a terminal would act on show as U+FFFD; other bytes stay.
  EXPECT_NE(tsv.out.find("\tq\"b\\\\s\xEF\xBF\xBD\xEF\xBF\xBD\xff\xc3\xa9.bin\t"),
            std::string::npos)
      << tsv.out;
}

TEST(CliExplore, BadUsageIsOneLineAndTwo) {
  qbtest::TempDir home;
  const std::string err = home.Path() + "/err";
  for (const std::string args :
       {"", "explore", "explore a.b --sessions 0", "explore a.b --bogus",
        "explore --from /nonexistent/list", "frobnicate a.b", "explore a.b --format xml", "search",
        "search term --engine Nope", "search a b", "crawl", "crawl a.b --sessions 5",
        "crawl a.b --depth 65", "crawl a.b --max-folders 0", "crawl a.b --bogus",
        "explore a.b --resume", "crawl a.b --no-index"}) {
    const CliRun run = RunCli(home, args, err);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    const std::string text = ReadAll(err);
    EXPECT_EQ(text.rfind("quillbrook-cli: ", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  }
  // A crawl cannot keep out of the index it fills: said so, not merely refused.
  EXPECT_NE(ReadAll(err).find("--no-index cannot go with it"), std::string::npos) << ReadAll(err);
  const CliRun help = RunCli(home, "--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("explore"), std::string::npos);
}

// A folder with a space is one site whether given as the window shows it,
// escaped, or as the program printed it; it is printed escaped. A line or
// argument that names no site is named and skipped, not bad usage.
TEST(CliExplore, SpacesAndEscapesRoundTripAndBadLinesAreSkipped) {
  qbtest::TempDir root;
  root.File("old music/x 1.mp3", 10);
  qbtest::PyFtpd server(root.Path());
  ASSERT_TRUE(server.Ready());
  qbtest::TempDir home;
  const std::string err = home.Path() + "/err";
  const std::string escaped = server.Url("/old%20music/");
  const std::string list = home.Path() + "/sites.txt";
  std::ofstream(list) << "ftp://127.0.0.1:99999/\n\n" << escaped << "\ngopher://x/\n";
  const CliRun run = RunCli(home, "explore --from " + list + Fast, err);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.rfind("{\"url\":\"" + escaped + "\",\"status\":\"ok\"", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("{\"name\":\"x 1.mp3\",\"size\":10,"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  std::string text = ReadAll(err);
  EXPECT_NE(
      text.find("quillbrook-cli: " + list +
                " line 1: the port is not a number from 1 to 65535: ftp://127.0.0.1:99999/\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(list + " line 4: not an FTP address: gopher://x/\n"), std::string::npos)
      << text;

  const std::string shown = server.Url("/old music/");
  const CliRun again =
      RunCli(home, "explore '" + shown + "' " + escaped + " --format tsv" + Fast, err);
  EXPECT_EQ(again.code, 0) << ReadAll(err);
  // One site: the two name the same folder.
  EXPECT_EQ(again.out.rfind(escaped + "\tok\tok\tx 1.mp3\tx 1.mp3\t10\t", 0), 0u) << again.out;
  EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 1) << again.out;

  const CliRun none = RunCli(home, "explore http://x/ ftp://127.0.0.1:0/" + std::string(Fast), err);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  text = ReadAll(err);
  EXPECT_NE(text.find("quillbrook-cli: argument 1: not an FTP address: http://x/\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("argument 2: the port is not a number from 1 to 65535"), std::string::npos)
      << text;
}

// A found name's URL escapes its site's folder as well as the name.
TEST(CliFind, FolderAndNameAreBothEscapedInTheUrl) {
  qb::FoundEntry hit;
  hit.name = "x 1.mp3";
  hit.size = 5;
  hit.siteUrl = "ftp://a.example/old music/";
  hit.exploredAt = 1000;
  const std::string json = qb::JsonHitLine(hit);
  EXPECT_NE(json.find("\"url\":\"ftp://a.example/old%20music/x%201.mp3\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"site\":\"ftp://a.example/old%20music/\""), std::string::npos) << json;
  hit.name = "a:b@c";
  hit.isFolder = true;
  const std::string tsv = qb::TsvHitLine(hit);
  EXPECT_NE(tsv.find("\tftp://a.example/old%20music/a%3Ab%40c/\tftp://a.example/old%20music/\t"),
            std::string::npos)
      << tsv;
  // Below the site's folder, named by the server in Latin-1: the URL takes the
  // server's bytes, the path shows the converted ones.
  hit.isFolder = false;
  hit.folder = "d\xc3\xa9j\xc3\xa0/a@b/";
  hit.serverFolder = "d\xe9j\xe0/a@b/";
  hit.name = "\xc3\xa9t\xc3\xa9.txt";
  hit.serverName = "\xe9t\xe9.txt";
  const std::string below = qb::JsonHitLine(hit);
  EXPECT_NE(below.find("\"path\":\"d\xc3\xa9j\xc3\xa0/a@b/\",\"url\":\"ftp://a.example/old%20music/"
                       "d%E9j%E0/a%40b/%E9t%E9.txt\""),
            std::string::npos)
      << below;
  EXPECT_EQ(qb::TsvHitLine(hit).substr(qb::TsvHitLine(hit).rfind('\t')),
            "\td\xc3\xa9j\xc3\xa0/a@b/\n");
}

// The engine's host comes from the settings file beside a copy of the program,
// as in a portable copy; the page names one real and one dead FTP site.
TEST(CliSearch, FoundSitesAreExploredOrJustListed) {
  qbtest::TempDir root;
  root.File("pub/song.mp3", 10);
  qbtest::PyFtpd ftp(root.Path());
  ASSERT_TRUE(ftp.Ready());
  qbtest::HttpTestServer web;
  const std::string found = ftp.Url("/pub/").substr(6);
  web.Serve("/s/s?q=song&cl=1&skip=0",
            qbtest::HttpReply::Page("<li><a href=\"ftp://" + found +
                                    "\">x</a></li>\n"
                                    "<li><a href=\"ftp://127.0.0.1:1/dead/\">y</a></li>\n"));
  web.Serve("/s/s?q=song&cl=1&skip=20", qbtest::HttpReply::Page("<p>No results</p>"));
  qbtest::TempDir home;
  const std::string cli = home.Path() + "/quillbrook-cli";
  std::filesystem::copy_file(QB_CLI_PATH, cli);
  std::ofstream(home.Path() + "/FTP-ZEVO.ini")
      << "[Hosts]\nAnchorEngine=" << web.HostPort() << "\n";
  const auto run = [&](const std::string& args) {
    CliRun r;
    FILE* pipe = popen((cli + " " + args + " 2>/dev/null").c_str(), "r");  // NOLINT(cert-env33-c)
    char buffer[4096];
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pipe ? pclose(pipe) : -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  };
  const CliRun listed = run("search song --engine anchorengine --no-explore --format tsv");
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out, "ftp://" + found +
                            "\twaiting\t\t\t\t\t\t\n"
                            "ftp://127.0.0.1:1/dead/\twaiting\t\t\t\t\t\t\n");
  const CliRun explored = run("search song --engine AnchorEngine --format tsv" + std::string(Fast));
  EXPECT_EQ(explored.code, 0);
  EXPECT_NE(explored.out.find("ftp://" + found + "\tok\tok\tsong.mp3\tsong.mp3\t10\t"),
            std::string::npos)
      << explored.out;
  EXPECT_NE(explored.out.find("ftp://127.0.0.1:1/dead/\tfailed\tconnect\t"), std::string::npos);
  // A term the engine knows nothing of.
  EXPECT_EQ(run("search nothing --engine AnchorEngine --pages 1" + std::string(Fast)).code, 1);
}

// A page format no built-in engine knows, over HTTPS with a certificate the test
// trusts, searched through an engine definition alone; a bad engine is named
// and the others still work.
TEST(CliSearch, EngineFromAFileOverHttps) {
  qbtest::TempDir root;
  root.File("pub/song.mp3", 10);
  qbtest::PyFtpd ftp(root.Path());
  ASSERT_TRUE(ftp.Ready());
  const std::string site = ftp.Url("/pub/");
  const qbtest::HttpsTestServer web(qbtest::HttpsTestServer::Pages{
      {"/find?term=song&from=0",
       "<a href=\"ftp://ads.example/\">ad</a><table class=\"hits\">"
       "<tr><td><a href=\"" +
           site +
           "song.mp3\">song.mp3</a></td>"
           "</tr></table><a href=\"ftp://footer.example/\">f</a>"},
      {"/find?term=song&from=25", "<table class=\"hits\"></table><p>No more hits</p>"}});
  if (!web.Running()) GTEST_SKIP() << "openssl or python3 could not start a TLS server";
  setenv(qb::HttpsCaFileVariable, web.CaFile().c_str(), 1);
  qbtest::TempDir home;
  const std::string engines = home.Path() + "/engines.ini";
  std::ofstream(engines) << "[Hits]\nUrl=" << web.Url("/find?term={term}&from={page}")
                         << "\nPageStep=25\nRule=Generic\nBegin=<table class=\"hits\">\n"
                            "End=</table>\nNoMore=No more hits\n"
                            "[Broken]\nUrl=https://127.0.0.1/x\n"
                            "[Looping]\nEnabled=0\nUrl="
                         << web.Url("/loop?q={term}") << "\n";
  const std::string err = home.Path() + "/err";
  const std::string from = " --engines " + engines + " --format tsv";

  const CliRun run = RunCli(home, "search song" + from + Fast, err);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.rfind(site + "\tok\tok\tsong.mp3\tsong.mp3\t10\t", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("example"), std::string::npos) << run.out;
  std::string text = ReadAll(err);
  EXPECT_NE(text.find("engine \"Broken\" (line 8): neither Url nor"), std::string::npos) << text;

  const CliRun loop =
      RunCli(home, "search song --engine looping --engine HITS --no-explore" + from, err);
  EXPECT_EQ(loop.code, 0);
  EXPECT_EQ(loop.out, site + "\twaiting\t\t\t\t\t\t\n");
  text = ReadAll(err);
  EXPECT_NE(text.find("quillbrook-cli: Looping: redirects from " + web.Url("/loop?q=song")),
            std::string::npos)
      << text;

  EXPECT_EQ(RunCli(home, "search song --engines " + home.Path() + "/none.ini", err).code, 2);
  EXPECT_NE(ReadAll(err).find("none.ini"), std::string::npos);
  unsetenv(qb::HttpsCaFileVariable);
}

// The JSON answers of today's sources, over HTTPS: a device search paged by
// number with its key in a header, a host search paged by cursor with basic
// authentication, and an open-directory index asked by POST.
TEST(CliSearch, JsonSourcesOverHttpsGiveTheirSites) {
  const qbtest::HttpsTestServer web(qbtest::HttpsTestServer::Pages{
      {"/devices?q=gcc&page=1",
       R"({"matches":[{"ip_str":"10.0.0.1","port":21},{"ip_str":"10.0.0.2","port":2121},)"
       R"({"ip_str":"10.0.0.3"}],"total":3})"},
      {"/devices?q=gcc&page=2", R"({"matches":[],"total":3})"},
      {"/hosts?q=gcc&cursor=", R"({"result":{"hits":[{"ip":"10.0.1.1"}],"links":{"next":"c2"}}})"},
      {"/hosts?q=gcc&cursor=c2", R"({"result":{"hits":[{"ip":"10.0.1.2"}],"links":{"next":""}}})"},
      {"/links/_search",
       R"({"hits":{"hits":[{"_source":{"url":"ftp://files.example/pub/gcc/gcc-2.95.tar.gz"}},)"
       R"({"_source":{"url":"https://web.example/gcc/"}}]}})"}});
  if (!web.Running()) GTEST_SKIP() << "openssl or python3 could not start a TLS server";
  setenv(qb::HttpsCaFileVariable, web.CaFile().c_str(), 1);
  qbtest::TempDir home;
  const std::string engines = home.Path() + "/engines.ini";
  std::ofstream(engines) << "[Devices]\nUrl=" << web.Url("/devices?q={term}&page={page}")
                         << "\nHeader=X-Api-Key: {key}\nFirstPage=1\nPageLimit=5\nRule=Json\n"
                            "Items=matches\nSite=ftp://{ip_str}:{port}/\n"
                            "[HostSearch]\nUrl="
                         << web.Url("/hosts?q={term}&cursor={cursor}")
                         << "\nAuth=basic\nRule=Json\nItems=result.hits\nSite=ftp://{ip}/\n"
                            "NextFrom=result.links.next\n"
                            "[Links]\nUrl="
                         << web.Url("/links/_search")
                         << "\nMethod=POST\nContentType=application/json\n"
                            "Body={\"query\":\"{jsonterm}\",\"from\":{page}}\nPageLimit=1\n"
                            "Rule=Json\nItems=hits.hits\nSite={_source.url}\n";
  const std::string keys = home.Path() + "/keys";
  std::ofstream(keys) << "Devices=d3v1ce-k3y\nHostSearch=api-id:h0st-s3cret\n";
  chmod(keys.c_str(), 0600);
  const std::string err = home.Path() + "/err";
  const CliRun run = RunCli(
      home,
      "search gcc --engines " + engines + " --key-file " + keys + " --no-explore --format tsv",
      err);
  EXPECT_EQ(run.code, 0) << ReadAll(err);
  for (const char* site : {"ftp://10.0.0.1:21/", "ftp://10.0.0.2:2121/", "ftp://10.0.1.1/",
                           "ftp://10.0.1.2/", "ftp://files.example/pub/gcc/"})
    EXPECT_NE(run.out.find(std::string(site) + "\t"), std::string::npos) << site << "\n" << run.out;
  EXPECT_EQ(run.out.find("10.0.0.3"), std::string::npos) << "no port, no site";
  EXPECT_EQ(run.out.find("web.example"), std::string::npos) << "no ftp:// URL, no site";
  const std::string both = run.out + ReadAll(err);
  EXPECT_EQ(both.find("d3v1ce-k3y"), std::string::npos);
  EXPECT_EQ(both.find("h0st-s3cret"), std::string::npos);
  unsetenv(qb::HttpsCaFileVariable);
}

TEST(CliFind, HitsFromTheLocalIndexWithFiltersFormatsAndExitStatus) {
  qbtest::TempDir home;
  unsetenv("XDG_DATA_HOME");  // the index then lives under the fresh home
  const std::string err = home.Path() + "/err.txt";
  const CliRun before = RunCli(home, "find gcc", err);
  EXPECT_EQ(before.code, 1);
  EXPECT_EQ(before.out, "");
  EXPECT_NE(ReadAll(err).find("no index yet"), std::string::npos) << ReadAll(err);

  const std::string folder = home.Path() + "/.local/share/quillbrook";
  std::filesystem::create_directories(folder);
  {
    std::string error;
    auto db = qb::IndexDb::Open(folder + "/index.db", error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Store(
        {"ftp://a.example/pub/",
         qb::Ok,
         "ok",
         "",
         1000,
         "gcc",
         {qbtest::ListedEntry("gcc-2.95.tar.gz", 9000), qbtest::ListedEntry("GCC-docs", 0, true),
          qbtest::ListedEntry("gcc\t\"odd\".gz", 5), qbtest::ListedEntry("readme", 1)}},
        error))
        << error;
  }
  const CliRun all = RunCli(home, "find GCC");
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(
      all.out,
      "{\"name\":\"gcc-2.95.tar.gz\",\"size\":9000,\"date\":\"Jan 12 1999\","
      "\"folder\":false,\"path\":\"\",\"url\":\"ftp://a.example/pub/gcc-2.95.tar.gz\","
      "\"site\":\"ftp://a.example/pub/\",\"explored_at\":1000}\n"
      "{\"name\":\"GCC-docs\",\"size\":0,\"date\":\"Jan 12 1999\",\"folder\":true,"
      "\"path\":\"\",\"url\":\"ftp://a.example/pub/GCC-docs/\",\"site\":\"ftp://a.example/pub/\","
      "\"explored_at\":1000}\n"
      "{\"name\":\"gcc\\t\\\"odd\\\".gz\",\"size\":5,\"date\":\"Jan 12 1999\","
      "\"folder\":false,\"path\":\"\",\"url\":\"ftp://a.example/pub/gcc%09%22odd%22.gz\","
      "\"site\":\"ftp://a.example/pub/\",\"explored_at\":1000}\n");
  const CliRun folders = RunCli(home, "find gcc --folders --format tsv");
  EXPECT_EQ(folders.code, 0);
  EXPECT_EQ(folders.out,
            "GCC-docs\t0\tJan 12 1999\t1\tftp://a.example/pub/GCC-docs/\tftp://a.example/pub/"
            "\t1000\t\n");
  const CliRun tsv = RunCli(home, "find odd --format tsv");
  EXPECT_EQ(tsv.out.rfind("gcc\\t\"odd\".gz\t5\tJan 12 1999\t0\tftp://a.example/pub/gcc%09", 0), 0u)
      << tsv.out;
  const CliRun big = RunCli(home, "find \"\" --ext .gz --min-size 100 --files");
  EXPECT_EQ(big.code, 0);
  EXPECT_EQ(big.out.find("gcc-2.95.tar.gz"), 9u) << big.out;
  EXPECT_EQ(std::count(big.out.begin(), big.out.end(), '\n'), 1);

  const CliRun none = RunCli(home, "find nowhere");
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  for (const char* bad :
       {"find", "find gcc --files --folders", "find gcc --min-size -1", "find gcc --min-size",
        "find gcc readme", "find gcc --format xml", "find gcc --sessions 2"}) {
    const CliRun run = RunCli(home, bad, err);
    EXPECT_EQ(run.code, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_NE(ReadAll(err).find("see --help"), std::string::npos) << bad;
  }
}

// Sizes as a person types them, the same rule as the window's; a password in
// a site's URL printed only when asked for.
TEST(CliFind, MinimumSizeWithSuffixesAndPasswordsHidden) {
  qbtest::TempDir home;
  unsetenv("XDG_DATA_HOME");
  const std::string err = home.Path() + "/err.txt";
  const std::string folder = home.Path() + "/.local/share/quillbrook";
  std::filesystem::create_directories(folder);
  {
    std::string error;
    auto db = qb::IndexDb::Open(folder + "/index.db", error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Store({"ftp://joe:s3cret@a.example/pub/",
                           qb::Ok,
                           "ok",
                           "",
                           1000,
                           "iso",
                           {qbtest::ListedEntry("big.iso", 30 * 1024 * 1024),
                            qbtest::ListedEntry("small.iso", 2048)}},
                          error))
        << error;
  }
  const CliRun big = RunCli(home, "find iso --min-size 20M --format tsv", err);
  EXPECT_EQ(big.code, 0) << ReadAll(err);
  // The index keeps no password: the user alone is left of the login.
  EXPECT_EQ(big.out,
            "big.iso\t31457280\tJan 12 1999\t0\tftp://joe@a.example/pub/big.iso\t"
            "ftp://joe@a.example/pub/\t1000\t\n");
  EXPECT_EQ(RunCli(home, "find small --min-size 2k --format tsv").out.find("small.iso"), 0u);
  EXPECT_EQ(RunCli(home, "find small --min-size 2049").code, 1);

  const CliRun shown = RunCli(home, "find big --show-passwords");
  EXPECT_EQ(shown.code, 0);
  EXPECT_NE(shown.out.find("\"url\":\"ftp://joe@a.example/pub/big.iso\""), std::string::npos)
      << shown.out;
  EXPECT_EQ(RunCli(home, "find big").out.find("s3cret"), std::string::npos);

  for (const char* bad : {"20X", "1.5M", "M", "20MB"}) {
    const CliRun run = RunCli(home, std::string("find iso --min-size ") + bad, err);
    EXPECT_EQ(run.code, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_NE(ReadAll(err).find("--min-size"), std::string::npos) << ReadAll(err);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// The "path" of each folder line a crawl printed, in order.
std::vector<std::string> CrawledPaths(const std::string& out) {
  std::vector<std::string> paths;
  for (const std::string& line : Lines(out)) {
    const std::size_t at = line.find("\"path\":\"");
    paths.push_back(at == std::string::npos ? "?" + line
                                            : line.substr(at + 8, line.find('"', at + 8) - at - 8));
  }
  return paths;
}

// Names four folders down, a folder the server refuses and one with a space.
TEST(CliCrawl, EveryFolderIsPrintedOnceAndItsNamesAreFoundWithTheirPaths) {
  qbtest::TempDir root;
  root.File("pub/a/b/c/d/deep.txt", 44);
  root.File("pub/x/two.txt", 2);
  root.File("pub/old music/x 1.mp3", 10);
  root.Folder("pub/refused/inner");
  qbtest::PyFtpd server(root.Path());
  ASSERT_TRUE(server.Ready());
  qbtest::TempDir home;
  const std::string err = home.Path() + "/err";
  const std::string site = server.Url("/pub/");
  const CliRun run = RunCli(home, "crawl " + site + " --timeout 5", err);
  EXPECT_EQ(run.code, 0) << ReadAll(err);
  std::vector<std::string> paths = CrawledPaths(run.out);
  EXPECT_EQ(paths.front(), "");  // the site's own folder first
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"", "a/", "a/b/", "a/b/c/", "a/b/c/d/", "old music/",
                                             "refused/", "x/"}))
      << run.out;
  EXPECT_NE(run.out.find("{\"url\":\"" + site +
                         "a/b/c/d/\",\"path\":\"a/b/c/d/\",\"state\":"
                         "\"listed\",\"entries\":1,\"failure\":\"\",\"site\":\"" +
                         site + "\"}\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"url\":\"" + site + "old%20music/\",\"path\":\"old music/\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"path\":\"refused/\",\"state\":\"failed\",\"entries\":0,"
                         "\"failure\":\"550 "),
            std::string::npos)
      << run.out;

  const CliRun deep = RunCli(home, "find deep --format tsv", err);
  EXPECT_EQ(deep.code, 0) << ReadAll(err);
  ASSERT_EQ(Lines(deep.out).size(), 1u) << deep.out;
  EXPECT_EQ(deep.out.rfind("deep.txt\t44\t", 0), 0u) << deep.out;
  EXPECT_NE(deep.out.find("\t0\t" + site + "a/b/c/d/deep.txt\t" + site + "\t"), std::string::npos)
      << deep.out;
  EXPECT_EQ(deep.out.substr(deep.out.rfind('\t')), "\ta/b/c/d/\n") << deep.out;
  const CliRun spaced = RunCli(home, "find \"x 1\"");
  EXPECT_NE(
      spaced.out.find("\"path\":\"old music/\",\"url\":\"" + site + "old%20music/x%201.mp3\""),
      std::string::npos)
      << spaced.out;

  // A depth of one: the site's folder and those just below, as TSV.
  const CliRun shallow = RunCli(home, "crawl " + site + " --depth 1 --format tsv", err);
  EXPECT_EQ(shallow.code, 0) << ReadAll(err);
  EXPECT_EQ(Lines(shallow.out).size(), 5u) << shallow.out;
  EXPECT_NE(shallow.out.find(site + "x/\tx/\tlisted\t1\t\t" + site + "\n"), std::string::npos)
      << shallow.out;
}

// Once crawled, a folder is found by a search of the index alone: the server
// is gone, and the folder is printed as stored, not explored again.
TEST(CliSearch, TheIndexAnswersForACrawledFolderWithoutTheNetwork) {
  qbtest::TempDir home;
  const std::string err = home.Path() + "/err";
  std::string site;
  {
    qbtest::TempDir root;
    root.File("pub/a/b/c/d/deep-song.mp3", 44);
    root.File("pub/a/song.txt", 1);
    qbtest::PyFtpd server(root.Path());
    ASSERT_TRUE(server.Ready());
    site = server.Url("/pub/");
    ASSERT_EQ(RunCli(home, "crawl " + site + " --timeout 5").code, 0);
  }
  const CliRun run = RunCli(home, "search \"song DEEP\" --engine index --format tsv", err);
  EXPECT_EQ(run.code, 0) << ReadAll(err);
  EXPECT_EQ(
      run.out.rfind(site + "a/b/c/d/\tok\tcrawled: 5 folders, 2 files\t\tdeep-song.mp3\t44\t", 0),
      0u)
      << run.out;
  EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;

  // No engine named: the index first, then the engines of the file, whose
  // failure is said and changes nothing.
  const std::string engines = home.Path() + "/engines.ini";
  std::ofstream(engines) << "[Dead]\nUrl=http://127.0.0.1:1/s?q={term}&from={page}\n";
  const CliRun both = RunCli(home, "search song --engines " + engines, err);
  EXPECT_EQ(both.code, 0) << ReadAll(err);
  EXPECT_NE(both.out.find("{\"url\":\"" + site + "a/b/c/d/\",\"status\":\"ok\","),
            std::string::npos)
      << both.out;
  EXPECT_NE(both.out.find("{\"url\":\"" + site +
                          "a/\",\"status\":\"ok\",\"status_text\":"
                          "\"crawled: 5 folders, 2 files\",\"tested_file\":\"\",\"entries\":"
                          "[{\"name\":\"song.txt\",\"size\":1,"),
            std::string::npos)
      << both.out;
  EXPECT_EQ(Lines(both.out).size(), 2u) << both.out;
  EXPECT_NE(ReadAll(err).find("quillbrook-cli: Dead: "), std::string::npos) << ReadAll(err);

  const CliRun none = RunCli(home, "search nowhere --engine Index");
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
}

// The program running with its standard output on a pipe read as it comes.
struct RunningCli {
  pid_t pid = -1;
  int out = -1;
};

RunningCli StartCli(const qbtest::TempDir& home, const std::vector<std::string>& args,
                    const std::string& err) {
  std::vector<std::string> words = {CliCopy(home)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path(),
                                        "XDG_DATA_HOME=" + home.Path() + "/.local/share",
                                        "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errFd, 2);
    close(pipeFds[0]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

// Reads until the text ends with a line feed (to the end of the output when
// whole is set); a run that says nothing for half a minute is taken as hung.
bool ReadOutput(int fd, std::string& text, bool whole) {
  char buffer[4096];
  while (whole || text.empty() || text.back() != '\n') {
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, 30000) <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return n == 0 && whole;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The second LIST of the first run gets no answer; SIGINT then stops the
// crawl, and --resume, with no site named, lists what was left.
TEST(CliCrawl, AnInterruptedCrawlResumesWithoutListingAFolderTwice) {
  const auto folder = [](const std::string& name) {
    return "drwxr-xr-x 2 ftp ftp 4096 Jan 12 10:30 " + name + "\r\n";
  };
  const auto file = [](const std::string& name) {
    return "-rw-r--r-- 1 ftp ftp 5 Jan 12 10:30 " + name + "\r\n";
  };
  FakeFtpServer server;
  qbtest::FtpScript first = qbtest::LoginScript();
  first.On(FtpReply::Line("200 PORT ok"))
      .OnTransfer("150 Opening", {{"127.0.0.1", folder("a") + folder("b") + file("top.txt")}},
                  "226 Done")
      .On(FtpReply::Line("200 PORT ok"))
      .Rest(FtpReply::Silent());
  server.AddSession(first);
  qbtest::FtpScript second = qbtest::LoginScript();
  for (const char* name : {"in-one.txt", "in-other.txt"}) {
    second.On(FtpReply::Line("200 PORT ok"))
        .OnTransfer("150 Opening", {{"127.0.0.1", file(name)}}, "226 Done");
  }
  second.Rest(FtpReply::Line("221 Bye"));
  server.AddSession(second);

  qbtest::TempDir home;
  const std::string err = home.Path() + "/err";
  const std::string site = server.Url("/pub/");
  const RunningCli running =
      StartCli(home, {"crawl", site, "--data-mode", "active", "--timeout", "30"}, err);
  ASSERT_GT(running.pid, 0);
  std::string out;
  const bool firstLine = ReadOutput(running.out, out, false);
  kill(running.pid, firstLine ? SIGINT : SIGKILL);
  const bool ended = ReadOutput(running.out, out, true);
  close(running.out);
  int status = 0;
  waitpid(running.pid, &status, 0);
  ASSERT_TRUE(firstLine && ended) << out << ReadAll(err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << ReadAll(err);
  EXPECT_EQ(CrawledPaths(out), std::vector<std::string>{""}) << out;
  EXPECT_NE(ReadAll(err).find("--resume"), std::string::npos) << ReadAll(err);

  const CliRun resumed = RunCli(home, "crawl --resume --data-mode active --timeout 5", err);
  EXPECT_EQ(resumed.code, 0) << ReadAll(err);
  EXPECT_EQ(CrawledPaths(resumed.out), (std::vector<std::string>{"a/", "b/"})) << resumed.out;
  ASSERT_EQ(server.Sessions(), 2u);
  std::vector<std::string> lists;
  for (const std::string& command : server.Commands(1))
    if (command.rfind("LIST", 0) == 0) lists.push_back(command);
  EXPECT_EQ(lists, (std::vector<std::string>{"LIST -a /pub/a", "LIST -a /pub/b"}));
  // Finished: the names of both runs are in the index, and nothing is left to resume.
  EXPECT_EQ(Lines(RunCli(home, "find .txt").out).size(), 3u);
  const CliRun nothing = RunCli(home, "crawl --resume", err);
  EXPECT_EQ(nothing.code, 0);
  EXPECT_EQ(nothing.out, "");
  EXPECT_NE(ReadAll(err).find("no unfinished crawl"), std::string::npos) << ReadAll(err);
}

// What a terminal must never be sent: C0 controls (line feeds, and tabs when
// allowed, apart), DEL, and C1 controls, in UTF-8 or as bytes 0x80..0x9F
// (none of which the stand-in U+FFFD contains).
bool DrivesNoTerminal(const std::string& text, bool tabs) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (tabs && c == '\t')) continue;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return false;
    // A two-byte character is a C1 control when it encodes U+0080..U+009F; the
    // bytes after a lead byte are its own, not controls.
    if (c >= 0xc2 && c <= 0xf4 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (c == 0xc2 && next <= 0x9f) return false;
      const std::size_t length = c < 0xe0 ? 2 : (c < 0xf0 ? 3 : 4);
      bool whole = i + length <= text.size();
      for (std::size_t k = 1; whole && k < length; ++k)
        whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      if (whole) i += length - 1;
    }
  }
  return true;
}

const std::string X = "\xEF\xBF\xBD";  // U+FFFD

// A file name and a server reply that clear the screen, colour it and retitle
// the terminal; a site argument, a --from line and an unknown option with a C1
// CSI in them; an engine named with an escape. Each is printed, its controls
// shown as stand-ins, and the TSV keeps its fields and lines.
TEST(CliTerminal, ControlBytesFromServersFilesAndArgumentsReachNoTerminal) {
  const std::string hostile =
      "\x1b[2J\x1b[31mPWNED\x1b]0;title\x07 \xc2\x9b\x9b"
      ".txt";
  FakeFtpServer server;
  server.AddSession(qbtest::ListingScript(
      "-rw-r--r-- 1 ftp ftp 10 Jan 12 10:30 " + hostile + "\r\n", FtpReply::Line("150 Opening")));
  FakeFtpServer refusing;
  qbtest::FtpScript script;
  script.Rest(
      FtpReply::Line("530 \x1b]0;owned\x07 no\x9b"
                     "2J"));
  refusing.AddSession(script);
  qbtest::TempDir home;
  const std::string err = home.Path() + "/err";
  // Arguments the shell of popen cannot quote go through a file.
  const std::string arg = home.Path() + "/arg";
  const std::string argText = " \"$(cat '" + arg + "')\"";
  std::ofstream(arg) << "gopher://\xc2\x9b"
                        "31m/";
  const std::string list = home.Path() + "/list";
  std::ofstream(list) << "http://x/\xc2\x9b"
                         "2J\n";
  const CliRun run =
      RunCli(home,
             "explore " + server.Url("/pub/") + " " + refusing.Url("/") + argText + " --from " +
                 list + " --data-mode active --format tsv --no-index" + Fast,
             err);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(DrivesNoTerminal(run.out, true)) << run.out;
  // The name is not UTF-8: shown read as Latin-1, its C1 controls as stand-ins.
  EXPECT_NE(run.out.find("\t" + X + "[2J" + X + "[31mPWNED" + X + "]0;title" + X + " \xc3\x82" + X +
                         X + ".txt\t10\t"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\tfailed\t530 " + X + "]0;owned" + X + " no" + X + "2J\t"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\t'), 14) << run.out;
  std::string said = ReadAll(err);
  EXPECT_TRUE(DrivesNoTerminal(said, false)) << said;
  EXPECT_NE(said.find("quillbrook-cli: argument 3: not an FTP address: gopher://" + X + "31m/\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" line 1: not an FTP address: http://x/" + X + "2J\n"), std::string::npos)
      << said;

  std::ofstream(arg) << "--\x1b[2Jbogus\x9b";
  EXPECT_EQ(RunCli(home, "explore a.example" + argText, err).code, 2);
  EXPECT_EQ(ReadAll(err),
            "quillbrook-cli: unknown option --" + X + "[2Jbogus" + X + " (see --help)\n");

  const std::string engines = home.Path() + "/engines.ini";
  std::ofstream(engines) << "[Bad\x1b(0x]\nUrl=https://127.0.0.1/x\n";
  RunCli(home, "search x --no-explore --engines " + engines, err);
  said = ReadAll(err);
  EXPECT_TRUE(DrivesNoTerminal(said, false)) << said;
  EXPECT_NE(said.find("engine \"Bad" + X + "(0x\""), std::string::npos) << said;
}

// Every local user can read a process's command line (/proc/PID/cmdline, ps):
// once the sites are read, before any connection, their passwords are stars
// there, at the same length, and the rest still shows what runs.
TEST(CliPasswords, APasswordOnTheCommandLineIsOverwrittenWhileTheProgramRuns) {
  FakeFtpServer server;
  qbtest::FtpScript silent;
  silent.Greeting(FtpReply::Silent());
  server.AddSession(silent);
  qbtest::TempDir home;
  const std::string port = std::to_string(server.Port());
  const RunningCli running =
      StartCli(home,
               {"explore", "ftp://joe:s3cret@127.0.0.1:" + port + "/pub/", "ann:pw2@127.0.0.1:1",
                "--timeout", "60", "--retries", "1", "--no-index"},
               "/dev/null");
  ASSERT_GT(running.pid, 0);
  const bool connected = server.WaitForSessions(1, qbtest::Millis(30000));
  std::string cmdline = ReadAll("/proc/" + std::to_string(running.pid) + "/cmdline");
  kill(running.pid, SIGKILL);
  close(running.out);
  waitpid(running.pid, nullptr, 0);
  ASSERT_TRUE(connected) << "the program never connected";
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_EQ(cmdline, CliCopy(home) + " explore ftp://joe:******@127.0.0.1:" + port +
                         "/pub/ ann:***@127.0.0.1:1 --timeout 60 --retries 1 --no-index ");
}

// No HOME and no home in the password database (a preloaded library hides the
// user): no folder of the user's own exists, so nothing is read or written in
// the executable's or the working folder; what needs no folder still answers.
TEST(CliHome, WithoutAHomeFolderARunThatNeedsOneIsRefused) {
  qbtest::TempDir root;
  namespace fs = std::filesystem;
  const std::string prefix = root.Path() + "/usr";
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/lib/quillbrook");
  std::ofstream(prefix + "/lib/quillbrook/FtpRes.so");  // marks an installed tree
  const std::string installed = prefix + "/bin/quillbrook-cli";
  fs::copy_file(QB_CLI_PATH, installed);
  fs::create_directories(root.Path() + "/portable");
  const std::string portable = root.Path() + "/portable/quillbrook-cli";
  fs::copy_file(QB_CLI_PATH, portable);
  const std::string work = root.Path() + "/work";
  fs::create_directories(work);
  const std::string err = root.Path() + "/err";
  const auto run = [&](const std::string& program, const std::string& args) {
    CliRun r;
    const std::string command = "cd '" + work +
                                "' && env -u HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME "
                                "LD_PRELOAD='" QB_NO_HOME_PRELOAD
                                "' ASAN_OPTIONS=verify_asan_link_order=0 timeout 60 '" +
                                program + "' " + args + " 2>'" + err + "'";
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
    char buffer[4096];
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pipe ? pclose(pipe) : -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  };
  const std::string explore = "explore 127.0.0.1:1 --format tsv" + std::string(Fast);

  EXPECT_EQ(run(installed, explore).code, 1);
  EXPECT_NE(ReadAll(err).find("quillbrook-cli: no home folder for the settings"), std::string::npos)
      << ReadAll(err);
  EXPECT_EQ(run(installed, "find gcc").code, 1);
  EXPECT_NE(ReadAll(err).find("quillbrook-cli: no home folder for the local index"),
            std::string::npos)
      << ReadAll(err);
  EXPECT_EQ(run(installed, "--help").code, 0);
  EXPECT_EQ(run(installed, "--version").code, 0);
  // A portable copy keeps its settings beside it; only the index needs a home.
  EXPECT_EQ(run(portable, explore).code, 1);
  EXPECT_NE(ReadAll(err).find("no home folder for the local index"), std::string::npos)
      << ReadAll(err);
  const CliRun unindexed = run(portable, explore + " --no-index");
  EXPECT_EQ(unindexed.code, 1);
  EXPECT_EQ(unindexed.out, "ftp://127.0.0.1:1/\tfailed\tconnect\t\t\t\t\t\n") << ReadAll(err);

  EXPECT_TRUE(fs::is_empty(work)) << "written in the working folder";
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix + "/bin"), fs::directory_iterator()), 1);
}

// The index holds passwords: the folders made for it are the user's alone.
TEST(CliHome, FoldersMadeForTheIndexAreTheUsersAlone) {
  qbtest::TempDir home;
  EXPECT_EQ(RunCli(home, "explore 127.0.0.1:1" + std::string(Fast)).code, 1);
  namespace fs = std::filesystem;
  for (const std::string folder : {"/.local", "/.local/share", "/.local/share/quillbrook"}) {
    EXPECT_EQ(fs::status(home.Path() + folder).permissions() & fs::perms::all, fs::perms::owner_all)
        << folder;
  }
  EXPECT_TRUE(fs::exists(home.Path() + "/.local/share/quillbrook/index.db"));
}

TEST(SiteRecord, JsonKeepsValidUtf8AndReplacesTheRest) {
  // Overlong, surrogate, beyond U+10FFFF, cut short; then a valid 4-byte one.
  EXPECT_EQ(qb::JsonString("\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xe2\x82|\xf0\x9f\x98\x80"),
            "\"\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd\\ufffd|\\ufffd\\ufffd|"
            "\xf0\x9f\x98\x80\"");
}

// Files fetched from vsftpd into a folder of the test's: what lands there is
// the server's file, byte for byte, under the server's name.
class CliGet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(11);
    source_.resize(2 * 1024 * 1024 + 5);
    for (char& c : source_) c = static_cast<char>(random());
    std::filesystem::create_directories(tree_.Path() + "/pub");
    std::ofstream(tree_.Path() + "/pub/a.bin", std::ios::binary) << source_;
    std::ofstream(tree_.Path() + "/pub/b notes.txt") << "second file\n";
    server_ = std::make_unique<qbtest::RealFtpd>(qbtest::Ftpd::Vsftpd, tree_.Path());
    if (!server_->Unavailable().empty()) {
      if (const char* required = std::getenv("QB_REQUIRE_FTPD"); required && *required == '1')
        ADD_FAILURE() << server_->Unavailable();
      GTEST_SKIP() << server_->Unavailable();
    }
    // Canonical, as the program prints the folder.
    std::filesystem::create_directories(home_.Path() + "/dl");
    folder_ = std::filesystem::canonical(home_.Path() + "/dl").string();
  }

  std::vector<std::string> Arrived() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string source_;
  qbtest::TempDir tree_;
  qbtest::TempDir home_;
  std::unique_ptr<qbtest::RealFtpd> server_;
  std::string folder_;
};

// One file named on the command line, the other escaped in a --from list among
// a comment and a blank line; then a .part of other bytes, which is taken as
// the file's beginning and only the rest fetched.
TEST_F(CliGet, FilesArriveWholeAndAPartLeftIsResumed) {
  const std::string err = home_.Path() + "/err";
  const std::string list = home_.Path() + "/list";
  std::ofstream(list) << "# fetched\n\n  " << server_->Url("/pub/b%20notes.txt") << "\n";
  const CliRun run = RunCli(
      home_, "get " + server_->Url("/pub/a.bin") + " --from " + list + " --to " + folder_, err);
  EXPECT_EQ(run.code, 0) << ReadAll(err) << server_->Log();
  std::vector<std::string> lines = Lines(run.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{folder_ + "/a.bin", folder_ + "/b notes.txt"}));
  EXPECT_EQ(Arrived(), (std::vector<std::string>{"a.bin", "b notes.txt"}));
  EXPECT_TRUE(ReadAll(folder_ + "/a.bin") == source_);
  EXPECT_EQ(ReadAll(folder_ + "/b notes.txt"), "second file\n");
  // Standard error is no terminal: a line per file as it ends, the last one counting both.
  const std::vector<std::string> said = Lines(ReadAll(err));
  ASSERT_EQ(said.size(), 2u) << ReadAll(err);
  EXPECT_EQ(said[1].rfind("2/2 files, ", 0), 0u) << said[1];
  for (const std::string& line : said) EXPECT_NE(line.find(": arrived ftp://"), std::string::npos);

  std::filesystem::remove(folder_ + "/a.bin");
  const std::string kept(1000, 'x');
  std::ofstream(folder_ + "/a.bin.part", std::ios::binary) << kept;
  const CliRun resumed = RunCli(home_, "get " + server_->Url("/pub/a.bin") + " --to " + folder_);
  EXPECT_EQ(resumed.code, 0);
  EXPECT_EQ(resumed.out, folder_ + "/a.bin\n");
  EXPECT_TRUE(ReadAll(folder_ + "/a.bin") == kept + source_.substr(kept.size()));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/a.bin.part"));
}

TEST_F(CliGet, AMissingFileFailsTheRunAndTheOtherStillArrives) {
  const std::string missing = server_->Url("/pub/missing.bin");
  const CliRun run = RunCli(
      home_, "get " + missing + " " + server_->Url("/pub/a.bin") + " --sessions 1 --to " + folder_);
  EXPECT_EQ(run.code, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0].rfind("failed: " + missing + ": 550", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], folder_ + "/a.bin");
  EXPECT_EQ(Arrived(), std::vector<std::string>{"a.bin"});
  EXPECT_TRUE(ReadAll(folder_ + "/a.bin") == source_);
}

// SIGINT once bytes are written: the fetch stops, its .part kept for the next get.
TEST_F(CliGet, AnInterruptedGetKeepsItsPart) {
  const auto size = std::uintmax_t{2} << 30;
  std::ofstream(tree_.Path() + "/pub/big.bin").close();
  std::filesystem::resize_file(tree_.Path() + "/pub/big.bin", size);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder_.c_str(), IN_MODIFY), 0);
  const std::string err = home_.Path() + "/err";
  const std::string url = server_->Url("/pub/big.bin");
  const RunningCli running = StartCli(home_, {"get", url, "--to", folder_}, err);
  ASSERT_GT(running.pid, 0);
  pollfd written = {watch, POLLIN, 0};
  const bool wrote = poll(&written, 1, 30000) == 1;
  kill(running.pid, wrote ? SIGINT : SIGKILL);
  close(watch);
  std::string out;
  const bool ended = ReadOutput(running.out, out, true);
  close(running.out);
  int status = 0;
  waitpid(running.pid, &status, 0);
  ASSERT_TRUE(wrote && ended) << out << ReadAll(err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ReadAll(err);
  EXPECT_EQ(out, "failed: " + url + ": stopped\n");
  ASSERT_EQ(Arrived(), std::vector<std::string>{"big.bin.part"});
  const std::uintmax_t part = std::filesystem::file_size(folder_ + "/big.bin.part");
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, size);
  EXPECT_NE(ReadAll(err).find("stopped"), std::string::npos) << ReadAll(err);
}

TEST(CliGetUsage, BadUsageIsOneLineAndTwoNamingWhatIsWrong) {
  qbtest::TempDir home;
  const std::string err = home.Path() + "/err";
  const std::string list = home.Path() + "/list";
  std::ofstream(list) << "# files\nftp://h/a.bin\nftp://h/pub/\n";
  const std::string file = home.Path() + "/plain";
  std::ofstream(file) << "x";
  const std::string locked = home.Path() + "/locked";
  std::filesystem::create_directories(locked);
  chmod(locked.c_str(), 0500);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"get", "no file to get"},
      {"get ftp://h/pub/", "names a folder, not a file: ftp://h/pub/"},
      {"get ftp://h", "names a folder"},
      {"get ftp://h/pub/..", "names a folder"},
      {"get http://h/a.bin", "not an FTP URL: http://h/a.bin"},
      {"get h/a.bin", "not an FTP URL: h/a.bin"},
      {"get ftp://h:0/a.bin", "port"},
      {"get 'ftp://joe:s3cret@h/pub/'", "ftp://joe:******@h/pub/"},
      {"get ftp://h/a.bin --sessions 0", "--sessions wants a number from 1 to 16: 0"},
      {"get ftp://h/a.bin --sessions 17", "--sessions"},
      {"get ftp://h/a.bin --to " + home.Path() + "/none", home.Path() + "/none"},
      {"get ftp://h/a.bin --to " + file, "not a folder"},
      {"get ftp://h/a.bin --to", "--to wants a value"},
      {"get --from " + list, list + " line 3: names a folder"},
      {"get --from " + home.Path() + "/nolist", "cannot read"},
      {"get ftp://h/a.bin --bogus", "unknown option --bogus"},
  };
  // Root writes anywhere.
  if (geteuid() != 0) cases.emplace_back("get ftp://h/a.bin --to " + locked, "cannot write");
  for (const auto& [args, why] : cases) {
    const CliRun run = RunCli(home, args, err);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    const std::string text = ReadAll(err);
    EXPECT_EQ(text.rfind("quillbrook-cli: ", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_NE(text.find(why), std::string::npos) << args << ": " << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
  const CliRun help = RunCli(home, "get --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("quillbrook-cli get URL..."), std::string::npos);
}

}  // namespace

// No thread for the scheduler: the sites come back at once, waiting, saying why,
// instead of after the whole bound.
TEST(ExploreSites, WithoutASchedulerThreadTheSitesComeBackWaiting) {
  qb::SetSchedulerThreadStarter([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  const auto start = std::chrono::steady_clock::now();
  const std::vector<qb::SiteRecord> records =
      qb::ExploreSites({"ftp://127.0.0.1:1/pub/"}, std::chrono::seconds(600));
  qb::SetSchedulerThreadStarter(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, qb::Waiting);
  EXPECT_FALSE(records[0].statusText.empty());
}

// Sites named by a list on a web server: a built-in list whose host the
// settings give, explored (its dead site failing on its own, other schemes left
// out), a list of the engine file crawled, and a list nobody defines refused.
TEST(CliList, TheSitesAListNamesAreExploredAndCrawled) {
  qbtest::TempDir root;
  root.File("pub/song.mp3", 10);
  root.File("pub/deep/x.txt", 1);
  qbtest::PyFtpd ftp(root.Path());
  ASSERT_TRUE(ftp.Ready());
  const std::string site = ftp.Url("/pub/");
  qbtest::HttpTestServer web;
  web.Serve("/mirrors/gentoo/distfiles.xml",
            qbtest::HttpReply::Page("<mirrors><mirror><uri protocol=\"ftp\">" + site +
                                    "song.mp3</uri><uri protocol=\"rsync\">rsync://127.0.0.1/x/"
                                    "</uri><uri protocol=\"https\">https://127.0.0.1/y/</uri>"
                                    "</mirror><mirror><uri protocol=\"ftp\">ftp://127.0.0.1:1/dead/"
                                    "</uri></mirror></mirrors>\n"));
  web.Serve("/mine.txt", qbtest::HttpReply::Page("# mirrors\n# " + site + "\n"));
  qbtest::TempDir home;
  const std::string program = std::filesystem::path(CliCopy(home)).parent_path();
  std::ofstream(program + "/FTP-ZEVO.ini")
      << "[Hosts]\nTestbedGentooMirrors=" << web.HostPort() << "\n";
  std::ofstream(program + "/engines.ini")
      << "[Mine]\nKind=SiteList\nUrl=http://" << web.HostPort() << "/mine.txt\n";
  const std::string err = home.Path() + "/err";

  const CliRun explored =
      RunCli(home, "explore --list testbedgentoomirrors --format tsv" + std::string(Fast), err);
  EXPECT_EQ(explored.code, 0) << ReadAll(err);
  EXPECT_NE(explored.out.find(site + "\tok\tok\t"), std::string::npos) << explored.out;
  EXPECT_NE(explored.out.find("ftp://127.0.0.1:1/dead/\tfailed\tconnect\t"), std::string::npos)
      << explored.out;
  EXPECT_EQ(explored.out.find("127.0.0.1/x/"), std::string::npos) << explored.out;
  EXPECT_EQ(explored.out.find("127.0.0.1/y/"), std::string::npos) << explored.out;

  const CliRun crawled = RunCli(home, "crawl --list Mine --timeout 5", err);
  EXPECT_EQ(crawled.code, 0) << ReadAll(err);
  std::vector<std::string> paths = CrawledPaths(crawled.out);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"", "deep/"})) << crawled.out;

  EXPECT_EQ(RunCli(home, "explore --list nowhere", err).code, 2);
  EXPECT_NE(ReadAll(err).find("no site list named nowhere"), std::string::npos) << ReadAll(err);
  // A list whose page cannot be fetched is said, and explores nothing.
  std::ofstream(program + "/FTP-ZEVO.ini") << "[Hosts]\nTestbedGentooMirrors=127.0.0.1:1\n";
  EXPECT_EQ(RunCli(home, "explore --list TestbedGentooMirrors" + std::string(Fast), err).code, 1);
  EXPECT_NE(ReadAll(err).find("TestbedGentooMirrors: "), std::string::npos) << ReadAll(err);
}
