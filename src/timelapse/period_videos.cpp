/*
 * Finds the finished months and years among the day folders and turns one of them per call into a
 * video of one picture a day. WorkOnNext lists the periods newest first and skips those already
 * settled in this run or whose video file exists. It gathers the day pictures through
 * LongVideoPictures and hands them to Make. Make encodes through MakeLongVideo, pausing between
 * pictures while a store is under way, then logs the outcome; on success it marks the pages
 * changed and publishes PeriodVideoMade. Only a stopped video is taken back out of settled_, so
 * that a later call tries it again.
 */
#include "timelapse/period_videos.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <vector>

#include "diary/layout/day_folders.h"
#include "diary/layout/diary_layout.h"
#include "diary/layout/diary_names.h"
#include "events/diary_events.h"
#include "platform/clock.h"
#include "schedule/recording_hours.h"
#include "settings/shared_settings.h"
#include "timelapse/day_timelapse.h"
#include "timelapse/long_video.h"
#include "timelapse/timelapse_settings.h"

namespace {

// One finished month or year, with the day-folder names of its first and last day, both included,
// in the form LongVideoPictures takes them.
struct Period {
    std::string name;  // "YYYYMM" or "YYYY"
    std::string first_day;
    std::string last_day;
    bool operator<(const Period& other) const {
        // The newest end first; a month before the year it ends.
        if (last_day != other.last_day) return last_day > other.last_day;
        // Equal ends mean a month and its year end on the same day, e.g. 202312 and 2023 both end
        // on 20231231. The six-character name is the longer one, so the month sorts first.
        return name.size() > other.name.size();
    }
};

// The finished months and years the day folders hold, newest first.
std::vector<Period> FinishedPeriods(const OpenFolder& save, const std::string& today, bool months,
                                    bool years) {
    // A set, so that each month or year is named once however many day folders fall in it.
    std::set<std::string> names;
    for (const std::string& day : ListDayFolders(save)) {
        // A period counts only when it lies wholly before today's month or year. Comparing strings
        // works because the names are fixed-width digits: day 20240315 with today 20240402 gives
        // 202403 < 202404, so March is finished.
        if (months && day.substr(0, 6) < today.substr(0, 6)) names.insert(day.substr(0, 6));
        if (years && day.substr(0, 4) < today.substr(0, 4)) names.insert(day.substr(0, 4));
    }
    std::vector<Period> periods;
    for (const std::string& name : names) {
        if (name.size() == 6) {
            // The last day comes from the month's length, so in a leap year 202402 ends on
            // 20240229.
            const int length = DaysInMonth(std::stoi(name.substr(0, 4)), std::stoi(name.substr(4)));
            periods.push_back({name, name + "01", name + std::to_string(length)});
        } else {
            periods.push_back({name, name + "0101", name + "1231"});
        }
    }
    std::sort(periods.begin(), periods.end());
    return periods;
}

}  // namespace

// A six-character period is a month and follows MONTH; any other is taken as a year and follows
// YEAR. An empty string means no link.
std::string PeriodVideoToLink(const std::string& period, const DiarySettings& settings) {
    const TimelapseSettings& timelapse = settings.Section<TimelapseSettings>();
    const bool on = period.size() == 6 ? timelapse.MONTH : timelapse.YEAR;
    return on ? PeriodVideoName(period) : std::string();
}

// Only names that IsPeriodVideoTemporaryName accepts are removed, so finished videos stay.
void PeriodVideos::Begin(const std::string& save_folder) {
    const OpenFolder save = OpenFolder::Open(save_folder);
    for (const OpenFolder::Entry& entry : save.Entries()) {
        if (IsPeriodVideoTemporaryName(entry.name)) save.RemoveRegularFile(entry.name);
    }
}

bool PeriodVideos::WorkOnNext(const DiarySettings& settings, const StopSignal& stop) {
    const TimelapseSettings& timelapse = settings.Section<TimelapseSettings>();
    const DiaryLayout layout = DiaryLayout::Of(settings);
    const std::string& save = layout.save_folder;
    // With no save folder, or with neither kind of period switched on, there is nothing to do and
    // the caller gets false.
    if (save.empty() || !(timelapse.MONTH || timelapse.YEAR)) return false;
    const OpenFolder save_folder = OpenFolder::Open(save);
    const std::string today = DayDirectoryName(context_.clock.LocalNow());
    // An AT that ClockMinutes rejects falls back to noon, which is 720 minutes.
    const int at_minutes = ClockMinutes(timelapse.AT).value_or(12 * 60);
    const RecordingHours hours =
        RecordingHours::From(settings.Section<ScheduleSettings>(), nullptr);
    for (const Period& period :
         FinishedPeriods(save_folder, today, timelapse.MONTH, timelapse.YEAR)) {
        // A stop returns true, because work may still be left.
        if (stop.IsSet()) return true;
        // The period is settled before any check. A period whose video already exists, or whose
        // days have no pictures, is then not looked at again in this run. The key includes the
        // save folder, so a changed folder starts afresh.
        if (!settled_.insert(save + period.name).second) continue;
        if (save_folder.Status(PeriodVideoName(period.name))) continue;
        const std::vector<std::string> pictures =
            LongVideoPictures(layout, period.first_day, period.last_day, at_minutes, &hours, stop);
        // A period whose days give no picture is passed over, and the loop goes on to the next,
        // older one.
        if (pictures.empty()) continue;
        Make(settings, save, period.name, pictures, stop);
        // One video per call; true tells the caller to call again for the next period.
        return true;
    }
    return false;
}

void PeriodVideos::Make(const DiarySettings& settings, const std::string& save_folder,
                        const std::string& period, const std::vector<std::string>& pictures,
                        const StopSignal& stop) {
    const TimelapseSettings& timelapse = settings.Section<TimelapseSettings>();
    const std::string video = save_folder + PeriodVideoName(period);
    // FPS is clamped to 1..60 here as well, the same range the settings section allows.
    const int fps = std::clamp(timelapse.FPS, 1, 60);
    const auto start = std::chrono::steady_clock::now();
    // Called before each picture: while the events report a store under way, the encoding waits in
    // 5 ms steps. A set stop ends the wait, so that MakeLongVideo can see it.
    const auto give_way = [&] {
        while (context_.events.StoreUnderWay() && !stop.IsSet())
            stop.WaitFor(std::chrono::milliseconds(5));
    };
    const DayVideoOutcome outcome =
        MakeLongVideo(pictures, save_folder + PeriodVideoTemporaryName(period), video, fps,
                      timelapse.STEADY_LIGHT, stop, give_way);
    // Elapsed time on the steady clock, used in the log line and unaffected by changes to the wall
    // clock.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    switch (outcome.result) {
        case DayVideoOutcome::Result::kMade:
            context_.post_line(TimelapseMadeLine(period, outcome, fps, seconds));
            // The calendar is built again, with the link, at the next store.
            context_.mark_pages_changed();
            context_.publish.Publish(PeriodVideoMade{save_folder, period, video});
            break;
        case DayVideoOutcome::Result::kNothingDecoded:
            context_.post_line(TranslatedLogText(
                "DayTimelapse",
                QT_TRANSLATE_NOOP("DayTimelapse",
                                  "タイムラプス動画を作成できません %1 (読める画像がありません)"),
                {period}));
            break;
        case DayVideoOutcome::Result::kFailed:
            context_.post_line(TranslatedLogText(
                "DayTimelapse",
                QT_TRANSLATE_NOOP("DayTimelapse", "タイムラプス動画の作成に失敗 %1 (%2)"),
                {period, outcome.error}));
            // Tried again at the next start.
            break;
        // A stopped video is taken out of settled_, so the next WorkOnNext in this run takes it up
        // again. Every other outcome stays settled.
        case DayVideoOutcome::Result::kStopped:
            settled_.erase(save_folder + period);
            break;
    }
}
