// `cmake --install` of this build tree into a fresh prefix puts the programs, the menu entry, the icons,
// the help file, the metadata and the documents where a desktop looks for them, and the desktop's own
// validator accepts the entry.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The value of key in the main group of a desktop entry; empty when absent.
std::string EntryValue(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  std::string line;
  bool inMainGroup = false;
  while (std::getline(lines, line)) {
    if (line.starts_with('[')) {
      inMainGroup = line == "[Desktop Entry]";
    } else if (inMainGroup && line.starts_with(key + "=")) {
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

std::string FindInPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return {};
}

TEST(InstallTest, EverythingLandsInItsStandardPlaceAndTheEntryValidates) {
  TemporaryDirectory prefix;
  CliEnvironment environment;
  environment.timeoutMs = 120000;
  const CliRun install = RunProgram(
      QUORVEL_CMAKE, {"--install", QUORVEL_BUILD_DIR, "--prefix", prefix.Path().string()}, environment);
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  struct Installed {
    std::string path;
    bool executable;
  };
  std::vector<Installed> expected = {
      {"bin/quorvel-ftp", true},
      {"lib/quorvel/Help.rtf", false},
      {"share/applications/quorvel.desktop", false},
      {"share/icons/hicolor/scalable/apps/quorvel.svg", false},
      {"share/metainfo/org.quorvel.Quorvel.metainfo.xml", false},
      {"share/doc/quorvel/README.md", false},
      {"share/doc/quorvel/LICENSE", false},
  };
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    expected.push_back({"share/icons/hicolor/" + folder + "/apps/quorvel.png", false});
  }
#ifdef QUORVEL_WINDOW_PROGRAM
  expected.push_back({"lib/quorvel/quorvel", true});
  expected.push_back({"share/quorvel/screenshots/main-window.png", false});
  // The link in bin/ resolves to the program beside its help, which is where the window looks for it.
  const fs::path link = prefix.Path() / "bin/quorvel";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::canonical(link), fs::canonical(prefix.Path() / "lib/quorvel/quorvel"));
#endif
  for (const Installed& file : expected) {
    const fs::path path = prefix.Path() / file.path;
    EXPECT_TRUE(fs::is_regular_file(path)) << file.path;
    EXPECT_EQ(access(path.c_str(), X_OK) == 0, file.executable) << file.path;
  }

  // The window opens the copy beside its executable, in the build tree as after installing.
  const std::string help = ReadFile(fs::path(QUORVEL_DATA_DIR) / "Help.rtf");
  EXPECT_EQ(ReadFile(prefix.Path() / "lib/quorvel/Help.rtf"), help);
  EXPECT_EQ(ReadFile(fs::path(QUORVEL_BUILD_DIR) / "app/Help.rtf"), help);

  const fs::path entryPath = prefix.Path() / "share/applications/quorvel.desktop";
  const std::string entry = ReadFile(entryPath);
  EXPECT_EQ(EntryValue(entry, "Exec"), "quorvel");
  EXPECT_EQ(EntryValue(entry, "Icon"), "quorvel");
  EXPECT_EQ(EntryValue(entry, "Categories"), "Network;FileTransfer;");

  const std::string validator = FindInPath("desktop-file-validate");
  ASSERT_FALSE(validator.empty()) << "desktop-file-validate is missing: install desktop-file-utils";
  const CliRun validation = RunProgram(validator, {entryPath.string()});
  EXPECT_EQ(validation.status, 0);
  // Hints and warnings count too: the entry should give none.
  EXPECT_EQ(validation.out + validation.err, "");

  // The Debian package's own documents stay out of a plain install.
  EXPECT_FALSE(fs::exists(prefix.Path() / "share/doc/quorvel/copyright"));
  EXPECT_FALSE(fs::exists(prefix.Path() / "share/doc/quorvel/changelog.gz"));
}

}  // namespace
