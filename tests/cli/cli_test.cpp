// quillbrook-cli as a user runs it: real and scripted FTP servers, bad usage,
// and hostile names in the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
  EXPECT_EQ(
      run.out,
      "{\"url\":\"" + server.Url("/pub/") +
          "\",\"status\":\"ok\",\"status_text\":\"ok\",\"tested_file\":\"song.mp3\","
          "\"entries\":[{\"name\":\"more\",\"size\":0,\"date\":\"\",\"folder\":true},"
          "{\"name\":\"song.mp3\",\"size\":1234,\"date\":\"" +
          run.out.substr(run.out.find("\"date\":\"", run.out.find("song.mp3\",\"size")) + 8, 12) +
          "\",\"folder\":false}]}\n"
          "{\"url\":\"ftp://127.0.0.1:1/\",\"status\":\"failed\",\"status_text\":"
          "\"connect\",\"tested_file\":\"\",\"entries\":[]}\n");

  const CliRun tsv = RunCli(home, "explore 127.0.0.1:1 --format tsv" + std::string(Fast));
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
  EXPECT_NE(run.out.find(R"("name":"q\"b\\s\u0001\u007f\ufffd)"
                         "\xc3\xa9"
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
        "search term --engine Nope", "search a b"}) {
    const CliRun run = RunCli(home, args, err);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    const std::string text = ReadAll(err);
    EXPECT_EQ(text.rfind("quillbrook-cli: ", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  }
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
  EXPECT_EQ(all.out,
            "{\"name\":\"gcc-2.95.tar.gz\",\"size\":9000,\"date\":\"Jan 12 1999\","
            "\"folder\":false,\"url\":\"ftp://a.example/pub/gcc-2.95.tar.gz\","
            "\"site\":\"ftp://a.example/pub/\",\"explored_at\":1000}\n"
            "{\"name\":\"GCC-docs\",\"size\":0,\"date\":\"Jan 12 1999\",\"folder\":true,"
            "\"url\":\"ftp://a.example/pub/GCC-docs/\",\"site\":\"ftp://a.example/pub/\","
            "\"explored_at\":1000}\n"
            "{\"name\":\"gcc\\t\\\"odd\\\".gz\",\"size\":5,\"date\":\"Jan 12 1999\","
            "\"folder\":false,\"url\":\"ftp://a.example/pub/gcc%09%22odd%22.gz\","
            "\"site\":\"ftp://a.example/pub/\",\"explored_at\":1000}\n");
  const CliRun folders = RunCli(home, "find gcc --folders --format tsv");
  EXPECT_EQ(folders.code, 0);
  EXPECT_EQ(folders.out,
            "GCC-docs\t0\tJan 12 1999\t1\tftp://a.example/pub/GCC-docs/\tftp://a.example/pub/"
            "\t1000\n");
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
            "ftp://joe@a.example/pub/\t1000\n");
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

// What a terminal must never be sent: C0 controls (line feeds, and tabs when
// allowed, apart), DEL, and C1 controls, in UTF-8 or as bytes 0x80..0x9F
// (none of which the stand-in U+FFFD contains).
bool DrivesNoTerminal(const std::string& text, bool tabs) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (tabs && c == '\t')) continue;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return false;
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
  EXPECT_NE(run.out.find("\t" + X + "[2J" + X + "[31mPWNED" + X + "]0;title" + X + " " + X + X +
                         ".txt\t10\t"),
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
  std::vector<std::string> words = {
      CliCopy(home),         "explore",   "ftp://joe:s3cret@127.0.0.1:" + port + "/pub/",
      "ann:pw2@127.0.0.1:1", "--timeout", "60",
      "--retries",           "1",         "--no-index"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path(),
                                        "XDG_DATA_HOME=" + home.Path() + "/data",
                                        "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const bool connected = server.WaitForSessions(1, qbtest::Millis(30000));
  std::string cmdline = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(connected) << "the program never connected";
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_EQ(cmdline, words[0] + " explore ftp://joe:******@127.0.0.1:" + port +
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
