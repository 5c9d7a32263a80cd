#include "net/ftp_channel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "core/settings.h"
#include "tests/support/fake_ftp_server.h"

using namespace qb;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int64_t ReceiveTimeoutMs(int fd) {
  timeval tv{};
  socklen_t length = sizeof tv;
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
  return int64_t{tv.tv_sec} * 1000 + tv.tv_usec / 1000;
}

void SetReceiveTimeoutMs(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A connected pair: the client end for the code under test, the server end
// written by a scripted thread.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings.HttpTimeOut = 3;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    SetReceiveTimeoutMs(client(), 3000);
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int client() const { return fds_[0]; }
  // Writes the pieces with the given delay before each.
  void Serve(std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces) {
    if (writer_.joinable()) writer_.join();
    writer_ = std::thread([this, pieces] {
      for (const auto& [delay, bytes] : pieces) {
        std::this_thread::sleep_for(delay);
        send(fds_[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
      }
    });
  }
  std::string ReadAll() {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) text.append(buf, n);
    return text;
  }

  int fds_[2] = {-1, -1};
  std::thread writer_;
};

TEST_F(ChannelTest, ServerThatNeverFallsSilentIsCutOffAfterSixTimeOuts) {
  Settings.HttpTimeOut = 1;
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    send(fds_[1], "230 ok\r\n", 8, MSG_NOSIGNAL);
    // One byte every 100 ms never leaves the 500 ms of silence that ends a reply.
    for (int i = 0; i < 600 && !stop; ++i) {
      std::this_thread::sleep_for(100ms);
      send(fds_[1], "x", 1, MSG_NOSIGNAL);
    }
  });
  char buf[6000];
  char line[ReplyLineSize] = "";
  const auto start = Clock::now();
  const char* reply = ReadReply(client(), buf, sizeof buf, line);
  const auto took = Clock::now() - start;
  stop = true;
  trickle.join();
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(line, "230 ok");
  EXPECT_LT(took, 20s);  // unbounded, it would run for a minute
  EXPECT_GE(took, 5s);
  EXPECT_EQ(ReceiveTimeoutMs(client()), 1000);
}

TEST_F(ChannelTest, MultiLineReplyIsAnsweredByItsLastLine) {
  Serve({{0ms, "230-Welcome\r\n230-to the archive\r\n"}, {200ms, "230 Logged in\r\n"}});
  char buf[6000];
  char line[ReplyLineSize] = "untouched";
  const char* reply = ReadReply(client(), buf, sizeof buf, line);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(reply, 15), "230 Logged in\r\n");
  EXPECT_STREQ(line, "230 Logged in");
  EXPECT_EQ(std::string(buf), "230-Welcome\r\n230-to the archive\r\n230 Logged in\r\n");
}

TEST_F(ChannelTest, IntermediateReplyIsReplacedByOneWithinTheSilence) {
  Serve({{0ms, "150 Opening\r\n"}, {300ms, "226 Done\r\n"}});
  char buf[6000];
  char line[ReplyLineSize] = {};
  ASSERT_NE(ReadReply(client(), buf, sizeof buf, line), nullptr);
  EXPECT_STREQ(line, "226 Done");
}

TEST_F(ChannelTest, ReplyAfterTheSilenceBelongsToTheNextRead) {
  Serve({{0ms, "150 Opening\r\n"}, {1500ms, "226 Done\r\n"}});
  char buf[6000];
  char line[ReplyLineSize] = {};
  ASSERT_NE(ReadReply(client(), buf, sizeof buf, line), nullptr);
  EXPECT_STREQ(line, "150 Opening");
  ASSERT_NE(ReadReply(client(), buf, sizeof buf, line), nullptr);
  EXPECT_STREQ(line, "226 Done");
}

TEST_F(ChannelTest, LineWithoutItsLineEndDoesNotCount) {
  Serve({{0ms, "200 First\r\n226 Unfinished"}});
  char buf[6000];
  char line[ReplyLineSize] = {};
  const char* reply = ReadReply(client(), buf, sizeof buf, line);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply, buf);
  EXPECT_STREQ(line, "200 First");
}

TEST_F(ChannelTest, NonFinalLinesGiveNoReply) {
  Serve({{0ms, "230-More\r\nhello\r\n12 short\r\n0200 zero\r\n"}});
  char buf[6000];
  char line[ReplyLineSize] = "earlier";
  EXPECT_EQ(ReadReply(client(), buf, sizeof buf, line), nullptr);
  EXPECT_STREQ(line, "earlier");
}

TEST_F(ChannelTest, SilentServerWaitsTheTimeOutAndKeepsTheLine) {
  SetReceiveTimeoutMs(client(), 1000);
  char buf[6000];
  char line[ReplyLineSize] = "earlier";
  const auto start = Clock::now();
  EXPECT_EQ(ReadReply(client(), buf, sizeof buf, line), nullptr);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 5s);
  EXPECT_STREQ(line, "earlier");
  // Nothing was received, so the receive time-out is left as it was.
  EXPECT_EQ(ReceiveTimeoutMs(client()), 1000);
}

TEST_F(ChannelTest, ReceiveTimeOutReturnsToTheSettingAfterData) {
  SetReceiveTimeoutMs(client(), 1000);
  Settings.HttpTimeOut = 7;
  Serve({{0ms, "220 Hi\r\n"}});
  char buf[6000];
  ASSERT_NE(ReadReply(client(), buf, sizeof buf), nullptr);
  EXPECT_EQ(ReceiveTimeoutMs(client()), 7000);
}

TEST_F(ChannelTest, LongReplyLineIsCutAndSmallBufferNeverOverrun) {
  const std::string longLine = "550 " + std::string(700, 'x');
  Serve({{0ms, longLine + "\r\n"}});
  char buf[6000];
  char line[ReplyLineSize] = {};
  ASSERT_NE(ReadReply(client(), buf, sizeof buf, line), nullptr);
  EXPECT_EQ(std::string(line), longLine.substr(0, ReplyLineSize - 1));

  // Only size - 8 bytes are ever read into a buffer.
  Serve({{0ms, "200 A\r\n200 Bxxxxxxxxxxxxxxxxxxxxxx\r\n"}});
  writer_.join();
  char small[24];
  std::memset(small, '#', sizeof small);
  ASSERT_NE(ReadReply(client(), small, 16, line), nullptr);
  EXPECT_STREQ(line, "200 A");
  EXPECT_EQ(small[16], '#');
}

TEST_F(ChannelTest, SendCommandMatchesPrefixOrAlternative) {
  Serve({{0ms, "331 Password please\r\n"}});
  char line[ReplyLineSize] = {};
  char text[ReplyTextSize] = "unchanged";
  EXPECT_TRUE(SendCommand(client(), "USER anonymous\r\n", "2", "3", line, text));
  EXPECT_EQ(ReadAll(), "USER anonymous\r\n");
  EXPECT_STREQ(line, "331 Password please");
  EXPECT_STREQ(text, "331 Password please\r\n");
  writer_.join();

  Serve({{0ms, "530-Go away\r\n530 Login incorrect\r\n"}});
  std::strcpy(text, "unchanged");
  EXPECT_FALSE(SendCommand(client(), "PASS x\r\n", "2", nullptr, line, text));
  EXPECT_STREQ(line, "530 Login incorrect");
  EXPECT_STREQ(text, "unchanged");  // only a successful reply is handed back
}

TEST_F(ChannelTest, SendCommandReplyTextIsCutTo1999) {
  std::string banner;
  while (banner.size() < 3000) banner += "230-" + std::string(60, 'w') + "\r\n";
  Serve({{0ms, banner + "230 Ok\r\n"}});
  char text[ReplyTextSize];
  ASSERT_TRUE(SendCommand(client(), "PASS x\r\n", "2", nullptr, {}, text));
  EXPECT_EQ(std::string(text), banner.substr(0, ReplyTextSize - 1));
}

TEST_F(ChannelTest, SendCommandFailsWhenThePeerHasGone) {
  close(fds_[1]);
  fds_[1] = -1;
  char line[ReplyLineSize] = "kept";
  EXPECT_FALSE(SendCommand(client(), "TYPE A\r\n", "2", nullptr, line));
  EXPECT_STREQ(line, "kept");
}

struct UrlCase {
  const char* url;
  const char* user;
  const char* password;
  const char* host;
  int32_t port;
  const char* path;
};

TEST(ParseFtpUrl, SplitsEveryForm) {
  const UrlCase cases[] = {
      {"ftp://bob:secret@ftp.example.org:2121/pub/", "bob", "secret", "ftp.example.org", 2121,
       "/pub/"},
      {"ftp://ftp.example.org/pub", "anonymous", AnonymousPassword, "ftp.example.org", 21, "/pub"},
      {"ftp://ftp.example.org", "anonymous", AnonymousPassword, "ftp.example.org", 21, "/"},
      {"ftp://host:99", "anonymous", AnonymousPassword, "host", 99, "/"},
      {"ftp://host:abc/x/", "anonymous", AnonymousPassword, "host", 0, "/x/"},
      // An "@" and ":" in the path alone still read as login data.
      {"ftp://host/a:b@c/", "host/a", "b", "c", 21, "/"},
      // A user without a password: the whole "user@host" is taken as the host.
      {"ftp://bob@host/pub/", "anonymous", AnonymousPassword, "bob@host", 21, "/pub/"},
      // A ":" after the first "/" is not a port.
      {"ftp://host/x:1/", "anonymous", AnonymousPassword, "host", 21, "/x:1/"},
      {"ftp:/", "anonymous", AnonymousPassword, "", 21, "/"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    FtpUrlParts parts;
    ParseFtpUrl(c.url, parts);
    EXPECT_STREQ(parts.user, c.user);
    EXPECT_STREQ(parts.password, c.password);
    EXPECT_STREQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_STREQ(parts.path, c.path);
  }
}

TEST(ParseFtpUrl, OutputsAreBounded) {
  const std::string user(200, 'u'), password(200, 'p'), host(300, 'h'), path(900, 'd');
  FtpUrlParts parts;
  ParseFtpUrl(("ftp://" + user + ":" + password + "@h/").c_str(), parts);
  EXPECT_EQ(std::string(parts.user), user.substr(0, 79));
  EXPECT_EQ(std::string(parts.password), password.substr(0, 79));
  ParseFtpUrl(("ftp://" + host).c_str(), parts);
  EXPECT_EQ(std::string(parts.host), host.substr(0, 119));
  ParseFtpUrl(("ftp://h/" + path).c_str(), parts);
  // The URL itself is read to 499 characters: "ftp://h" takes 7 of them.
  EXPECT_EQ(std::string(parts.path), "/" + path.substr(0, 499 - 8));
}

TEST(TimeoutMillis, SaturatesAndKeepsNoBound) {
  EXPECT_EQ(TimeoutMillis(5), 5000);
  EXPECT_EQ(TimeoutMillis(0), 0);
  EXPECT_EQ(TimeoutMillis(-3), 0);
  EXPECT_EQ(TimeoutMillis(INT32_MAX), INT_MAX);
}

TEST(PortCommand, CarriesAddressBytesAndPortHighThenLow) {
  char command[64];
  FormatPortCommand(0x0A010203, 5001, command, sizeof command);
  EXPECT_STREQ(command, "PORT 10,1,2,3,19,137\r\n");
}

// A control connection to a fake server that answers the first command with reply.
class ActiveDataTest : public ::testing::Test {
 protected:
  void Connect(const char* reply) {
    Settings.HttpTimeOut = 5;
    server_.AddSession(
        qbtest::FtpScript().Greeting(qbtest::FtpReply::Silent()).On(qbtest::FtpReply::Line(reply)));
    control_ = socket(AF_INET, SOCK_STREAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(server_.Port());
    inet_pton(AF_INET, "127.0.0.1", &to_.sin_addr);
    ASSERT_EQ(connect(control_, reinterpret_cast<sockaddr*>(&to_), sizeof to_), 0);
  }
  void TearDown() override { close(control_); }

  qbtest::FakeFtpServer server_{"127.0.0.1"};
  int control_ = -1;
  sockaddr_in to_{};
};

TEST_F(ActiveDataTest, AnnouncesTheListenerOnTheControlAddress) {
  Connect("200 PORT ok");
  const int listener = OpenActiveData(control_);
  ASSERT_GE(listener, 0);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(bound.sin_addr.s_addr, to_.sin_addr.s_addr);
  const unsigned port = ntohs(bound.sin_port);
  const auto commands = server_.Commands(0);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0],
            "PORT 127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 255));
  close(listener);
}

TEST_F(ActiveDataTest, RefusedPortGivesNoListener) {
  Connect("500 No");
  EXPECT_EQ(OpenActiveData(control_), -1);
}

}  // namespace
