// Where the password comes from: a file, the environment, a prompt; never the command line.

#include "PasswordSource.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ExitStatus.h"

namespace {

class PasswordSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/quorvel-password-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Binary mode keeps CR and LF as given. The temporary stream closes at the end of its statement,
  // so the content is written before the path is returned. Each call overwrites the same file.
  std::string FileHolding(const std::string& content) {
    const std::string path = (directory_ / "password").string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // A null environment means the variable is not set, while "" means set but empty. The prompt
  // captures this, so the result must not outlive the fixture.
  PasswordSources Sources(const char* environment, bool terminal) {
    PasswordSources sources;
    sources.environmentValue = environment;
    sources.stdinIsTerminal = terminal;
    sources.prompt = [this](const std::string& prompt) {
      prompted_ = prompt;
      return std::string("typed");
    };
    return sources;
  }

  static CommandLine Options(const std::string& user, const std::string& passwordFile = {}) {
    CommandLine options;
    options.host = "127.0.0.1";
    options.user = user;
    options.passwordFile = passwordFile;
    return options;
  }

  std::filesystem::path directory_;
  // Stays empty until the prompt is called.
  std::optional<std::string> prompted_;
};

TEST_F(PasswordSourceTest, TheFileGivesItsFirstLineAndComesFirst) {
  const std::string file = FileHolding("from file\r\nsecond line\n");
  EXPECT_EQ(ResolvePassword(Options("bob", file), Sources("from env", true)), "from file");
  EXPECT_FALSE(prompted_);
}

TEST_F(PasswordSourceTest, FileContentsUpToTheFirstLineEnd) {
  for (const auto& [content, password] : {std::pair<std::string, std::string>{"", ""},
                                          {"no line end", "no line end"},
                                          {"\nsecond", ""},
                                          {"  blanks kept  \n", "  blanks kept  "},
                                          {"пароль\n", "пароль"}}) {
    EXPECT_EQ(ReadPasswordFile(FileHolding(content)), password) << content;
  }
}

TEST_F(PasswordSourceTest, AFileThatCannotBeReadIsALocalFileError) {
  EXPECT_THROW(ResolvePassword(Options("bob", (directory_ / "missing").string()), Sources(nullptr, false)),
               LocalFileError);
  // On Linux a directory can be opened for reading and only the read fails, so this covers a
  // failure after the open.
  EXPECT_THROW(ReadPasswordFile(directory_.string()), LocalFileError);
}

// An empty value still counts as given, so it ends the search and nobody is asked.
TEST_F(PasswordSourceTest, TheEnvironmentComesBeforeThePromptEvenWhenEmpty) {
  EXPECT_EQ(ResolvePassword(Options("bob"), Sources("from env", true)), "from env");
  EXPECT_EQ(ResolvePassword(Options("bob"), Sources("", true)), "");
  EXPECT_FALSE(prompted_);
}

TEST_F(PasswordSourceTest, ANamedUserOnATerminalIsAsked) {
  EXPECT_EQ(ResolvePassword(Options("bob"), Sources(nullptr, true)), "typed");
  EXPECT_EQ(prompted_, "Password for bob@127.0.0.1: ");
}

// The last two calls have a terminal, so it is the user name that prevents the prompt; "FTP" shows
// that its case does not matter.
TEST_F(PasswordSourceTest, NobodyIsAskedWithoutATerminalOrForAnAnonymousLogin) {
  EXPECT_EQ(ResolvePassword(Options("bob"), Sources(nullptr, false)), "");
  EXPECT_EQ(ResolvePassword(Options("anonymous"), Sources(nullptr, true)), "");
  EXPECT_EQ(ResolvePassword(Options("FTP"), Sources(nullptr, true)), "");
  EXPECT_FALSE(prompted_);
}

TEST_F(PasswordSourceTest, AnAnonymousLoginTakesAPasswordThatIsGiven) {
  EXPECT_EQ(ResolvePassword(Options("anonymous"), Sources("me@example.org", false)), "me@example.org");
}

}  // namespace
