// quorvel-ftp against real servers (vsftpd and pyftpdlib on loopback), in passive and active mode:
// every command, byte-exact transfers both ways, resume, names in Cyrillic, the trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "RealFtpServer.h"

namespace {

// Runs the client against a live FTP server, once for each pairing of server kind and transfer
// mode, and judges it by exit status, by its two output streams and by the files left on both
// sides. SetUp starts a fresh server per test; Run turns the test parameter into arguments and
// works in the fixture's temporary directory, so a relative name given to the client and
// Local(name) mean the same file. Tests place content through the server object or on the local
// disk, call Run, and compare what came out. Several of them build on files left by their own
// earlier runs, so the order of steps within a test matters.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // A final newline opens no extra entry: "a\nb\n" gives two lines and an empty text gives none. A
  // carriage return stays in its line.
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Takes its argument by value, so the caller's lines keep their order. Used where the order of a
// listing is the server's choice.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class CliRealServerTest : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server_ = RealFtpServer::Start(GetParam().kind);
  }

  // quorvel-ftp [login and mode, then options] HOST:PORT command..., run inside the local directory.
  CliRun Run(const std::vector<std::string>& command, const std::vector<std::string>& options = {},
             const std::string& password = "") {
    std::vector<std::string> arguments{"--user", server_->User()};
    // Passive mode gets no flag at all, so those runs also rest on it being the client's default.
    if (!GetParam().passive) {
      arguments.push_back("--active");
    }
    // Options stand before the address and command words after it. An option placed in the
    // command, such as --force after get, therefore tests that the client takes options there too.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(server_->Host() + ":" + std::to_string(server_->Port()));
    arguments.insert(arguments.end(), command.begin(), command.end());
    CliEnvironment environment;
    // The password goes through the environment, not the argument list. An empty parameter means
    // the server's real password, so this helper cannot try an empty one.
    environment.variables = {{"QUORVEL_PASSWORD", password.empty() ? server_->Password() : password}};
    environment.workingDirectory = local_.Path().string();
    return RunQuorvelFtp(arguments, environment);
  }

  std::string Local(const std::string& name) const { return local_ / name; }

  std::unique_ptr<RealFtpServer> server_;
  TemporaryDirectory local_;
};

// Plain downloads to a file go socket → pipe → file inside the kernel; an empty file and one that
// ends in a short block must arrive as exactly as one of many blocks.
TEST_P(CliRealServerTest, GetWritesTheRemoteFileByteForByte) {
  for (const size_t size : {size_t{0}, size_t{3 * 1024 * 1024 + 123}}) {
    SCOPED_TRACE(size);
    const std::string content = MixedBytes(size);
    server_->PutFile("pub/data.bin", content);

    // The second round finds the data.bin of the first, and without --force the client would
    // refuse it with status 4.
    const CliRun run = Run({"get", "--force", "pub/data.bin"});
    ASSERT_TRUE(EndedWith(run, 0));
    // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print
    // megabytes of binary data.
    EXPECT_TRUE(ReadLocalFile(Local("data.bin")) == content) << "the download differs";
    // A get that succeeds is silent on both streams unless progress or a trace is asked for.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

TEST_P(CliRealServerTest, GetToStandardOutputWritesOnlyTheFile) {
  const std::string content = MixedBytes(1024 * 1024 + 7);
  server_->PutFile("data.bin", content);

  const CliRun run = Run({"get", "data.bin", "-"});
  ASSERT_TRUE(EndedWith(run, 0));
  // The size is checked first: a stray message mixed into standard output shows here as extra
  // bytes, apart from damaged content.
  EXPECT_EQ(run.out.size(), content.size());
  EXPECT_TRUE(run.out == content) << "standard output differs from the file";
  // The dash must be taken as standard output and not as the name of a local file.
  EXPECT_FALSE(std::filesystem::exists(Local("-")));
}

TEST_P(CliRealServerTest, PutStoresTheLocalFileByteForByteAndAppends) {
  const std::string first = MixedBytes(2 * 1024 * 1024 + 5);
  const std::string second = MixedBytes(1000).substr(500);
  WriteLocalFile(Local("up.bin"), first);
  WriteLocalFile(Local("more.bin"), second);
  server_->MakeDirectory("in");

  ASSERT_TRUE(EndedWith(Run({"put", "up.bin", "in/stored.bin"}), 0));
  EXPECT_TRUE(server_->ReadFile("in/stored.bin") == first) << "the upload differs";

  // Works on the file stored by the run before. An upload that replaced it would leave 500 bytes
  // instead of 2097157 + 500 = 2097657.
  ASSERT_TRUE(EndedWith(Run({"put", "--append", "more.bin", "in/stored.bin"}), 0));
  EXPECT_TRUE(server_->ReadFile("in/stored.bin") == first + second) << "the append differs";

  // Without a remote name the file keeps its own.
  ASSERT_TRUE(EndedWith(Run({"put", local_ / "more.bin"}), 0));
  // The argument was a full local path; only its last component may become the remote name, in the
  // log-in directory.
  EXPECT_EQ(server_->ReadFile("more.bin"), second);
}

TEST_P(CliRealServerTest, AnExistingLocalFileIsRefusedUnlessReplacedOrResumed) {
  const std::string content = MixedBytes(1536 * 1024);
  server_->PutFile("data.bin", content);
  const std::string mine = "my own data, not to be lost";
  WriteLocalFile(Local("data.bin"), mine);

  const CliRun refused = Run({"get", "data.bin"});
  // Status 4 stands apart from 1, which the tests expect when the server refuses.
  EXPECT_TRUE(EndedWith(refused, 4));
  EXPECT_TRUE(Contains(refused.err, "data.bin' exists")) << refused.err;
  // The refusal has to come before the local file is opened for writing, or its content would
  // already be gone.
  EXPECT_EQ(ReadLocalFile(Local("data.bin")), mine);

  // The local file is longer than what replaces it below: nothing of it may remain.
  WriteLocalFile(Local("short.bin"), content.substr(0, 1000));
  server_->PutFile("short.bin", content.substr(0, 10));
  ASSERT_TRUE(EndedWith(Run({"get", "--force", "short.bin"}), 0));
  EXPECT_EQ(ReadLocalFile(Local("short.bin")), content.substr(0, 10));

  // What is there already is kept as it is, so a resume that fetched the whole file again would show.
  const std::string kept(700001, 'K');
  // The 700001 bytes of 'K' differ from the server's content on purpose. Resuming must fetch only
  // the 1572864 - 700001 = 872863 bytes from that offset on and leave the filler in front
  // untouched.
  WriteLocalFile(Local("data.bin"), kept);
  ASSERT_TRUE(EndedWith(Run({"get", "data.bin", "--resume"}), 0));
  EXPECT_TRUE(ReadLocalFile(Local("data.bin")) == kept + content.substr(kept.size()))
      << "the resumed download differs";
}

TEST_P(CliRealServerTest, ProgressOnRequestEndsAtTheWholeFile) {
  // Not a whole number of blocks: the last short one must count too.
  server_->PutFile("data.bin", MixedBytes(1536 * 1024 + 1000));
  WriteLocalFile(Local("up.bin"), MixedBytes(512 * 1024));

  const CliRun get = Run({"get", "data.bin"}, {"--progress"});
  ASSERT_TRUE(EndedWith(get, 0));
  // back() on an empty vector is undefined, so the test has to stop here if nothing was printed.
  ASSERT_FALSE(Lines(get.err).empty());
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  // 1573864 bytes are 1.5009 MiB and show as 1.5; what follows the size is left unchecked.
  EXPECT_EQ(Lines(get.err).back().rfind("100%  1.5 MiB  ", 0), 0u) << get.err;

  const CliRun put = Run({"put", "up.bin"}, {"--progress"});
  ASSERT_TRUE(EndedWith(put, 0));
  ASSERT_FALSE(Lines(put.err).empty());
  EXPECT_EQ(Lines(put.err).back().rfind("100%  512.0 KiB  ", 0), 0u) << put.err;
}

TEST_P(CliRealServerTest, ListingsShowTheDirectory) {
  server_->PutFile("a.txt", "a");
  server_->PutFile("b.txt", "bb");
  server_->PutFile("sub/inner.txt", "inner");

  const CliRun names = Run({"nlst"});
  ASSERT_TRUE(EndedWith(names, 0));
  // The bare names only, with the directory among them and nothing from inside it.
  EXPECT_EQ(Sorted(Lines(names.out)), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));

  const CliRun list = Run({"ls"});
  ASSERT_TRUE(EndedWith(list, 0));
  const std::vector<std::string> lines = Lines(list.out);
  for (const char* name : {"a.txt", "b.txt", "sub"}) {
    // Exactly one line must hold the name. The length limit asks for a line with details: a bare
    // "a.txt" has 5 characters and would not count.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return line.size() > 10 && Contains(line, name); }),
        1)
        << list.out;
  }
  // Lines must reach standard output ending in a bare newline, without a carriage return.
  EXPECT_EQ(list.out.find('\r'), std::string::npos);

  const CliRun inner = Run({"ls", "sub"});
  ASSERT_TRUE(EndedWith(inner, 0));
  EXPECT_TRUE(Contains(inner.out, "inner.txt")) << inner.out;
  EXPECT_FALSE(Contains(inner.out, "a.txt")) << inner.out;
}

TEST_P(CliRealServerTest, DirectoryAndFileCommands) {
  ASSERT_TRUE(EndedWith(Run({"mkdir", "made"}), 0));
  // Looks at the server's own disk, so a client that merely reports success does not pass.
  EXPECT_TRUE(std::filesystem::is_directory(server_->Root() / "made"));

  const CliRun pwd = Run({"pwd"}, {"-C", "made"});
  ASSERT_TRUE(EndedWith(pwd, 0));
  EXPECT_EQ(pwd.out, "/made\n");

  server_->PutFile("made/file.bin", std::string(12345, 'x'));
  // The directory is given here by the long option and an absolute path, above by the short one
  // and a relative path; both must lead to the same place.
  const CliRun size = Run({"size", "file.bin"}, {"--cwd", "/made"});
  ASSERT_TRUE(EndedWith(size, 0));
  EXPECT_EQ(size.out, "12345\n");

  // The file has to go first, because a directory that still holds something cannot be removed by
  // rmdir.
  ASSERT_TRUE(EndedWith(Run({"rm", "made/file.bin"}), 0));
  EXPECT_FALSE(std::filesystem::exists(server_->Root() / "made" / "file.bin"));
  ASSERT_TRUE(EndedWith(Run({"rmdir", "made"}), 0));
  EXPECT_FALSE(std::filesystem::exists(server_->Root() / "made"));
}

TEST_P(CliRealServerTest, QuotePrintsTheReplyAsItArrived) {
  const CliRun noop = Run({"quote", "NOOP"});
  ASSERT_TRUE(EndedWith(noop, 0));
  // The space after the code marks the last line of an FTP reply, and here it must also be the
  // only one.
  EXPECT_EQ(noop.out.rfind("200 ", 0), 0u) << noop.out;
  EXPECT_EQ(Lines(noop.out).size(), 1u) << noop.out;

  // A multi-line reply keeps every line whole, the inner ones included.
  const CliRun help = Run({"quote", "HELP"});
  ASSERT_TRUE(EndedWith(help, 0));
  const std::vector<std::string> lines = Lines(help.out);
  // Three lines at least, so that there is an inner one between the opening "214-" and the closing
  // "214 ".
  ASSERT_GE(lines.size(), 3u) << help.out;
  EXPECT_EQ(lines.front().rfind("214-", 0), 0u);
  EXPECT_EQ(lines.back().rfind("214 ", 0), 0u);
  EXPECT_TRUE(Contains(help.out, "RETR")) << help.out;
  EXPECT_EQ(help.out.find('\r'), std::string::npos);

  const CliRun unknown = Run({"quote", "XYZZY", "now"});
  EXPECT_TRUE(EndedWith(unknown, 1));
  // Only "50" is fixed, which leaves the last digit of the code to the server. The refusal goes to
  // standard error and standard output stays empty.
  EXPECT_EQ(unknown.err.rfind("quorvel-ftp: server refused: 50", 0), 0u) << unknown.err;
  EXPECT_EQ(unknown.out, "");
}

// One command the server must turn down. The name only labels a failed check; wrongPassword makes
// the log-in itself the refused step.
struct Refusal {
  std::string name;
  std::vector<std::string> command;
  std::vector<std::string> options;
  bool wrongPassword;
};

TEST_P(CliRealServerTest, RefusalsEndWithStatusOneAndTheServersReply) {
  // Needed by the mkdir row, which must collide with an existing name.
  server_->PutFile("exists.txt", "x");
  const Refusal refusals[] = {
      {"get of a missing file", {"get", "missing.bin"}, {}, false},
      {"rm of a missing file", {"rm", "missing.bin"}, {}, false},
      {"size of a missing file", {"size", "missing.bin"}, {}, false},
      {"rmdir of a missing directory", {"rmdir", "missing"}, {}, false},
      {"mkdir of an existing name", {"mkdir", "exists.txt"}, {}, false},
      {"--cwd into a missing directory", {"pwd"}, {"-C", "missing"}, false},
      {"a wrong password", {"pwd"}, {}, true},
  };
  for (const Refusal& refusal : refusals) {
    // The empty string makes Run fall back to the right password.
    const CliRun run = Run(refusal.command, refusal.options, refusal.wrongPassword ? "wrong" : "");
    EXPECT_TRUE(EndedWith(run, 1)) << refusal.name;
    EXPECT_TRUE(Contains(run.err, "server refused: 5")) << refusal.name << ": " << run.err;
    // One line per refusal: the server's reply must not be followed by a second message from the
    // client.
    EXPECT_EQ(Lines(run.err).size(), 1u) << refusal.name << ": " << run.err;
  }
  // The refused download left no empty file behind.
  EXPECT_FALSE(std::filesystem::exists(Local("missing.bin")));
}

TEST_P(CliRealServerTest, CyrillicNamesTravelByteForByte) {
  const std::string name = "Отчёт за май.txt";
  // The CR LF and the bytes after it would change if the transfer converted line ends.
  const std::string content = "Привет, мир\r\n" + MixedBytes(70000);
  WriteLocalFile(Local(name), content);

  ASSERT_TRUE(EndedWith(Run({"mkdir", "Папка"}), 0));
  // -C changes the remote directory only: the local name is still looked up in the working
  // directory, and the file lands inside the new folder.
  ASSERT_TRUE(EndedWith(Run({"put", name}, {"-C", "Папка"}), 0));
  EXPECT_TRUE(server_->ReadFile("Папка/" + name) == content);

  const CliRun names = Run({"nlst"}, {"-C", "Папка"});
  ASSERT_TRUE(EndedWith(names, 0));
  // Equality with a single entry shows that the name, spaces included, came back as one line with
  // no byte changed.
  EXPECT_EQ(Lines(names.out), std::vector<std::string>{name});

  ASSERT_TRUE(EndedWith(Run({"get", "Папка/" + name, "копия.txt"}), 0));
  EXPECT_TRUE(ReadLocalFile(Local("копия.txt")) == content);

  const CliRun pwd = Run({"pwd"}, {"-C", "Папка"});
  ASSERT_TRUE(EndedWith(pwd, 0));
  EXPECT_EQ(pwd.out, "/Папка\n");
}

TEST_P(CliRealServerTest, TraceShowsTheTrafficButNeverThePassword) {
  const CliRun run = Run({"pwd"}, {"--trace", "--verbose", "--ascii"});
  ASSERT_TRUE(EndedWith(run, 0));
  // The trace goes to standard error, so the command's own answer stays alone on standard output.
  EXPECT_EQ(run.out, "/\n");
  EXPECT_TRUE(Contains(run.err, ": USER " + server_->User() + "<EOL>")) << run.err;
  // The PASS command still appears, with its argument left blank.
  EXPECT_TRUE(Contains(run.err, ": PASS <EOL>")) << run.err;
  EXPECT_TRUE(Contains(run.err, ": TYPE A<EOL>")) << run.err;
  EXPECT_TRUE(Contains(run.err, ": PWD<EOL>")) << run.err;
  EXPECT_TRUE(Contains(run.err, "Recv ")) << run.err;
  // --verbose adds the client's own status texts.
  EXPECT_TRUE(Contains(run.err, "Connecting to 127.0.0.1.")) << run.err;
  EXPECT_FALSE(Contains(run.err, server_->Password())) << run.err;
}

// SetupName joins the server kind with Passive or Active. GoogleTest needs these names to be
// unique, so a new row must differ in one of the two.
INSTANTIATE_TEST_SUITE_P(Servers, CliRealServerTest,
                         ::testing::Values(Setup{FtpServerKind::Vsftpd, true},
                                           Setup{FtpServerKind::Vsftpd, false},
                                           Setup{FtpServerKind::Pyftpdlib, true},
                                           Setup{FtpServerKind::Pyftpdlib, false}),
                         SetupName);

}  // namespace
