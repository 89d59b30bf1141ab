// What the iscsi port driver is told: the portal list of QORSCSI_PORTS, the
// initiator name and the CHAP credential file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qorscsi/port_selection.h"
#include "qorscsi/ports/iscsi/iscsi_credentials.h"
#include "qorscsi/ports/iscsi/iscsi_portals.h"

namespace {

using namespace qorscsi;

TEST(IscsiPortals, ParseIntoHostPortAndTarget) {
  struct Case {
    const char* text;
    std::vector<std::string> portals;  // Text() of each
  };
  const Case cases[] = {
      {"tapes.example", {"tapes.example:3260"}},
      {"10.1.2.3:3261", {"10.1.2.3:3261"}},
      {"[::1]", {"[::1]:3260"}},
      {"[fe80::1]:860/iqn.2024-01.com.example:tape.1",
       {"[fe80::1]:860/iqn.2024-01.com.example:tape.1"}},
      {"a,b:3262/iqn.x:y", {"a:3260", "b:3262/iqn.x:y"}},
  };
  for (const Case& c : cases) {
    std::vector<IscsiPortal> portals;
    std::string error;
    ASSERT_TRUE(ParseIscsiPortals(c.text, &portals, &error)) << c.text << ": " << error;
    std::vector<std::string> texts;
    for (const IscsiPortal& portal : portals)
      texts.push_back(portal.Text());
    EXPECT_EQ(texts, c.portals) << c.text;
  }
}

TEST(IscsiPortals, RefuseWhatIsNoPortal) {
  const char* bad[] = {
      "",       ",",          "host,",         "host:",
      "host:0", "host:65536", "host:3x",       "::1",
      "[::1",   "[::1]3260",  "[]:3260",       "host/",
      "ho st",  "host/iqn x", "host/iqn/more", "a,b,c,d,e,f,g,h,i,j,k",
  };
  for (const char* text : bad) {
    std::vector<IscsiPortal> portals;
    std::string error;
    EXPECT_FALSE(ParseIscsiPortals(text, &portals, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(IscsiPortals, SelectionHasOneCanonicalTextForTheSharedTables) {
  PortSelection selection;
  std::string error;
  ASSERT_TRUE(ParsePortSelection("iscsi:h1,[::1]:3261/iqn.a:b", &selection, &error)) << error;
  EXPECT_EQ(selection.kind, PortSelection::Kind::kIscsi);
  EXPECT_EQ(selection.canonical, "iscsi:h1:3260,[::1]:3261/iqn.a:b");
  ASSERT_EQ(selection.portals.size(), 2u);
  EXPECT_EQ(selection.portals[1].Host, "::1");

  EXPECT_FALSE(ParsePortSelection("iscsi:", &selection, &error));
  EXPECT_NE(error.find("QORSCSI_PORTS"), std::string::npos) << error;
  EXPECT_EQ(selection.kind, PortSelection::Kind::kLinux);
  EXPECT_FALSE(ParsePortSelection("iscsi", &selection, &error));
  EXPECT_NE(error.find("iscsi:HOST"), std::string::npos) << error;
}

TEST(IscsiInitiator, TheVariableOrAStableNameOfTheHost) {
  EXPECT_EQ(IscsiInitiatorName("iqn.2001-04.com.example:bench-3", "ignored"),
            "iqn.2001-04.com.example:bench-3");
  EXPECT_EQ(IscsiInitiatorName(nullptr, "Bench_PC.lab"), "iqn.2024-01.org.veltr:bench-pc.lab");
  EXPECT_EQ(IscsiInitiatorName("", "bench"), "iqn.2024-01.org.veltr:bench");
}

class ChapFileTest : public ::testing::Test {
 protected:
  ChapFileTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltr-chap-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    path_ = folder_ / "chap";
  }
  ~ChapFileTest() override { std::filesystem::remove_all(folder_); }

  void Write(const std::string& text, mode_t mode = 0600) {
    std::ofstream(path_) << text;
    ASSERT_EQ(chmod(path_.c_str(), mode), 0);
  }
  int Load(std::string* error) { return LoadChapFile(path_.string(), &credentials_, error); }

  std::filesystem::path folder_;
  std::filesystem::path path_;
  ChapCredentials credentials_;
};

constexpr char kSecret[] = "s3cret-Passw0rd";

TEST_F(ChapFileTest, ReadsTheUsersPrivateFile) {
  Write(std::string("# bench target\nusername = operator\npassword = ") + kSecret +
        "\n\ntarget_username=library\ntarget_password=t4rget\n");
  std::string error;
  ASSERT_EQ(Load(&error), 0) << error;
  EXPECT_EQ(credentials_.Username, "operator");
  EXPECT_EQ(credentials_.Password, kSecret);
  EXPECT_EQ(credentials_.TargetUsername, "library");
  EXPECT_EQ(credentials_.TargetPassword, "t4rget");
}

TEST_F(ChapFileTest, RefusesFilesOthersCouldReadOrSwap) {
  const std::string text = std::string("username = operator\npassword = ") + kSecret + "\n";
  std::string error;
  for (mode_t mode : {0640, 0604, 0660}) {
    Write(text, mode);
    EXPECT_EQ(Load(&error), EPERM) << std::oct << mode;
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  }
  Write(text);
  const std::filesystem::path link = folder_ / "link";
  std::filesystem::create_symlink(path_, link);
  EXPECT_EQ(LoadChapFile(link.string(), &credentials_, &error), EPERM);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(LoadChapFile(folder_.string(), &credentials_, &error), EPERM);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Load(&error), EPERM);
    EXPECT_NE(error.find("does not belong"), std::string::npos) << error;
  }
  EXPECT_EQ(LoadChapFile((folder_ / "missing").string(), &credentials_, &error), ENOENT);
  EXPECT_TRUE(credentials_.Password.empty());
}

TEST_F(ChapFileTest, MalformedFilesAreRefusedWithoutSayingTheSecret) {
  const std::string secret = kSecret;
  const std::string cases[] = {
      "username = operator\n" + secret + "\n",            // a line without '='
      "username = operator\npasword = " + secret + "\n",  // an unknown key
      "password = " + secret + "\n",                      // no username
      "username = operator\npassword = " + secret + "\ntarget_username = library\n",
  };
  for (const std::string& text : cases) {
    Write(text);
    std::string error;
    EXPECT_EQ(Load(&error), EINVAL) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
    EXPECT_TRUE(credentials_.Password.empty());
  }
  // A colon typed for the equals sign, and a secret that ends in '=' (as
  // base64 does): what stands before that '=' is the secret too, so no text
  // of the line is said back, only where it is.
  for (const char* line : {"password: c2VjcmV0==", "c2VjcmV0 = x", "pass word c2VjcmV0 = y"}) {
    SCOPED_TRACE(line);
    Write(std::string("username = operator\n") + line + "\n");
    std::string error;
    EXPECT_EQ(Load(&error), EINVAL);
    EXPECT_EQ(error.find("c2VjcmV0"), std::string::npos) << error;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

TEST_F(ChapFileTest, ARefusedFileStopsTheDriverFromStarting) {
  Write(std::string("username = operator\npassword = ") + kSecret + "\n", 0644);
  setenv(kIscsiChapFileVariable, path_.c_str(), 1);
  PortSelection selection;
  std::string error;
  ASSERT_TRUE(ParsePortSelection("iscsi:127.0.0.1:1", &selection, &error));
  EXPECT_EQ(MakePortDriver(selection, &error), nullptr);
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  error.clear();
  EXPECT_NE(MakePortDriver(selection, &error), nullptr) << error;
  unsetenv(kIscsiChapFileVariable);
}

}  // namespace
