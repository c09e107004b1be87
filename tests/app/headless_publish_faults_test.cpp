// Publishing tried as a careless or hostile user would: remotes that are no
// remotes, configurations rclone cannot read, secrets in every form in a
// remote that cannot be reached, and a remote that answers "no".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "app/headless_fixture.h"
#include "support/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Log texts of publishing (publish/diary_publisher.h).
constexpr const char* kGoneLine = "公開先に接続できません（つながるまで再試行します）: ";
constexpr const char* kBackLine = "公開先に再び接続しました。送信待ちのファイル: ";
constexpr const char* kRefusedLine = "公開先が送信を拒否しました（間隔を広げて再試行します）: ";
constexpr const char* kNotRemoteLine =
    "公開先はrcloneのリモート（名前:パス）か保存フォルダの外の絶対パスにしてください。公開しま"
    "せん: ";
constexpr const char* kSaveFolderLine = "公開先が保存フォルダかその中のため公開しません: ";
constexpr const char* kOtherDiaryLine =
    "公開先は別の日記が使っているため、何も送らず削除もしません: ";
constexpr const char* kConfigLine = "rcloneの設定ファイルを読めないため公開しません: ";

std::string OutputOf(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// `rclone serve webdav` of `folder` on a free port of 127.0.0.1.
class WebDav {
public:
    WebDav(const fs::path& folder, const fs::path& config, bool read_only) {
        fs::create_directories(folder);
        const std::string address = "--addr=127.0.0.1:" + std::to_string(port_);
        const std::string served = folder.string();
        const std::string config_option = "--config=" + config.string();
        std::vector<const char*> argv = {"rclone",       "serve",         "webdav",
                                         served.c_str(), address.c_str(), config_option.c_str()};
        if (read_only) argv.push_back("--read-only");
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "rclone", nullptr, nullptr, const_cast<char**>(argv.data()),
                           environ) != 0)
            pid_ = -1;
        for (int i = 0; i < 600 && pid_ > 0 && !Listening(port_); ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~WebDav() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Up() const { return pid_ > 0 && Listening(port_); }
    std::string Remote() const {
        return ":webdav,url='http://127.0.0.1:" + std::to_string(port_) + "':diary";
    }

private:
    int port_ = FreePort();
    pid_t pid_ = -1;
};

class HeadlessPublishFaultsTest : public HeadlessDiaryTest {
protected:
    void StartPublishing(const std::string& remote, const std::string& rclone_config) {
        WriteSetup(1, false,
                   {"[APPLICATION]", "LOGFILE=on", "[PUBLISH]", "REMOTE=" + remote,
                    "RCLONE_CONFIG=" + rclone_config, "PAGE_INTERVAL_SECOND=1"});
        WriteDevice("Cam", 320, 240);
        DiaryProcess::Options options;
        options.home = home_.path();
        options.test_devices = "Cam";
        options.working_directory = work_;
        ASSERT_TRUE(process_.Start(options));
    }
    std::vector<std::string> LinesStartingWith(const std::string& start) const {
        std::vector<std::string> lines;
        for (const std::string& text : LogTexts(process_.Output())) {
            if (text.starts_with(start)) lines.push_back(text);
        }
        return lines;
    }
    bool WaitForLineStartingWith(const std::string& start) {
        return WaitUntil([&] { return !LinesStartingWith(start).empty() || !process_.Running(); },
                         kConditionLimit) &&
               !LinesStartingWith(start).empty();
    }
    // Runs until `line` is said and then two more pictures; the line once.
    void ExpectSaidOnce(const std::string& line) {
        ASSERT_TRUE(WaitForLineStartingWith(line)) << Transcript();
        ASSERT_TRUE(WaitForPictures(PictureCount() + 2)) << Transcript();
        StopAndExpectCleanExit();
        EXPECT_EQ(LinesStartingWith(line).size(), 1u) << Transcript();
    }

    fs::path work_ = home_.path() / "work";
    fs::path config_ = home_.path() / "rclone.conf";
};

// A remote without a colon would be a folder under the working folder, the
// save folder its own copy, a configuration that is no readable file read
// as nothing (or without end): each is refused, said once with what is
// wrong, and nothing is made anywhere.
TEST_F(HeadlessPublishFaultsTest, RemotesThatAreNoRemotesAndUnreadableConfigsAreRefused) {
    fs::create_directories(work_);
    WriteFileBytes(config_, "");
    StartPublishing("garbage", config_.string());
    ExpectSaidOnce(std::string(kNotRemoteLine) + "garbage");
    EXPECT_FALSE(fs::exists(work_ / "garbage"));
    EXPECT_FALSE(fs::exists(home_.path() / "garbage"));

    StartPublishing(diary_.string(), config_.string());
    ExpectSaidOnce(std::string(kSaveFolderLine) + diary_.string());
    StartPublishing((diary_ / "copy").string(), config_.string());
    ExpectSaidOnce(std::string(kSaveFolderLine) + (diary_ / "copy").string());
    EXPECT_FALSE(fs::exists(diary_ / "copy"));

    const fs::path remote = home_.path() / "remote";
    StartPublishing(remote.string(), "/dev/zero");
    ExpectSaidOnce(std::string(kConfigLine) + "/dev/zero: ");
    const fs::path missing = home_.path() / "no such rclone.conf";
    StartPublishing(remote.string(), missing.string());
    ExpectSaidOnce(std::string(kConfigLine) + missing.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(remote));
    EXPECT_TRUE(fs::is_empty(work_));
}

// A remote that cannot be reached, written without quotes: rclone echoes it
// taken apart. No form of its secrets shows in the log lines, on standard
// output or in "log.txt".
TEST_F(HeadlessPublishFaultsTest, NoSecretOfAnUnquotedRemoteShowsAnywhere) {
    fs::create_directories(work_);
    WriteFileBytes(config_, "");
    const std::string obscured = OutputOf("rclone obscure Sekr1tPW");
    ASSERT_FALSE(obscured.empty());
    const std::string remote =
        ":webdav,url=http://u:Pla1nPW@127.0.0.1:1/?access_token=T0kenQ&sig=S1gQ"
        ",user=u,pass=" +
        obscured + ",bearer_token=B3arerQ:diary";
    StartPublishing(remote, config_.string());
    ASSERT_TRUE(WaitForLineStartingWith(kGoneLine)) << Transcript();
    StopAndExpectCleanExit();
    const std::string log_file = ReadFileBytes(home_.path() / "log.txt");
    ASSERT_NE(log_file.find("127.0.0.1"), std::string::npos) << "the line names the remote";
    for (const std::string& secret : {obscured, std::string("Pla1nPW"), std::string("T0kenQ"),
                                      std::string("S1gQ"), std::string("B3arerQ")}) {
        EXPECT_EQ(process_.Output().find(secret), std::string::npos) << secret << Transcript();
        EXPECT_EQ(process_.Errors().find(secret), std::string::npos) << secret << Transcript();
        EXPECT_EQ(log_file.find(secret), std::string::npos) << secret << "\n" << log_file;
    }
}

// A read-only WebDAV remote answers every upload with a refusal: said once
// as what the remote answered, never as an outage, and not "back" before a
// file went; the attempts wait ever longer meanwhile (one line in all).
TEST_F(HeadlessPublishFaultsTest, ARemoteThatAnswersNoIsSaidAsSuchOnceAndNotAsAnOutage) {
    fs::create_directories(work_);
    WriteFileBytes(config_, "");
    WebDav server(home_.path() / "served", config_, true);
    ASSERT_TRUE(server.Up());
    StartPublishing(server.Remote(), config_.string());
    ASSERT_TRUE(WaitForLineStartingWith(kRefusedLine)) << Transcript();
    // Pauses of 2, 4 and 8 s: at most three attempts in the next ten seconds.
    ASSERT_TRUE(WaitForPictures(PictureCount() + 10)) << Transcript();
    StopAndExpectCleanExit();
    EXPECT_EQ(LinesStartingWith(kRefusedLine).size(), 1u) << Transcript();
    EXPECT_TRUE(LinesStartingWith(kGoneLine).empty()) << Transcript();
    EXPECT_TRUE(LinesStartingWith(kBackLine).empty()) << Transcript();
    EXPECT_TRUE(fs::is_empty(home_.path() / "served"));
}

// Two homes publishing to one remote: the first marks it as its diary's; the
// second is refused with one line, and sends and deletes nothing there. The
// first goes on publishing to it.
TEST_F(HeadlessPublishFaultsTest, ARemoteMarkedByAnotherDiaryIsRefusedAndLeftAsItIs) {
    fs::create_directories(work_);
    WriteFileBytes(config_, "");
    const fs::path served = home_.path() / "served";
    WebDav server(served, config_, false);
    ASSERT_TRUE(server.Up());
    const auto remote_files = [&] {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(served, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_regular_file())
                files[it->path().lexically_relative(served).string()] = ReadFileBytes(it->path());
        }
        return files;
    };
    StartPublishing(server.Remote(), config_.string());
    ASSERT_TRUE(WaitUntil([&] { return remote_files().size() >= 5 || !process_.Running(); },
                          kConditionLimit))
        << Transcript();
    StopAndExpectCleanExit();
    ASSERT_TRUE(fs::exists(home_.path() / "diary-identity"));
    const std::map<std::string, std::string> first = remote_files();

    // The second home: its own settings folder and diary, and pictures of
    // the same day (the names the first diary's retention would delete).
    TempDir other;
    fs::create_directories(other.path() / "diary");
    WriteIniFile(other.path() / "setup.ini",
                 {"[DIARY]", "SAVE_DIRECTORY=" + (other.path() / "diary").string() + "/",
                  "INTERVAL_HOUR=0", "INTERVAL_MINUTE=0", "INTERVAL_SECOND=1", "MOTION_DETECT=off",
                  "[PUBLISH]", "REMOTE=" + server.Remote(), "RCLONE_CONFIG=" + config_.string(),
                  "PAGE_INTERVAL_SECOND=1"});
    WriteIniFile(other.path() / "device.ini",
                 {"[DEVICE]", "SELECT=Cam", "WIDTH=320", "HEIGHT=240", "FRAMERATE=333333"});
    DiaryProcess second;
    DiaryProcess::Options options;
    options.home = other.path();
    options.test_devices = "Cam";
    options.working_directory = work_;
    ASSERT_TRUE(second.Start(options));
    ASSERT_TRUE(WaitUntil(
        [&] { return PictureNames(other.path() / "diary").size() >= 4 || !second.Running(); },
        kConditionLimit));
    const ProcessEnd end = second.StopWith(SIGTERM, 10s);
    EXPECT_TRUE(end.CleanExit()) << end.Describe();
    int said = 0;
    for (const std::string& text : LogTexts(second.Output()))
        said += text.starts_with(kOtherDiaryLine) ? 1 : 0;
    EXPECT_EQ(said, 1) << second.Output();
    EXPECT_EQ(remote_files(), first) << "the second diary changed the first's remote";

    // The first diary still publishes there.
    StartPublishing(server.Remote(), config_.string());
    ASSERT_TRUE(
        WaitUntil([&] { return remote_files().size() > first.size() || !process_.Running(); },
                  kConditionLimit))
        << Transcript();
    StopAndExpectCleanExit();
    EXPECT_TRUE(LinesStartingWith(kOtherDiaryLine).empty()) << Transcript();
}

}  // namespace
