// The month and year videos on a diary of 40 past days, driven as the
// timelapse's events thread drives it: one frame a day, the noon picture
// (each picture's level says its day and hour), the steady light measured on
// the decoded frames, and the videos kept when retention takes the days.
#include "timelapse/long_video.h"

#include <gtest/gtest.h>

#include <cmath>

#include "diary/layout/diary_layout.h"
#include "platform/stop_signal.h"
#include "retention/diary_retention.h"
#include "retention/retention_settings.h"
#include "settings/shared_settings.h"
#include "support/fake_clock.h"
#include "support/local_time.h"
#include "support/recording_notice_sink.h"
#include "support/temp_dir.h"
#include "support/test_video.h"
#include "timelapse/day_timelapse.h"
#include "timelapse/timelapse_settings.h"
#include "web/index_page.h"
#include "web/web_pages.h"

namespace {

namespace fs = std::filesystem;

class RecordingPublisher final : public EventPublisher {
public:
    void Publish(DiaryEvent event) override { events.push_back(std::move(event)); }
    std::vector<DiaryEvent> events;
};

// Five pictures a day around noon; days alternate bright and dark.
constexpr int kHours[5][2] = {{7, 0}, {11, 50}, {12, 0}, {12, 20}, {17, 0}};
constexpr int kOffsets[5] = {-40, -20, 0, 20, 40};
int Level(int day_index, int picture) {
    return (day_index % 2 == 0 ? 170 : 60) + kOffsets[picture];
}

// Mean jump of the bottom half's luma from frame to frame.
double MeanJump(const std::vector<double>& luma) {
    double sum = 0;
    for (std::size_t i = 1; i < luma.size(); ++i) sum += std::fabs(luma[i] - luma[i - 1]);
    return luma.size() > 1 ? sum / static_cast<double>(luma.size() - 1) : 0;
}

class LongVideoTest : public ::testing::Test {
protected:
    LongVideoTest() {
        clock_.SetWallClock(LocalTime(2024, 1, 21, 12));
        settings_.Update([&](DiarySettings& s) {
            s.SAVE_DIRECTORY = save_.path().string();
            s.Section<TimelapseSettings>().MONTH = true;
            s.Section<TimelapseSettings>().YEAR = true;
            s.Section<TimelapseSettings>().FPS = 5;
        });
        // 2023-12-12 to 2024-01-20.
        std::time_t day = LocalTime(2023, 12, 12, 12);
        for (int d = 0; d < 40; ++d, day += 86400) {
            std::tm t{};
            localtime_r(&day, &t);
            char name[16];
            std::strftime(name, sizeof name, "%Y%m%d", &t);
            days_.push_back(name);
            fs::create_directories(save_.path() / name);
            for (int p = 0; p < 5; ++p) {
                char file[32];
                std::snprintf(file, sizeof file, "%s%02d%02d00.jpg", name, kHours[p][0],
                              kHours[p][1]);
                WriteFileBytes(save_.path() / name / file, TestJpegBytes(160, 120, Level(d, p), p));
            }
        }
    }

    void RunUntilIdle() {
        for (int calls = 0; calls < 100; ++calls) {
            const auto wake = job_.NextWake();
            if (!wake) return;
            job_.Wake(stop_);
        }
        FAIL() << "never idle";
    }

    ScopedTimeZone zone_{"Asia/Tokyo"};
    TempDir save_;
    std::vector<std::string> days_;
    FakeClock clock_;
    SharedSettings settings_;
    RecordingNoticeSink notices_;
    WebPages pages_{notices_};
    RecordingPublisher publisher_;
    StopSignal stop_;
    DiaryEvents events_;
    DayTimelapse job_{
        {.settings = settings_,
         .events = events_,
         .publish = publisher_,
         .clock = clock_,
         .post_line = [](const LogText&) {},
         .link_period_videos =
             [this](PeriodVideoLink link) { pages_.LinkPeriodVideos(std::move(link)); }}};
};

TEST_F(LongVideoTest, FinishedMonthAndYearTakeTheNoonPictureOfEachDayAndOutliveTheirDays) {
    RunUntilIdle();
    ASSERT_EQ(publisher_.events.size(), 2u);
    // Newest first, the month before its year; January is not over.
    EXPECT_EQ(std::get<PeriodVideoMade>(publisher_.events[0]).period, "202312");
    EXPECT_EQ(std::get<PeriodVideoMade>(publisher_.events[1]).period, "2023");
    EXPECT_FALSE(fs::exists(save_.path() / "202401.webm"));
    EXPECT_FALSE(fs::exists(save_.path() / "2024.webm"));

    for (const char* name : {"202312.webm", "2023.webm"}) {
        const DecodedVideo video = DecodeVideoFile((save_.path() / name).string());
        ASSERT_EQ(video.error, "") << name;
        ASSERT_EQ(video.frames, 20) << name;
        for (int d = 0; d < 20; ++d) {
            // The pictures of a day lie 17 luma apart: the nearest is the one.
            int nearest = 0;
            for (int p = 1; p < 5; ++p) {
                if (std::fabs(video.bottom_luma[d] - VideoLumaOf(Level(d, p))) <
                    std::fabs(video.bottom_luma[d] - VideoLumaOf(Level(d, nearest))))
                    nearest = p;
            }
            EXPECT_EQ(nearest, 2) << name << " frame " << d;
        }
    }

    // The calendar links the month and the year only with the option on.
    PageCache cache;
    cache.saveSubdirectories = days_;
    const DiarySettings settings = settings_.Copy();
    BuildCalendarHtml(cache, save_.str(), settings, [&](const std::string& period) {
        return PeriodVideoToLink(period, settings);
    });
    EXPECT_NE(cache.calendarHtml.find("<a href=\"./202312.webm\">"), std::string::npos);
    EXPECT_NE(cache.calendarHtml.find("<a href=\"./2023.webm\">"), std::string::npos);
    const std::string linked = cache.calendarHtml;
    DiarySettings off = settings;
    off.Section<TimelapseSettings>().MONTH = false;
    off.Section<TimelapseSettings>().YEAR = false;
    BuildCalendarHtml(cache, save_.str(), off,
                      [&](const std::string& period) { return PeriodVideoToLink(period, off); });
    const std::string hooked_off = cache.calendarHtml;
    BuildCalendarHtml(cache, save_.str(), off);
    EXPECT_EQ(hooked_off, cache.calendarHtml);
    EXPECT_EQ(cache.calendarHtml.find(".webm"), std::string::npos);

    // Retention takes the days; the videos are what is left of them.
    DiaryEvents retention_events;
    RecordingPublisher retention_publisher;
    settings_.Update([](DiarySettings& s) { s.Section<RetentionSettings>().KEEP_DAYS = 5; });
    DiaryRetention retention({.settings = settings_,
                              .events = retention_events,
                              .publish = retention_publisher,
                              .clock = clock_,
                              .post_line = [](const LogText&) {}});
    retention.Begin(stop_);
    EXPECT_FALSE(fs::exists(save_.path() / days_[0]));
    EXPECT_FALSE(fs::exists(save_.path() / "20231231"));
    EXPECT_EQ(DecodeVideoFile((save_.path() / "202312.webm").string()).frames, 20);
    EXPECT_EQ(DecodeVideoFile((save_.path() / "2023.webm").string()).frames, 20);
}

TEST_F(LongVideoTest, SteadyLightEvensOutAlternatingDays) {
    const std::vector<std::string> pictures = LongVideoPictures(
        DiaryLayout::Of(settings_.Copy()), days_.front(), days_.back(), 12 * 60, nullptr, stop_);
    ASSERT_EQ(pictures.size(), 40u);
    double jumps[2] = {};
    for (const bool steady : {false, true}) {
        const fs::path out = save_.path() / (steady ? "steady.webm" : "plain.webm");
        const DayVideoOutcome made =
            MakeLongVideo(pictures, out.string() + ".tmp", out.string(), 5, steady, stop_);
        ASSERT_EQ(made.result, DayVideoOutcome::Result::kMade) << made.error;
        const DecodedVideo video = DecodeVideoFile(out.string());
        ASSERT_EQ(video.frames, 40);
        jumps[steady] = MeanJump(video.bottom_luma);
    }
    // Bright and dark noon pictures lie about 94 luma apart.
    EXPECT_GT(jumps[0], 80);
    EXPECT_LE(jumps[1] * 5, jumps[0]) << jumps[1];
}

TEST(ChooseDayPictureTest, NearestTheTimeASetTimeOneFirstTheEarlierOnATie) {
    const std::vector<std::string> names{"20240105115000.jpg", "20240105120000.jpg",
                                         "20240105120000_001.jpg", "20240105121000.jpg",
                                         "20240105180004.jpg"};
    constexpr int kNoon = 12 * 3600;
    EXPECT_EQ(ChooseDayPicture(names, kNoon, {}), "20240105120000.jpg");
    EXPECT_EQ(ChooseDayPicture(names, kNoon + 300, {}), "20240105120000.jpg");
    EXPECT_EQ(ChooseDayPicture(names, 23 * 3600, {}), "20240105180004.jpg");
    // The set time's picture a few seconds after it, though another is nearer.
    EXPECT_EQ(ChooseDayPicture(names, kNoon, {18 * 3600}), "20240105180004.jpg");
    // A set time whose picture is missing: the nearest of all.
    EXPECT_EQ(ChooseDayPicture(names, kNoon, {9 * 3600}), "20240105120000.jpg");
    EXPECT_EQ(ChooseDayPicture({}, kNoon, {}), "");
    EXPECT_EQ(ClockMinutes("07:30"), 450);
    for (const char* bad : {"7:30", "24:00", "12:60", "12-00", ""}) EXPECT_FALSE(ClockMinutes(bad));
}

}  // namespace
