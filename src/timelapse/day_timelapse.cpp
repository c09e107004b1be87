/*
 * Runs a background job that turns each finished day's pictures into a timelapse video and,
 * through periods_, makes month and year videos. The job runner calls Begin once, Handle for each
 * event, NextWake to learn when to run, and Wake to do one step. The flag looking_ says work may
 * be waiting; a DayBegun event sets it, and so do settings that newly ask for a kind of video or a
 * changed save folder, while Wake clears it once nothing is left. A Wake makes at most one day's
 * video before any period work. settled_ holds the days already looked at in this run, and days
 * with no readable picture are stored in a file with their folder's time, so they are skipped
 * until the folder changes. After a video is made, the day's page is rewritten and DayVideoMade is
 * published.
 */
#include "timelapse/day_timelapse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "diary/layout/day_folders.h"
#include "diary/layout/diary_layout.h"
#include "diary/layout/diary_names.h"
#include "diary/picture_store.h"
#include "platform/clock.h"
#include "settings/shared_settings.h"
#include "timelapse/day_video.h"
#include "timelapse/timelapse_settings.h"
#include "web/day_page.h"

namespace {

// The day's own pictures in name order (the order they were taken).
std::vector<std::string> DayPictures(const OpenFolder& save, const std::string& day) {
    std::vector<std::string> names;
    const OpenFolder folder = OpenFolder::OpenInside(save, day);
    folder.ForEachEntry([&](std::string_view name, unsigned char type) {
        // Keeps only entries named as this day's pictures that are regular files, so folders,
        // links and other files never become frames.
        if (IsPictureFileName(name, day) && folder.IsRegularFile(name, type))
            names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRegularFile(const OpenFolder& save, const std::string& day, const std::string& name) {
    // False when the entry is missing, so a missing video or page fails the check instead of
    // throwing.
    const std::optional<struct stat> st = OpenFolder::OpenInside(save, day).Status(name);
    return st && S_ISREG(st->st_mode);
}

// The folder's modification time, which any picture added, removed or
// renamed changes; empty when it cannot be read.
std::string FolderStamp(const std::string& directory) {
    struct stat st;
    // lstat, so a link standing in place of the folder gives an empty stamp.
    if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    // The nanoseconds are not zero-padded, so the stamp is a key for equality only: 12 s and 5 ns
    // give "12.5".
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

constexpr const char* kUnreadableFile = "timelapse_unreadable.txt";

std::string SizeText(std::uintmax_t bytes) {
    char text[32];
    // Below 1 MiB whole kilobytes are shown, so 3000 bytes gives "3KB". From 1 MiB up one decimal
    // is shown, so 5242880 bytes gives "5.0MB".
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.0fKB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1fMB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

std::string OneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// What the settings ask the job for.
constexpr int kMakeDays = 1;
constexpr int kMakeMonths = 2;
constexpr int kMakeYears = 4;

// One bit for each kind asked for: days and years together give 1 | 4 = 5.
int MakingOf(const DiarySettings& settings) {
    const TimelapseSettings& t = settings.Section<TimelapseSettings>();
    return (t.MAKE ? kMakeDays : 0) | (t.MONTH ? kMakeMonths : 0) | (t.YEAR ? kMakeYears : 0);
}

}  // namespace

LogText TimelapseMadeLine(const std::string& day, const DayVideoOutcome& outcome, int fps,
                          double seconds_taken) {
    // %3 is the video length, frames / fps: 300 frames at 30 fps gives "10.0". The caller clamps
    // fps to 1 or more.
    const std::vector<std::string> arguments{day,
                                             std::to_string(outcome.frames),
                                             OneDecimal(static_cast<double>(outcome.frames) / fps),
                                             SizeText(outcome.bytes),
                                             OneDecimal(seconds_taken),
                                             std::to_string(outcome.skipped)};
    // The count of skipped pictures is named only when some were skipped.
    if (outcome.skipped > 0) {
        return TranslatedLogText("DayTimelapse",
                                 QT_TRANSLATE_NOOP("DayTimelapse",
                                                   "タイムラプス動画を作成 %1 (%2コマ, %3秒, %4, "
                                                   "処理%5秒, 読めない画像%6枚を除外)"),
                                 arguments);
    }
    return TranslatedLogText(
        "DayTimelapse",
        QT_TRANSLATE_NOOP("DayTimelapse", "タイムラプス動画を作成 %1 (%2コマ, %3秒, %4, 処理%5秒)"),
        arguments);
}

std::string DayVideoToLink(const std::string& day_name, const DiarySettings& settings) {
    // An empty name when day videos are off, so pages link no video.
    return settings.Section<TimelapseSettings>().MAKE ? DayVideoName(day_name) : std::string();
}

DayTimelapse::DayTimelapse(DiaryJobContext context) : context_(std::move(context)) {
    // The link callbacks are set when the job is built, before any event or wake.
    context_.link_day_videos(DayVideoToLink);
    context_.link_period_videos(PeriodVideoToLink);
}

void RegisterTimelapse(const DiaryJobContext& context) {
    // The section is registered before subscribing, so its keys are in every load that follows.
    RegisterSettingsSection(TimelapseSettingsSection());
    context.events.Subscribe(std::make_shared<DayTimelapse>(context));
}

void DayTimelapse::Begin(const StopSignal& stop) {
    const DiaryLayout layout = DiaryLayout::Of(context_.settings.Copy());
    // With no save folder there is nothing to clean, and periods_ is not begun.
    if (layout.save_folder.empty()) return;
    periods_.Begin(layout.save_folder);
    const OpenFolder save = OpenFolder::Open(layout.save_folder);
    for (const std::string& day : ListDayFolders(save)) {
        if (stop.IsSet()) return;
        // Removes temporary videos that a run cut short left behind; they are not counted as made
        // videos.
        OpenFolder::OpenInside(save, day).RemoveRegularFile(DayVideoTemporaryName(day));
    }
}

void DayTimelapse::Handle(const DiaryEvent& event, const StopSignal&) {
    // The day before is over.
    if (std::holds_alternative<DayBegun>(event)) looking_ = true;
}

std::optional<std::chrono::milliseconds> DayTimelapse::NextWake() {
    // Both values come from one Read, so they belong to the same state of the settings.
    const auto [making, save] = context_.settings.Read([](const DiarySettings& s) {
        return std::pair(MakingOf(s), DiaryLayout::Of(s).save_folder);
    });
    // A kind newly turned on is any bit not set before: going from 1 to 3 gives 3 & ~1 = 2, so the
    // job looks again. A save folder that differs from the last one worked in also counts.
    if (making != 0 && ((making & ~was_making_) != 0 || save != looked_in_)) looking_ = true;
    was_making_ = making;
    if (!looking_) return std::nullopt;
    // Nothing is asked for, so the job checks back after kLookAgain without clearing looking_.
    if (!making) return kLookAgain;
    return std::chrono::milliseconds(0);
}

void DayTimelapse::Wake(const StopSignal& stop) {
    const DiarySettings settings = context_.settings.Copy();
    const int making = MakingOf(settings);
    if (making == 0) return;
    // Recorded so that NextWake looks again only when the folder later differs.
    looked_in_ = DiaryLayout::Of(settings).save_folder;
    // The days first: a month's video takes no day's own.
    if ((making & kMakeDays) != 0 && WorkOnNextDay(settings, stop)) return;
    // A failed video may have cleared looking_, which also skips the period work.
    if (!looking_) return;
    if ((making & (kMakeMonths | kMakeYears)) == 0 || !periods_.WorkOnNext(settings, stop))
        looking_ = false;
}

// True when it did work or stop was set; false when no day needed anything.
bool DayTimelapse::WorkOnNextDay(const DiarySettings& settings, const StopSignal& stop) {
    const DiaryLayout layout = DiaryLayout::Of(settings);
    const std::string& save = layout.save_folder;
    if (save.empty()) return false;
    const OpenFolder save_folder = OpenFolder::Open(save);
    const std::string today = DayDirectoryName(context_.clock.LocalNow());
    std::vector<std::string> days = ListDayFolders(save_folder);
    std::reverse(days.begin(), days.end());
    for (const std::string& day : days) {
        if (stop.IsSet()) return true;
        // Today and later days are not finished. The key includes the save folder, so a new
        // folder's days are looked at again.
        if (day >= today || settled_.contains(save + day)) continue;
        // Marked before the work, so each day is tried once per run unless MakeVideo removes the
        // mark.
        settled_.insert(save + day);
        const std::string directory = layout.DayFolder(day);
        const std::string video = directory + DayVideoName(day);
        // A video already exists, so only a page that fails to link it is repaired.
        if (OpenFolder::OpenInside(save_folder, day).Status(DayVideoName(day))) {
            // A kill between the video's rename and its page's rewrite.
            if (settings.PREVIEW_CREATE && !layout.day_page.empty() &&
                IsRegularFile(save_folder, day, DayVideoName(day)) &&
                IsRegularFile(save_folder, day, layout.day_page) &&
                !DayPageLinksVideo(directory + layout.day_page, DayVideoName(day))) {
                RewritePage(settings, save, day, video);
                return true;
            }
            continue;
        }
        // A folder known to hold no readable picture is passed over until its stamp changes.
        if (KnownUnreadable(directory)) continue;
        std::vector<std::string> pictures = DayPictures(save_folder, day);
        if (pictures.empty()) continue;
        // MakeDayVideo needs full paths, not names.
        for (std::string& name : pictures) name = directory + name;
        MakeVideo(settings, save, day, pictures, stop);
        return true;
    }
    return false;
}

void DayTimelapse::MakeVideo(const DiarySettings& settings, const std::string& save_directory,
                             const std::string& day_name, const std::vector<std::string>& pictures,
                             const StopSignal& stop) {
    const std::string directory = save_directory + day_name + "/";
    const std::string video = directory + DayVideoName(day_name);
    // Keeps fps within 1 to 60: 0 gives 1 and 120 gives 60.
    const int fps = std::clamp(settings.Section<TimelapseSettings>().FPS, 1, 60);
    const auto start = std::chrono::steady_clock::now();
    const auto give_way = [&] {
        // Waits while the event store has work under way, checking for stop every 5 ms;
        // MakeDayVideo is handed this wait.
        while (context_.events.StoreUnderWay() && !stop.IsSet())
            stop.WaitFor(std::chrono::milliseconds(5));
    };
    const DayVideoOutcome outcome = MakeDayVideo(
        pictures, directory + DayVideoTemporaryName(day_name), video, fps, stop, give_way);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    switch (outcome.result) {
        case DayVideoOutcome::Result::kMade:
            context_.post_line(TimelapseMadeLine(day_name, outcome, fps, seconds));
            RewritePage(settings, save_directory, day_name, video);
            break;
        case DayVideoOutcome::Result::kNothingDecoded:
            // Remembered with the folder's stamp, so the day is retried only after its folder
            // changes.
            RememberUnreadable(directory);
            context_.post_line(TranslatedLogText(
                "DayTimelapse",
                QT_TRANSLATE_NOOP("DayTimelapse",
                                  "タイムラプス動画を作成できません %1 (読める画像がありません)"),
                {day_name}));
            break;
        case DayVideoOutcome::Result::kFailed:
            context_.post_line(TranslatedLogText(
                "DayTimelapse",
                QT_TRANSLATE_NOOP("DayTimelapse", "タイムラプス動画の作成に失敗 %1 (%2)"),
                {day_name, outcome.error}));
            // No other day would do better now: this one and the rest wait
            // for the next day (or start), not one failed line each.
            if (outcome.every_day_would_fail) {
                // The day is unmarked so it is tried again later, and looking_ stays cleared until
                // DayBegun or a change in the settings.
                settled_.erase(save_directory + day_name);
                looking_ = false;
            }
            break;
        case DayVideoOutcome::Result::kStopped:
            // Nothing is logged; the day stays in settled_ for the rest of this run.
            break;
    }
}

void DayTimelapse::RewritePage(const DiarySettings& settings, const std::string& save_directory,
                               const std::string& day_name, const std::string& video_path) {
    // The page list starts empty and gains the rewritten page only when one was written.
    DayVideoMade made{save_directory, day_name, video_path, {}};
    if (std::string page = context_.rewrite_past_day_page(save_directory, day_name, settings);
        !page.empty()) {
        made.pages.push_back(std::move(page));
    }
    context_.publish.Publish(std::move(made));
}

bool DayTimelapse::KnownUnreadable(const std::string& day_directory) {
    // The file is read at most once per job. Without a settings directory the map starts empty and
    // is never saved.
    if (!unreadable_read_) {
        unreadable_read_ = true;
        if (!context_.settings_directory.empty()) {
            // "<stamp> <folder>" a line.
            std::ifstream file(context_.settings_directory + kUnreadableFile);
            std::string line;
            while (std::getline(file, line)) {
                const std::size_t space = line.find(' ');
                // The line is split at the first space, so a folder path containing spaces stays
                // whole. Lines with no space, or nothing after it, are skipped.
                if (space != std::string::npos && space + 1 < line.size())
                    unreadable_[line.substr(space + 1)] = line.substr(0, space);
            }
        }
    }
    const auto it = unreadable_.find(day_directory);
    if (it == unreadable_.end()) return false;
    // Matches only the stamp stored for the folder; any change to the folder drops the entry, so
    // the day is tried again.
    if (it->second == FolderStamp(day_directory)) return true;
    unreadable_.erase(it);
    return false;
}

void DayTimelapse::RememberUnreadable(const std::string& day_directory) {
    const std::string stamp = FolderStamp(day_directory);
    // An unreadable folder gets no stamp and is not remembered.
    if (stamp.empty()) return;
    unreadable_[day_directory] = stamp;
    if (context_.settings_directory.empty()) return;
    std::string text;
    // The whole file is rebuilt from the map each time.
    for (auto it = unreadable_.begin(); it != unreadable_.end();) {
        // Folders gone since are forgotten.
        if (FolderStamp(it->first).empty()) {
            it = unreadable_.erase(it);
            continue;
        }
        text += it->second + " " + it->first + "\n";
        ++it;
    }
    // Never through a link; a write cut off is only a day said once more.
    const std::string path = context_.settings_directory + kUnreadableFile;
    // O_TRUNC empties the file first, and O_NOFOLLOW refuses a link at this path.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // Short writes are continued; an error or a zero write ends the loop, leaving a partial
        // file.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}
