// The window program's start as outside input and other local users reach it:
// its command line, its messages on standard error, a missing home folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fake_ftp_server.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace {

const std::string X = "\xEF\xBF\xBD";  // U+FFFD

struct Child {
  pid_t pid = -1;
  int errFd = -1;
};

// Starts program with args and exactly the environment given.
Child Start(const fs::path& program, const std::vector<std::string>& args,
            std::vector<std::string> environment) {
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& v : environment) envp.push_back(v.data());
  envp.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) return {};
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(null, 1);
    dup2(err[1], 2);
    close(err[0]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(err[1]);
  close(null);
  return {pid, err[0]};
}

// Everything the child writes to standard error, up to its end.
std::string ErrorsToTheEnd(Child& child) {
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(child.errFd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(child.errFd);
  return out;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool DrivesNoTerminal(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\n') || c == 0x7f || (c >= 0x80 && c <= 0x9f);
  });
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return std::string(name) + "=" + (value ? value : "");
}

class StartupInputTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("QB_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    bin = fs::path(build) / "bin";
    dir =
        fs::temp_directory_path() / ("qb_input_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    // A runtime folder of the test's own: no other running copy is handed the sites.
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A build tree's copy: the program, its resource library and animation.
  fs::path BuildTreeCopy(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* name : {"quillbrook", "FtpRes.so", "ZEVO.avi"})
      fs::copy_file(bin / name, folder / name);
    return folder / "quillbrook";
  }

  std::vector<std::string> Environment(bool display) {
    std::vector<std::string> env = {"HOME=" + (dir / "home").string(),
                                    "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                    "PATH=/usr/bin:/bin",
                                    Variable("GDK_BACKEND"),
                                    Variable("NO_AT_BRIDGE"),
                                    "ASAN_OPTIONS=detect_leaks=0"};
    if (display) {
      env.push_back(Variable("DISPLAY"));
      env.push_back(Variable("XAUTHORITY"));
    }
    return env;
  }

  fs::path bin, dir;
};

}  // namespace

// A bad site is named by its number and skipped, the good one explored; once
// read, its password no longer shows on the command line other users can read.
TEST_F(StartupInputTest, BadSitesAreSkippedAndPasswordsLeaveTheCommandLine) {
  qbtest::FakeFtpServer server;
  qbtest::FtpScript silent;
  silent.Greeting(qbtest::FtpReply::Silent());
  server.AddSession(silent);
  const fs::path program = BuildTreeCopy(dir / "program");
  const std::string port = std::to_string(server.Port());
  Child child = Start(program,
                      {"http://x/\xc2\x9b"
                       "2J",
                       "ftp://joe:s3cret@127.0.0.1:" + port + "/pub/", "bad host"},
                      Environment(true));
  ASSERT_GT(child.pid, 0);
  const bool connected = server.WaitForSessions(1, qbtest::Millis(30000));
  std::ifstream in("/proc/" + std::to_string(child.pid) + "/cmdline");
  std::string cmdline(std::istreambuf_iterator<char>(in), {});
  const bool running = waitpid(child.pid, nullptr, WNOHANG) == 0;
  kill(child.pid, SIGKILL);
  ExitCode(child.pid);
  const std::string said = ErrorsToTheEnd(child);
  ASSERT_TRUE(connected) << "the good site was not explored: " << said;
  EXPECT_TRUE(running);
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_EQ(cmdline, program.string() + " http://x/\xc2\x9b" +
                         "2J ftp://joe:******@127.0.0.1:" + port + "/pub/ bad host ");
  EXPECT_TRUE(DrivesNoTerminal(said)) << said;
  EXPECT_NE(said.find("quillbrook: argument 1: not an FTP address: http://x/" + X + "2J\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("quillbrook: argument 3: "), std::string::npos) << said;
}

// The engine file is the user's, but may come from anywhere: its faults are
// reported on standard error with their controls shown, not obeyed.
TEST_F(StartupInputTest, EngineFileFaultsReachTheTerminalWithoutTheirControls) {
  const fs::path program = BuildTreeCopy(dir / "program");
  std::ofstream(dir / "program" / "engines.ini") << "[Ev\x1b]0;owned\x07il]\nUrl=https://x/\n"
                                                    "Bogus\x9b"
                                                    "2J=1\n";
  Child child = Start(program, {}, Environment(true));
  ASSERT_GT(child.pid, 0);
  std::string said;
  pollfd wait{child.errFd, POLLIN, 0};
  // Read as it comes, until the report's last line has arrived or the pipe ends.
  while (said.find("2J") == std::string::npos && poll(&wait, 1, 30000) == 1) {
    char buf[512];
    const ssize_t n = read(child.errFd, buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  kill(child.pid, SIGKILL);
  ExitCode(child.pid);
  close(child.errFd);
  EXPECT_NE(said.find("cannot be used"), std::string::npos) << said;
  EXPECT_NE(said.find("unknown key \"Bogus" + X + "2J\""), std::string::npos) << said;
  EXPECT_TRUE(DrivesNoTerminal(said)) << said;
}

// Options still end the start before any window, with the usage and code 2;
// what the option said is shown, not obeyed by the terminal.
TEST_F(StartupInputTest, AnUnknownOptionIsShownWithoutItsControls) {
  const fs::path program = BuildTreeCopy(dir / "program");
  Child child = Start(program,
                      {"--\x1b]0;owned\x07\x9b"
                       "2J"},
                      Environment(false));
  ASSERT_GT(child.pid, 0);
  const std::string said = ErrorsToTheEnd(child);
  EXPECT_EQ(ExitCode(child.pid), 2);
  EXPECT_EQ(said.rfind("quillbrook: unknown option --" + X + "]0;owned" + X + X + "2J\nUsage:", 0),
            0u)
      << said;
  EXPECT_TRUE(DrivesNoTerminal(said)) << said;
}

// Without HOME and without a home in the password database (a preloaded
// library hides the user) there is no folder of the user's own: the program
// says so and ends with 1, writing nothing beside itself or where it started;
// --help still answers.
TEST_F(StartupInputTest, WithoutAHomeFolderTheProgramRefusesToStart) {
  const fs::path prefix = dir / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib/quillbrook");
  fs::create_directories(prefix / "share/quillbrook");
  fs::copy_file(bin / "quillbrook", prefix / "bin/quillbrook");
  fs::copy_file(bin / "FtpRes.so", prefix / "lib/quillbrook/FtpRes.so");
  fs::copy_file(bin / "ZEVO.avi", prefix / "share/quillbrook/ZEVO.avi");
  const fs::path portable = BuildTreeCopy(dir / "portable");
  std::vector<std::string> env = Environment(false);
  env.erase(env.begin());  // HOME
  env.push_back("LD_PRELOAD=" QB_NO_HOME_PRELOAD);
  // In place of the one Environment gives: the first of two names is the one read.
  std::erase_if(env, [](const std::string& v) { return v.rfind("ASAN_OPTIONS=", 0) == 0; });
  env.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");

  const auto run = [&](const fs::path& program, const std::vector<std::string>& args) {
    Child child = Start(program, args, env);
    const std::string said = ErrorsToTheEnd(child);
    return std::make_pair(ExitCode(child.pid), said);
  };
  const auto [installedCode, installedSaid] = run(prefix / "bin/quillbrook", {"127.0.0.1:1"});
  EXPECT_EQ(installedCode, 1) << installedSaid;
  EXPECT_NE(installedSaid.find("quillbrook: There is no home folder for the settings"),
            std::string::npos)
      << installedSaid;
  const auto [portableCode, portableSaid] = run(portable, {});
  EXPECT_EQ(portableCode, 1) << portableSaid;
  EXPECT_NE(portableSaid.find("quillbrook: There is no home folder for the local index"),
            std::string::npos)
      << portableSaid;
  EXPECT_EQ(run(prefix / "bin/quillbrook", {"--help"}).first, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix / "bin"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(portable.parent_path() / "index.db"));
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
