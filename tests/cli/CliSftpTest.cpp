// quorvel-ftp --sftp against OpenSSH's sshd on loopback: host keys, log-in, every command, refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "FileTree.h"
#include "LocalFiles.h"
#include "RealSshServer.h"

namespace {

// Drives the client's SFTP mode against a live SSH server and judges it by exit status, messages
// and the files on both sides. Each test has its own server and two temporary directories: one
// serves as HOME, which keeps the known_hosts of whoever runs the tests out of play, the other
// holds the local files. Sftp pins the server's fingerprint and suits tests where the host key is
// not the subject; those that need other options call RunQuorvelFtp with Environment directly. The
// statuses expected are 0 for success, 1 for a refusal by the server, 2 for wrong usage and 3 for
// a rejected host key or a lost connection.
class CliSftpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SSHD();
    server_ = RealSshServer::Start();
  }

  std::string Target() const { return server_->Host() + ":" + std::to_string(server_->Port()); }

  // A home of its own (no known_hosts unless written), no agent, the password in the environment.
  CliEnvironment Environment(const std::string& password) const {
    CliEnvironment environment;
    environment.variables = {
        {"HOME", home_.Path().string()}, {"SSH_AUTH_SOCK", ""}, {"QUORVEL_PASSWORD", password}};
    environment.workingDirectory = local_.Path().string();
    return environment;
  }

  // The pin stands in for a known_hosts entry, which the empty home does not have. Command words
  // follow the target, so options that belong before it cannot be passed this way.
  CliRun Sftp(std::vector<std::string> command, const std::string& password) const {
    std::vector<std::string> arguments = {
        "--sftp", "-u", server_->User(), "--pin", server_->HostKeyFingerprint(), Target()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return RunQuorvelFtp(arguments, Environment(password));
  }
  CliRun Sftp(std::vector<std::string> command) const {
    return Sftp(std::move(command), server_->Password());
  }

  void WriteKnownHosts(const std::string& file, const std::string& text) const {
    // The home starts empty, so the directories above the file have to be made first.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    WriteLocalFile(file, text);
  }

  std::unique_ptr<RealSshServer> server_;
  TemporaryDirectory home_;
  TemporaryDirectory local_;
};

TEST_F(CliSftpTest, UnknownHostKeyIsRefusedWithItsFingerprintBeforeTheLogIn) {
  // Neither a pin nor a known_hosts file is given, so the client has nothing to check the key
  // against.
  const CliRun run =
      RunQuorvelFtp({"--sftp", "-u", server_->User(), Target(), "pwd"}, Environment(server_->Password()));
  EXPECT_TRUE(EndedWith(run, 3));
  EXPECT_TRUE(Contains(run.err, "unknown")) << run.err;
  EXPECT_TRUE(Contains(run.err, "ssh-ed25519")) << run.err;
  // The message has to carry the fingerprint, so that the user can compare it and pass it to
  // --pin.
  EXPECT_TRUE(Contains(run.err, server_->HostKeyFingerprint())) << run.err;
  // sshd names a user as soon as a log-in request arrives; it must never have seen one.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The log may lag behind the connection; without the pause above, the name could be missing
  // simply because it was not written yet.
  EXPECT_FALSE(Contains(server_->Log(), server_->User())) << server_->Log();
}

TEST_F(CliSftpTest, HostKeyFromKnownHostsPlainHashedOrPinned) {
  const std::string userFile = (home_.Path() / ".ssh/known_hosts").string();
  const std::string ownFile = (home_.Path() / ".config/Quorvel/known_hosts").string();
  struct Case {
    const char* name;
    std::string file;
    bool hashed;
  };
  for (const Case& c : {Case{"plain in ~/.ssh", userFile, false}, Case{"hashed in ~/.ssh", userFile, true},
                        Case{"plain in our own", ownFile, false}}) {
    // Both places are cleared for each case, or a file left by the previous one could let the run
    // through.
    std::filesystem::remove_all(home_.Path() / ".ssh");
    std::filesystem::remove_all(home_.Path() / ".config");
    WriteKnownHosts(c.file, server_->KnownHostsLine(c.hashed));
    const CliRun run =
        RunQuorvelFtp({"--sftp", "-u", server_->User(), Target(), "pwd"}, Environment(server_->Password()));
    EXPECT_TRUE(EndedWith(run, 0)) << c.name;
    // Here pwd gives the real path on the server's disk, unlike the "/" of the FTP tests.
    EXPECT_EQ(run.out, server_->Root().string() + "\n") << c.name;
  }
}

TEST_F(CliSftpTest, ChangedOrWronglyPinnedKeyIsRefused) {
  // Another server's key under this server's name: what an impostor would show.
  const std::unique_ptr<RealSshServer> other = RealSshServer::Start();
  std::string line = other->KnownHostsLine(false);
  // Only the first field, up to the first space, is replaced; key type and key remain the other
  // server's. The bracketed form with a port is how known_hosts names a host on a port other than
  // 22, and it has to match what Target() gives.
  line.replace(0, line.find(' '), "[127.0.0.1]:" + std::to_string(server_->Port()));
  WriteKnownHosts((home_.Path() / ".ssh/known_hosts").string(), line);
  const CliRun changed =
      RunQuorvelFtp({"--sftp", "-u", server_->User(), Target(), "pwd"}, Environment(server_->Password()));
  EXPECT_TRUE(EndedWith(changed, 3));
  EXPECT_TRUE(Contains(changed.err, "CHANGED")) << changed.err;

  // The misleading known_hosts line is still in place, but now the pin is wrong as well.
  const CliRun wrongPin =
      RunQuorvelFtp({"--sftp", "-u", server_->User(), "--pin", other->HostKeyFingerprint(), Target(), "pwd"},
                    Environment(server_->Password()));
  EXPECT_TRUE(EndedWith(wrongPin, 3));
  // The fingerprint named must be the one this server really showed, not the one that was asked
  // for.
  EXPECT_TRUE(Contains(wrongPin.err, server_->HostKeyFingerprint())) << wrongPin.err;
}

TEST_F(CliSftpTest, PasswordAndKeyLogInAndAWrongPassword) {
  EXPECT_TRUE(EndedWith(Sftp({"pwd"}), 0));
  const CliRun wrong = Sftp({"pwd"}, "not-the-password");
  // A rejected password is the server's refusal, hence 1 and not the 3 of a failed connection.
  EXPECT_TRUE(EndedWith(wrong, 1));
  // The password is empty, so only the key file can open the session.
  const CliRun byKey = RunQuorvelFtp({"--sftp", "-u", server_->User(), "--pin", server_->HostKeyFingerprint(),
                                      "--identity", server_->ClientKeyFile(), Target(), "pwd"},
                                     Environment(""));
  EXPECT_TRUE(EndedWith(byKey, 0));
  // Status 0 alone would not tell which method succeeded; the server's log does.
  EXPECT_TRUE(Contains(server_->Log(), "Accepted publickey")) << server_->Log();
}

TEST_F(CliSftpTest, DownloadAndUploadAreByteExact) {
  // An empty file, a single byte, one byte over 32768, a round 1048576 and 196625, which ends in a
  // short piece. The last is smaller than the one before it, so a tail left over from the larger
  // file would show in both directions.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{32769}, size_t{1} << 20, size_t{3 * 65536 + 17}}) {
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    server_->PutFile("down.bin", bytes);
    // From the second round on got.bin already exists, so --force is needed. The put below
    // replaces the remote file without it.
    ASSERT_TRUE(EndedWith(Sftp({"get", "--force", "down.bin", "got.bin"}), 0)) << size;
    EXPECT_TRUE(ReadLocalFile(local_ / "got.bin") == bytes) << size;
    WriteLocalFile(local_ / "up.bin", bytes);
    ASSERT_TRUE(EndedWith(Sftp({"put", "up.bin", "up.bin"}), 0)) << size;
    EXPECT_TRUE(server_->ReadFile("up.bin") == bytes) << size;
  }
}

TEST_F(CliSftpTest, ResumeAndAppend) {
  const std::string bytes = RandomBytes(200000, 7);
  server_->PutFile("whole.bin", bytes);
  // 70001 of the 200000 bytes are there already, which leaves 129999 to fetch.
  WriteLocalFile(local_ / "whole.bin", bytes.substr(0, 70001));
  ASSERT_TRUE(EndedWith(Sftp({"get", "--resume", "whole.bin"}), 0));
  EXPECT_TRUE(ReadLocalFile(local_ / "whole.bin") == bytes);

  server_->PutFile("log.txt", "first ");
  WriteLocalFile(local_ / "more.txt", "second");
  ASSERT_TRUE(EndedWith(Sftp({"put", "--append", "more.txt", "log.txt"}), 0));
  EXPECT_EQ(server_->ReadFile("log.txt"), "first second");
}

TEST_F(CliSftpTest, ListingSizeDirectoriesAndRemoval) {
  server_->PutFile("a file.txt", "12345");
  // These bytes are not valid UTF-8, so the name survives only if the client passes it through
  // without decoding it.
  server_->PutFile("\xcf\xf0\xe8\xe2\xe5\xf2.txt", "cp1251");  // "Привет" in cp1251
  server_->MakeDirectory("sub");
  const CliRun list = Sftp({"ls"});
  ASSERT_TRUE(EndedWith(list, 0));
  EXPECT_TRUE(Contains(list.out, " 5 ")) << list.out;
  // The name ends its line and keeps its space, so it must not be cut at the blank.
  EXPECT_TRUE(Contains(list.out, " a file.txt\n")) << list.out;
  // A long listing marks a directory with a leading d; the newline in front ties the letter to the
  // start of a line.
  EXPECT_TRUE(Contains(list.out, "\nd")) << list.out;
  EXPECT_TRUE(Contains(list.out, " \xcf\xf0\xe8\xe2\xe5\xf2.txt\n")) << list.out;
  const CliRun names = Sftp({"nlst"});
  EXPECT_TRUE(Contains(names.out, "sub\n")) << names.out;

  const CliRun size = Sftp({"size", "a file.txt"});
  EXPECT_EQ(size.out, "5\n");
  // The same raw bytes now go the other way, from the command line to the server.
  ASSERT_TRUE(EndedWith(Sftp({"get", "\xcf\xf0\xe8\xe2\xe5\xf2.txt", "raw.txt"}), 0));
  EXPECT_EQ(ReadLocalFile(local_ / "raw.txt"), "cp1251");

  EXPECT_TRUE(EndedWith(Sftp({"mkdir", "new"}), 0));
  EXPECT_TRUE(std::filesystem::is_directory(server_->Root() / "new"));
  // Written out in full because -C has to stand before the target, where Sftp has no room for it.
  const CliRun inside = RunQuorvelFtp(
      {"--sftp", "-u", server_->User(), "--pin", server_->HostKeyFingerprint(), "-C", "new", Target(), "pwd"},
      Environment(server_->Password()));
  EXPECT_EQ(inside.out, (server_->Root() / "new").string() + "\n");
  EXPECT_TRUE(EndedWith(Sftp({"rmdir", "new"}), 0));
  EXPECT_FALSE(std::filesystem::exists(server_->Root() / "new"));
  EXPECT_TRUE(EndedWith(Sftp({"rm", "a file.txt"}), 0));
  EXPECT_FALSE(std::filesystem::exists(server_->Root() / "a file.txt"));
}

TEST_F(CliSftpTest, RefusalsCarryTheServersMessageAndLeaveNoLocalFile) {
  const CliRun missing = Sftp({"get", "missing.bin", "missing.bin"});
  EXPECT_TRUE(EndedWith(missing, 1));
  EXPECT_TRUE(Contains(missing.err, "No such file")) << missing.err;
  // A failed download must not leave an empty file under the local name.
  EXPECT_FALSE(std::filesystem::exists(local_ / "missing.bin"));
  EXPECT_TRUE(EndedWith(Sftp({"size", "missing.bin"}), 1));
  EXPECT_TRUE(EndedWith(Sftp({"rm", "missing.bin"}), 1));

  server_->MakeDirectory("locked", false);
  WriteLocalFile(local_ / "up.bin", "data");
  // The local file is fine, so the refusal can only concern the remote directory.
  const CliRun denied = Sftp({"put", "up.bin", "locked/up.bin"});
  EXPECT_TRUE(EndedWith(denied, 1));
  EXPECT_TRUE(Contains(denied.err, "Permission denied")) << denied.err;
}

TEST_F(CliSftpTest, TreesGoBothWaysByteExactAndARefusedFileIsNamed) {
  const std::vector<TreeEntry> entries = ThreeLevelTree(true);
  PutTree(*server_, "tree", entries);
  server_->PutFile("tree/secret.bin", "secret");
  // With no permission bits left, an ordinary user's server cannot open the file, though it still
  // appears in the listing.
  ASSERT_EQ(chmod((server_->Root() / "tree/secret.bin").c_str(), 0), 0);

  const CliRun get = Sftp({"get", "-r", "tree"});
  // One refused file makes the whole run end with 1, even though the rest of the tree arrives.
  EXPECT_TRUE(EndedWith(get, 1));
  EXPECT_TRUE(Contains(get.err, "'secret.bin': server refused: ")) << get.err;
  EXPECT_TRUE(Contains(get.err, "Permission denied")) << get.err;
  // Built from the entries alone, without secret.bin, so the comparison also fails if an empty
  // file of that name was left behind.
  const FileTree expected = LocalTreeOf(entries);
  const FileTree arrived = ReadTree(local_.Path() / "tree");
  EXPECT_TRUE(arrived == expected) << Describe(arrived);

  // Sends back the tree that the download above has just written, so this half depends on the
  // first.
  ASSERT_TRUE(EndedWith(Sftp({"put", "-r", "tree", "back"}), 0));
  const FileTree sent = ReadTree(server_->Root() / "back");
  EXPECT_TRUE(sent == expected) << Describe(sent);
}

// Lets a frozen server go on however the test ends, so that its processes can be stopped.
class ThawAtEnd {
 public:
  // Only remembers the server; freezing it is left to the test.
  explicit ThawAtEnd(RealSshServer& server) : server_(server) {}
  ~ThawAtEnd() { server_.Thaw(); }
  // A copy would thaw the server at its own end, possibly in the middle of the test.
  ThawAtEnd(const ThawAtEnd&) = delete;
  ThawAtEnd& operator=(const ThawAtEnd&) = delete;

 private:
  // Not owned: the server must outlive the guard, as the fixture's does.
  RealSshServer& server_;
};

// True once the file has grown past nothing, within a bounded wait.
bool StartsGrowing(const std::filesystem::path& file) {
  // 1000 tries with 10 ms between them, so about 10 seconds at most.
  for (int i = 0; i < 1000; ++i) {
    std::error_code ignored;
    // The file may not exist yet. file_size then returns the largest value of its type, which is
    // above zero, so the error code has to be checked too.
    if (std::filesystem::file_size(file, ignored) > 0 && !ignored) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(CliSftpTest, AServerFrozenDuringATransferEndsItWithinTheTimeout) {
  // Far more than a loopback link moves before the freeze, and no room taken on either disk.
  constexpr uint64_t kSize = uint64_t{16} << 30;
  constexpr int kTimeoutMs = 2000;
  server_->PutSparseFile("huge.bin", kSize);
  { std::ofstream{local_ / "huge.bin"}; }
  // resize_file needs an existing file, hence the empty one made above. Growing it this way leaves
  // a hole instead of writing 16 GiB.
  std::filesystem::resize_file(local_ / "huge.bin", kSize);
  struct Case {
    std::vector<std::string> command;
    // The file on the receiving side: local for get, on the server for put.
    std::filesystem::path growing;
  };
  for (const Case& c : {Case{{"get", "huge.bin", "got.bin"}, local_ / "got.bin"},
                        Case{{"put", "huge.bin", "sent.bin"}, server_->Root() / "sent.bin"}}) {
    std::vector<std::string> arguments = {"--sftp",
                                          "-u",
                                          server_->User(),
                                          "--pin",
                                          server_->HostKeyFingerprint(),
                                          "--timeout",
                                          std::to_string(kTimeoutMs),
                                          Target()};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    // The run blocks until the client ends, so it needs its own thread while this one freezes the
    // server.
    auto run = std::async(std::launch::async,
                          [&] { return RunQuorvelFtp(arguments, Environment(server_->Password())); });
    // Declared after the future and so destroyed first: if a check stops the test, the server
    // thaws before the future's destructor waits for the run. It also thaws the server for the
    // next case.
    const ThawAtEnd thaw(*server_);
    // Freezing only after bytes have arrived puts the stall inside the transfer and not in the
    // log-in.
    ASSERT_TRUE(StartsGrowing(c.growing)) << c.command[0];
    server_->Freeze();
    const auto frozen = std::chrono::steady_clock::now();
    const CliRun ended = run.get();
    const auto waited = std::chrono::steady_clock::now() - frozen;
    EXPECT_TRUE(EndedWith(ended, 3)) << c.command[0];
    // The limit plus slack for a busy machine: a hang would last until the run's own kill.
    EXPECT_LT(waited, std::chrono::milliseconds(kTimeoutMs + 8000)) << c.command[0];
  }
}

TEST_F(CliSftpTest, FtpOnlyOptionsAreUsageErrors) {
  // No server is started: status 2 instead of 3 shows that the arguments are turned down before
  // any connection to h. The last two rows cover a malformed fingerprint and --identity without
  // --sftp.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--sftp", "--tls", "h", "pwd"},
                                                    {"--sftp", "--active", "h", "pwd"},
                                                    {"--sftp", "--ascii", "h", "pwd"},
                                                    {"--sftp", "h", "quote", "NOOP"},
                                                    {"--sftp", "--pin", "AA:BB", "h", "pwd"},
                                                    {"--identity", "k", "h", "pwd"}}) {
    EXPECT_TRUE(EndedWith(RunQuorvelFtp(arguments), 2)) << arguments[1];
  }
}

}  // namespace
