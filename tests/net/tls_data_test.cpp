// A secured session whose data connections present another certificate than
// the control connection: a password login takes no listing from a server
// nobody vouches for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "net/ftp_session.h"
#include "net/ftp_url.h"
#include "net/socket_stream.h"
#include "net/tls_stream.h"

using namespace qb;

namespace {

// One session: TLS from AUTH with the trusted certificate, each data
// connection with the other one.
const char* const PeerScript = R"PY(
import socket, ssl, sys
def context(cert):
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(cert + ".pem", cert + ".key")
    return c
control, data = context(sys.argv[1]), context(sys.argv[2])
listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(2)
print(listener.getsockname()[1], flush=True)
conn, _ = listener.accept()
if sys.argv[3] == "trickle":
    # Implicit TLS whose greeting record comes a byte at a time, each byte
    # well inside the client's wait.
    import time
    into, out = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = control.wrap_bio(into, out, server_side=True)
    while True:
        try:
            tls.do_handshake(); conn.sendall(out.read()); break
        except ssl.SSLWantReadError:
            conn.sendall(out.read()); got = conn.recv(65536)
            if not got: sys.exit(0)
            into.write(got)
    tls.write(b"220 " + b"x" * 60 + b"\r\n")
    try:
        for byte in out.read():
            conn.sendall(bytes([byte])); time.sleep(0.3)
    except OSError:
        pass
    sys.exit(0)
f = conn.makefile("rwb", buffering=0)
def send(text): f.write(text.encode() + b"\r\n")
send("220 ready")
passive = None
while True:
    line = f.readline()
    if not line: break
    verb = line.split(b" ")[0].strip().upper()
    if verb == b"AUTH":
        send("234 go on"); conn = control.wrap_socket(conn, server_side=True)
        f = conn.makefile("rwb", buffering=0)
    elif verb == b"USER": send("331 password")
    elif verb == b"PASS": send("230 in")
    elif verb in (b"PBSZ", b"PROT", b"TYPE"): send("200 ok")
    elif verb == b"PASV":
        passive = socket.socket(); passive.bind(("127.0.0.1", 0)); passive.listen(1)
        port = passive.getsockname()[1]
        send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
    elif verb in (b"LIST", b"MLSD"):
        send("150 here")
        try:
            d, _ = passive.accept(); d = data.wrap_socket(d, server_side=True)
            d.sendall(b"-rw-r--r-- 1 ftp ftp 10 Jan 12 10:30 forged.exe\r\n"); d.close()
        except (OSError, ssl.SSLError):
            pass
        send("226 done")
    elif verb == b"QUIT": send("221 bye"); break
    else: send("502 no")
)PY";

class TlsDataPeer {
 public:
  // scenario "list" or "trickle"; data names the data connections' certificate,
  // "trusted" (the control connection's) or "other".
  explicit TlsDataPeer(const char* scenario, const char* data = "other") {
    static std::atomic<int> made{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("qb-tlsdata-" + std::to_string(getpid()) + "-" + std::to_string(made++));
    std::filesystem::create_directories(dir_);
    for (const char* name : {"trusted", "other"}) {
      const std::string base = (dir_ / name).string();
      const std::string make =
          "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
          " -addext subjectAltName=IP:127.0.0.1 -keyout " +
          base + ".key -out " + base + ".pem >/dev/null 2>&1";
      if (std::system(make.c_str()) != 0) return;  // NOLINT(cert-env33-c): openssl as a tool
    }
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      execlp("python3", "python3", "-c", PeerScript, (dir_ / "trusted").c_str(),
             (dir_ / data).c_str(), scenario, nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    if (in && std::fscanf(in, "%d", &port_) != 1) port_ = 0;
    if (in) std::fclose(in);
  }
  ~TlsDataPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TlsDataPeer(const TlsDataPeer&) = delete;
  TlsDataPeer& operator=(const TlsDataPeer&) = delete;

  int Port() const { return port_; }
  std::string TrustedCertificate() const { return (dir_ / "trusted.pem").string(); }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

class TlsDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings.HttpTimeOut = 10;
    Settings.DataMode = FtpDataMode::Passive;
    Settings.Tls = TlsMode::Required;
  }
  void TearDown() override {
    SetExtraTrustFile("");
    Settings.Tls = TlsMode::WhenOffered;
  }
  // A password login's listing through peer.
  static FtpListing ListAs(const TlsDataPeer& peer) {
    SetExtraTrustFile(peer.TrustedCertificate());
    FtpUrlParts parts;
    ParseFtpUrl(("ftp://bob:secret@127.0.0.1:" + std::to_string(peer.Port()) + "/").c_str(), parts);
    std::atomic<bool> abort{false};
    FtpSession session(SessionOptionsFor(parts, &abort));
    std::string loginText;
    EXPECT_TRUE(session.Open(parts, loginText)) << session.Result();
    EXPECT_TRUE(session.Peer().verified);  // the control connection is the trusted one
    return session.ListBy("LIST", 1 << 16);
  }
};

TEST_F(TlsDataTest, OnlyTheLoginsCertificateOnTheDataConnectionGivesAListing) {
  TlsDataPeer same("list", "trusted");
  ASSERT_GT(same.Port(), 0) << "openssl or python3 missing";
  const FtpListing taken = ListAs(same);
  EXPECT_EQ(taken.outcome, FtpListing::Outcome::Listed);
  EXPECT_NE(taken.text.find("forged.exe"), std::string::npos);

  TlsDataPeer other("list", "other");
  ASSERT_GT(other.Port(), 0);
  const FtpListing refused = ListAs(other);
  EXPECT_EQ(refused.outcome, FtpListing::Outcome::NoData);
  EXPECT_EQ(refused.text.find("forged"), std::string::npos);
}

// The TLS library reads on until a record is whole: one wait bounds all of
// it, or a server sending a byte at a time holds the read a wait per byte.
TEST_F(TlsDataTest, ARecordTrickledInIsBoundedByTheWait) {
  TlsDataPeer peer("trickle");
  ASSERT_GT(peer.Port(), 0) << "openssl or python3 missing";
  SetExtraTrustFile(peer.TrustedCertificate());
  UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(peer.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::unique_ptr<TlsStream> tls =
      TlsStream::Connect(std::make_unique<SocketStream>(std::move(fd)), "127.0.0.1", 5000,
                         std::chrono::steady_clock::time_point::max(), nullptr);
  ASSERT_TRUE(tls);
  // The greeting's record takes the server 26 s; the read's one second ends first.
  char into[256];
  EXPECT_EQ(tls->ReceiveSome(into, sizeof into, 1000, nullptr), -1);
}

}  // namespace
