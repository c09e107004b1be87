#pragma once

#include <set>
#include <string>

#include "events/diary_job_context.h"

class StopSignal;
struct DiarySettings;

// The videos of the finished months and years (TIMELAPSE MONTH and YEAR):
// "YYYYMM.webm" and "YYYY.webm" in the save folder, beside the day folders,
// one picture a day (the day's picture nearest TIMELAPSE AT, a set-time one
// when there is one; see long_video.h). Worked by the day timelapse's job on
// its thread: the newest period that lacks its video first (a month before
// its year), one video per wake. A video once there is never made again
// (retention leaves them: they are what remains of the days it deletes).
class PeriodVideos {
public:
    explicit PeriodVideos(DiaryJobContext& context) : context_(context) {}

    // Removes the temporary files of videos that a kill cut off.
    void Begin(const std::string& save_folder);
    // The newest period that wants work gets it; false when none is left.
    bool WorkOnNext(const DiarySettings& settings, const StopSignal& stop);

private:
    void Make(const DiarySettings& settings, const std::string& save_folder,
              const std::string& period, const std::vector<std::string>& pictures,
              const StopSignal& stop);

    DiaryJobContext& context_;
    // Periods ("save folder/period") dealt with in this run, made or not.
    std::set<std::string> settled_;
};

// The video the index page links for a month or a year, as the settings say
// (the page links it when the file is there); else none.
std::string PeriodVideoToLink(const std::string& period, const DiarySettings& settings);
