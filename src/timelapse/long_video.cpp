/*
 * Chooses one picture per day over a span of day folders and makes a video of them, optionally
 * evening out their brightness. LongVideoPictures walks the day folders in range and keeps, for
 * each day, the picture ChooseDayPicture takes nearest a clock time. Pictures taken just after the
 * day's set times from RecordingHours are preferred. MakeLongVideo either hands the list straight
 * to MakeDayVideo or first measures each picture's mean luma. It then turns those means into
 * per-picture gains with SteadyLightGains and applies them through MakeDayVideo's adjust hook.
 */
#include "timelapse/long_video.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "diary/layout/day_folders.h"
#include "diary/layout/diary_layout.h"
#include "diary/layout/diary_names.h"
#include "platform/stop_signal.h"
#include "schedule/recording_hours.h"
#include "timelapse/picture_planes.h"

namespace {

// Every character is taken as a digit, with no check: "0830" gives 830.
int Digits(std::string_view text) {
    int n = 0;
    for (const char c : text) n = n * 10 + (c - '0');
    return n;
}

// Seconds after midnight of a picture name "YYYYMMDDhhmmss[_NNN].jpg".
int SecondsOfName(std::string_view name) {
    // A name whose characters 8 to 13 are 083005 gives 8*3600 + 30*60 + 5 = 30605.
    return Digits(name.substr(8, 2)) * 3600 + Digits(name.substr(10, 2)) * 60 +
           Digits(name.substr(12, 2));
}

std::vector<int> SetSecondsOfDay(const RecordingHours* hours, std::string_view day) {
    std::vector<int> seconds;
    // No hours or no set times gives an empty list, which turns off set-time preference in
    // ChooseDayPicture.
    if (hours == nullptr || !hours->HasSetTimes()) return seconds;
    for (const std::time_t t : hours->SetTimesOfDay(
             Digits(day.substr(0, 4)), Digits(day.substr(4, 2)), Digits(day.substr(6, 2)))) {
        std::tm local{};
        localtime_r(&t, &local);
        seconds.push_back(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    }
    return seconds;
}

// Only regular files named as pictures of this day are kept. Their fixed-width time digits make
// the sorted order time order.
std::vector<std::string> DayPictureNames(const OpenFolder& save, const std::string& day) {
    std::vector<std::string> names;
    const OpenFolder folder = OpenFolder::OpenInside(save, day);
    folder.ForEachEntry([&](std::string_view name, unsigned char type) {
        if (IsPictureFileName(name, day) && folder.IsRegularFile(name, type))
            names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Four values {1,3,5,7} give (3+5)/2 = 4. Callers pass a non-empty list.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

std::optional<int> ClockMinutes(std::string_view text) {
    // Exactly "hh:mm" with two digits each: "07:45" gives 465; "7:45" and "24:00" give nothing.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (const std::size_t i : {0u, 1u, 3u, 4u}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    const int hours = Digits(text.substr(0, 2));
    const int minutes = Digits(text.substr(3, 2));
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

std::string ChooseDayPicture(const std::vector<std::string>& names, int at_seconds,
                             const std::vector<int>& set_seconds) {
    // A picture counts as at a set time when taken from that time to kSetTimeSlackSeconds after
    // it, never before.
    const auto at_set_time = [&](const std::string& name) {
        const int s = SecondsOfName(name);
        return std::any_of(set_seconds.begin(), set_seconds.end(),
                           [s](int set) { return s >= set && s - set <= kSetTimeSlackSeconds; });
    };
    const bool any_set = std::any_of(names.begin(), names.end(), at_set_time);
    const std::string* best = nullptr;
    int best_distance = 0;
    for (const std::string& name : names) {
        // Once any picture lies at a set time, only such pictures compete.
        if (any_set && !at_set_time(name)) continue;
        const int distance = std::abs(SecondsOfName(name) - at_seconds);
        // Names come in time order: the earlier of two as near stays.
        if (best == nullptr || distance < best_distance) {
            best = &name;
            best_distance = distance;
        }
    }
    // No names, or none that qualifies, gives an empty string, which the caller skips.
    return best != nullptr ? *best : std::string();
}

std::vector<std::string> LongVideoPictures(const DiaryLayout& layout, std::string_view first_day,
                                           std::string_view last_day, int at_minutes,
                                           const RecordingHours* hours, const StopSignal& stop) {
    std::vector<std::string> pictures;
    // No save folder gives no pictures.
    if (layout.save_folder.empty()) return pictures;
    const OpenFolder save = OpenFolder::Open(layout.save_folder);
    for (const std::string& day : ListDayFolders(save)) {
        // A stop returns the pictures chosen so far.
        if (stop.IsSet()) break;
        // Fixed-width YYYYMMDD names compare as strings in date order.
        if (day < first_day || day > last_day) continue;
        const std::string chosen = ChooseDayPicture(DayPictureNames(save, day), at_minutes * 60,
                                                    SetSecondsOfDay(hours, day));
        if (!chosen.empty()) pictures.push_back(layout.DayFolder(day) + chosen);
    }
    return pictures;
}

std::vector<double> SteadyLightGains(const std::vector<std::optional<double>>& means) {
    const int n = static_cast<int>(means.size());
    std::vector<double> gains(means.size(), 1.0);
    std::vector<double> around;
    for (int i = 0; i < n; ++i) {
        // A black frame has no brightness to scale.
        if (!means[i] || *means[i] < 1.0) continue;
        around.clear();
        // Up to kSteadyNeighbours frames on each side, fewer at the ends, leaving out this frame
        // and frames without a mean.
        for (int j = std::max(0, i - kSteadyNeighbours);
             j <= std::min(n - 1, i + kSteadyNeighbours); ++j) {
            if (j != i && means[j]) around.push_back(*means[j]);
        }
        if (around.empty()) continue;
        // A frame of mean 80 whose neighbours' median is 100 gets 1.25, limited to the range
        // 1/kSteadyMaxGain to kSteadyMaxGain.
        gains[i] = std::clamp(Median(around) / *means[i], 1.0 / kSteadyMaxGain, kSteadyMaxGain);
    }
    return gains;
}

DayVideoOutcome MakeLongVideo(const std::vector<std::string>& pictures,
                              const std::string& temporary_path, const std::string& video_path,
                              int fps, bool steady_light, const StopSignal& stop,
                              const std::function<void()>& between_pictures) {
    if (!steady_light) {
        return MakeDayVideo(pictures, temporary_path, video_path, fps, stop, between_pictures);
    }
    std::vector<std::optional<double>> means;
    means.reserve(pictures.size());
    // A first pass measures every picture before any encoding, giving way and stopping as
    // MakeDayVideo does.
    for (const std::string& picture : pictures) {
        if (between_pictures) between_pictures();
        if (stop.IsSet()) {
            DayVideoOutcome stopped;
            stopped.result = DayVideoOutcome::Result::kStopped;
            return stopped;
        }
        // The full-range mean, scaled by the gain as the video's luma above
        // black is: the two agree.
        means.push_back(MeanPictureLuma(picture));
    }
    const std::vector<double> gains = SteadyLightGains(means);
    // MakeDayVideo passes each picture's index in `pictures`, so gains[index] belongs to that
    // picture even when others were skipped.
    return MakeDayVideo(pictures, temporary_path, video_path, fps, stop, between_pictures,
                        [&gains](std::size_t index, PicturePlanes& planes) {
                            ApplyBrightnessGain(planes, gains[index]);
                        });
}
