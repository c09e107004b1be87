// quillomat --make-video on a diary of 40 days of 1280x720 pictures: stopped
// by SIGINT halfway it leaves no file, run to the end it gives one frame a
// day; wrong arguments are refused before anything is written.
#include <gtest/gtest.h>

#include <csignal>

#include "app/diary_process.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A diary of 40 days with two pictures a day in a temporary home, and a separate empty output
// folder, so any file the program writes shows up there.
class MakeVideoTest : public ::testing::Test {
protected:
    MakeVideoTest() {
        // FPS=10 in setup.ini is what the decoded video is later checked against.
        WriteIniFile(home_.path() / "setup.ini",
                     {"[DIARY]", "SAVE_DIRECTORY=" + diary_.string(), "[TIMELAPSE]", "FPS=10"});
        // 2024-01-01 to 2024-02-09, noon and evening; the day's number in
        // the noon picture's level.
        for (int d = 0; d < 40; ++d) {
            char day[16];
            // d 0 to 30 give January 1 to 31, and d 31 to 39 give February 1 to 9; for example,
            // d=39 gives 20240209, the range's last day.
            std::snprintf(day, sizeof day, "2024%02d%02d", d < 31 ? 1 : 2, d < 31 ? d + 1 : d - 30);
            fs::create_directories(diary_ / day);
            // Noon levels rise from 40 at d=0 to 196 at d=39, while evening levels stay at 250, so
            // each frame shows which picture and which day it came from.
            WriteFileBytes(diary_ / day / (std::string(day) + "120000.jpg"),
                           TestJpegBytes(1280, 720, 40 + 4 * d, d));
            WriteFileBytes(diary_ / day / (std::string(day) + "180000.jpg"),
                           TestJpegBytes(1280, 720, 250, d));
        }
    }
    bool Start(std::vector<std::string> arguments) {
        // Each call passes only the range, the output and options; the mode flag is always first.
        arguments.insert(arguments.begin(), "--make-video");
        return process_.Start({.home = home_.path(),
                               .test_devices = std::nullopt,
                               .environment = {"TZ=UTC"},
                               .arguments = arguments});
    }
    std::vector<fs::path> OutFolder() const {
        std::vector<fs::path> entries;
        // Only compared with empty or a single entry, so the iteration order does not matter.
        for (const auto& entry : fs::directory_iterator(out_.path())) entries.push_back(entry);
        return entries;
    }

    TempDir home_;
    TempDir out_;
    // Uses home_, which is declared earlier and so is built first.
    fs::path diary_ = home_.path() / "diary";
    fs::path video_ = out_.path() / "range.webm";
    DiaryProcess process_;
};

TEST_F(MakeVideoTest, StoppedHalfwayLeavesNothingRunToTheEndHasADayAFrame) {
    ASSERT_TRUE(Start({"20240101", "20240209", video_.string()}));
    // The progress line on stderr is polled every 1 ms, for up to 60 s.
    ASSERT_TRUE(WaitUntil(
        [&] { return process_.Errors().find("frames 20/40\n") != std::string::npos; }, 60s, 1ms));
    const ProcessEnd stopped = process_.StopWith(SIGINT, 60s);
    // SIGINT must be handled and turned into exit code 130, not end the process by the signal.
    EXPECT_TRUE(stopped.ended && !stopped.by_signal && stopped.exit_code == 130)
        << stopped.Describe() << process_.Errors();
    EXPECT_EQ(process_.Errors().find("frames 40/40"), std::string::npos);
    EXPECT_TRUE(OutFolder().empty());

    // A range inside the diary, the evening ones with --at.
    ASSERT_TRUE(Start({"20240101", "20240209", video_.string()}));
    EXPECT_TRUE(process_.WaitForEnd(120s).CleanExit()) << process_.Errors();
    const DecodedVideo video = DecodeVideoFile(video_.string());
    ASSERT_EQ(video.frames, 40) << video.error;
    EXPECT_EQ(video.fps_n, 10);
    // Without --at, each frame matches that day's noon level within 6.
    for (int d = 0; d < 40; ++d) EXPECT_NEAR(video.bottom_luma[d], VideoLumaOf(40 + 4 * d), 6) << d;
    EXPECT_EQ(OutFolder(), std::vector<fs::path>{video_});

    // Never over a file, and clear about what is wrong.
    const std::string made = ReadFileBytes(video_);
    // The cases are: output already exists, 20240230 is not a date, the range is reversed, 25:00
    // is not a time, --fps 0, and no output path. Each must exit with 2 and a message starting
    // with "--make-video: ".
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"20240101", "20240209", video_.string()},
          {"20240230", "20240209", (out_.path() / "a.webm").string()},
          {"20240209", "20240101", (out_.path() / "a.webm").string()},
          {"20240101", "20240209", (out_.path() / "a.webm").string(), "--at", "25:00"},
          {"20240101", "20240209", (out_.path() / "a.webm").string(), "--fps", "0"},
          {"20240101", "20240209"}}) {
        ASSERT_TRUE(Start(wrong));
        const ProcessEnd end = process_.WaitForEnd(30s);
        EXPECT_TRUE(end.ended && !end.by_signal && end.exit_code == 2)
            << wrong.front() << " " << end.Describe();
        EXPECT_NE(process_.Errors().find("--make-video: "), std::string::npos);
    }
    EXPECT_EQ(ReadFileBytes(video_), made);
    EXPECT_EQ(OutFolder(), std::vector<fs::path>{video_});

    ASSERT_TRUE(Start({"20240301", "20240331", (out_.path() / "none.webm").string()}));
    // March has no pictures in the diary, which gives exit code 4.
    EXPECT_EQ(process_.WaitForEnd(30s).exit_code, 4);
    ASSERT_TRUE(
        Start({"20240101", "20240103", (out_.path() / "evening.webm").string(), "--at", "19:00"}));
    EXPECT_TRUE(process_.WaitForEnd(60s).CleanExit()) << process_.Errors();
    const DecodedVideo evening = DecodeVideoFile((out_.path() / "evening.webm").string());
    ASSERT_EQ(evening.frames, 3);
    EXPECT_NEAR(evening.bottom_luma[0], VideoLumaOf(250), 2);
}

}  // namespace
