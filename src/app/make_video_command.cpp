/*
 * Implements --make-video. It loads the diary's settings, reads FROM, TO, OUT and the --at and
 * --fps options over the timelapse defaults, and checks them. It then gathers the pictures with
 * LongVideoPictures and hands them to MakeLongVideo together with a temporary name made beside OUT
 * and OUT itself, drawing progress on standard error. SIGINT and SIGTERM set a StopSignal that
 * both steps watch. Each ending is reported on standard error and returned as an exit status.
 */
#include "app/make_video_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/signal_relay.h"
#include "diary/layout/diary_layout.h"
#include "diary/layout/diary_names.h"
#include "platform/stop_signal.h"
#include "schedule/recording_hours.h"
#include "schedule/schedule_settings.h"
#include "settings/settings_io.h"
#include "settings/shared_settings.h"
#include "timelapse/long_video.h"
#include "timelapse/timelapse_settings.h"

namespace {

constexpr int kExitArguments = 2;

// Every argument refusal prints its reason and a short usage line, then returns kExitArguments.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "quillomat: --make-video: %s", why.c_str());
    std::fputs("\nUsage: quillomat --make-video FROM TO OUT.webm [--at HH:MM] [--fps N]\n", stderr);
    return kExitArguments;
}

// Only one to three ASCII digits are accepted, so signs, spaces and "" are refused and std::stoi
// cannot overflow: "007" gives 7, "1000" is refused by length, and "100" parses but then fails the
// 1 to 60 check.
std::optional<int> WholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoi(text);
}

// A bar redrawn in place on a terminal, a line per step elsewhere (a log, a
// pipe), each only when its text changes.
class Progress {
public:
    // isatty is asked once, so one style holds for the object's whole life.
    explicit Progress(std::size_t total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}

    // Each call counts a step and prints it. On a terminal, a carriage return redraws the label,
    // padded to 8 characters, and a 40-wide bar filled done_ * 40 / total_ (50 of 200 gives 10
    // '#'); with a total of 0 the bar is full.
    void Step(const char* what) {
        ++done_;
        if (terminal_) {
            constexpr std::size_t kWidth = 40;
            const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
            std::string bar(filled, '#');
            bar.resize(kWidth, ' ');
            std::fprintf(stderr, "\r%-8s [%s] %zu/%zu", what, bar.c_str(), done_, total_);
        } else {
            std::fprintf(stderr, "%s %zu/%zu\n", what, done_, total_);
        }
        std::fflush(stderr);
    }
    // Used when a second pass begins, so the counter and the bar go back to zero while total_
    // stays the same.
    void Restart() { done_ = 0; }
    // On a terminal this ends the bar's line after at least one step, so later output starts on a
    // fresh line.
    void End() {
        if (terminal_ && done_ > 0) std::fputc('\n', stderr);
    }

private:
    const std::size_t total_;
    const bool terminal_;
    std::size_t done_ = 0;
};

}  // namespace

int RunMakeVideoCommand(const std::vector<std::string>& arguments) {
    // The timelapse and schedule sections read below are registered before LoadSettings fills
    // settings.
    RegisterSettingsSection(TimelapseSettingsSection());
    RegisterSettingsSection(ScheduleSettingsSection());
    DiarySettings settings;
    LoadSettings(settings);
    const TimelapseSettings& timelapse = settings.Section<TimelapseSettings>();

    std::vector<std::string> places;
    // Defaults come from the settings: an AT that is no clock time falls back to 720 minutes, that
    // is 12:00, and FPS is clamped, so 0 gives 1 and 120 gives 60.
    int at_minutes = ClockMinutes(timelapse.AT).value_or(12 * 60);
    int fps = std::clamp(timelapse.FPS, 1, 60);
    // Options may stand anywhere among the three places, and a value is always the next argument,
    // so in "--at --fps 5" the text "--fps" is read as the time.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--at" || arg == "--fps") {
            if (i + 1 == arguments.size()) return Refuse(arg + " needs a value.");
            const std::string& value = arguments[++i];
            if (arg == "--at") {
                const std::optional<int> minutes = ClockMinutes(value);
                if (!minutes) return Refuse("--at '" + value + "' is no time HH:MM.");
                at_minutes = *minutes;
            } else {
                const std::optional<int> n = WholeNumber(value);
                if (!n || *n < 1 || *n > 60) return Refuse("--fps '" + value + "' is not 1 to 60.");
                fps = *n;
            }
        } else if (arg.starts_with("--")) {
            return Refuse("unknown option '" + arg + "'.");
        } else {
            places.push_back(arg);
        }
    }
    // Exactly three places are needed: a fourth word or a missing OUT is refused before any file
    // is looked at.
    if (places.size() != 3) return Refuse("FROM, TO and OUT are needed, once each.");
    const std::string& from = places[0];
    const std::string& to = places[1];
    const std::string& out = places[2];
    if (!IsDayDirectoryName(from)) return Refuse("FROM '" + from + "' is no date YYYYMMDD.");
    if (!IsDayDirectoryName(to)) return Refuse("TO '" + to + "' is no date YYYYMMDD.");
    // With both in YYYYMMDD form, text order is date order, so "20240301" < "20240315".
    if (to < from) return Refuse("TO comes before FROM.");
    std::error_code error;
    // symlink_status does not follow links, so a dangling link at OUT counts as present. A lookup
    // error also leaves a type other than not_found and is refused.
    if (std::filesystem::symlink_status(out, error).type() !=
        std::filesystem::file_type::not_found) {
        return Refuse("'" + out + "' is there already; it is never written over.");
    }
    // A bare file name has an empty parent, meaning the current folder, and that folder is not
    // checked.
    const std::filesystem::path out_folder = std::filesystem::path(out).parent_path();
    if (!out_folder.empty() && !std::filesystem::is_directory(out_folder, error))
        return Refuse("no folder '" + out_folder.string() + "' to write into.");

    const DiaryLayout layout = DiaryLayout::Of(settings);
    // This is reported with the no-pictures status, before the stop signals are taken over.
    if (layout.save_folder.empty()) {
        std::fputs("quillomat: --make-video: the diary has no save folder.\n", stderr);
        return kExitNoPictures;
    }
    // The signals are taken over only after every argument check, so a refusal leaves them as they
    // were.
    if (!SignalRelay::BlockStopSignals()) {
        std::fputs("quillomat: cannot take over SIGINT/SIGTERM\n", stderr);
        return kExitVideoFailed;
    }
    StopSignal stop;
    // Atomic so that the signal number stored by the callback can be read safely in the final
    // report.
    std::atomic<int> stopped_by{0};
    SignalRelay signals([&](int signal) {
        stopped_by = signal;
        stop.Request();
    });

    const RecordingHours hours =
        RecordingHours::From(settings.Section<ScheduleSettings>(), nullptr);
    const std::vector<std::string> pictures =
        LongVideoPictures(layout, from, to, at_minutes, &hours, stop);
    // A stop while the pictures are being gathered ends before any temporary file is made.
    if (stop.IsSet()) return kExitVideoStopped;
    if (pictures.empty()) {
        std::fprintf(stderr, "quillomat: --make-video: no picture from %s to %s in %s\n",
                     from.c_str(), to.c_str(), layout.save_folder.c_str());
        return kExitNoPictures;
    }

    // A name of our own beside OUT, so that the rename stays in its file
    // system; made here, so that nothing of anyone else's is in the way.
    std::string temporary = out + ".XXXXXX.tmp";
    // A suffix length of 4 keeps ".tmp" fixed while the six X's are replaced, as in
    // OUT.webm.k3Q9zA.tmp. The file is created and then closed at once, so the name stays
    // reserved.
    const int fd = ::mkstemps(temporary.data(), 4);
    if (fd < 0) {
        std::fprintf(stderr, "quillomat: --make-video: cannot write beside %s (%s)\n", out.c_str(),
                     std::strerror(errno));
        return kExitVideoFailed;
    }
    ::close(fd);

    const bool steady = timelapse.STEADY_LIGHT;
    Progress progress(pictures.size());
    std::size_t steps = 0;
    // With STEADY_LIGHT and 3 pictures, the callback shows light 1/3 to 3/3, restarts on its
    // fourth call, then shows frames 1/3 to 3/3; without it, every call shows frames.
    const DayVideoOutcome outcome = MakeLongVideo(pictures, temporary, out, fps, steady, stop, [&] {
        // With the steady light every picture is read twice: first its
        // brightness, then its frame.
        if (steady && steps == pictures.size()) progress.Restart();
        progress.Step(steady && steps < pictures.size() ? "light" : "frames");
        ++steps;
    });
    progress.End();
    // Whatever ended it, the temporary file is gone (MakeDayVideo removes its
    // own; this is the one made above, when it never got that far).
    ::unlink(temporary.c_str());
    // kFailed, and any value not named here, falls out of the switch to the single failure report
    // below.
    switch (outcome.result) {
        case DayVideoOutcome::Result::kMade:
            std::fprintf(stderr, "quillomat: %s: %d frames, %d skipped, %ju bytes\n", out.c_str(),
                         outcome.frames, outcome.skipped, outcome.bytes);
            return EXIT_SUCCESS;
        case DayVideoOutcome::Result::kStopped:
            std::fprintf(stderr, "quillomat: --make-video stopped by signal %d; nothing kept\n",
                         stopped_by.load());
            return kExitVideoStopped;
        // Pictures were found but none of them decoded, so this shares the no-pictures status.
        case DayVideoOutcome::Result::kNothingDecoded:
            std::fputs("quillomat: --make-video: no picture of the range decodes\n", stderr);
            return kExitNoPictures;
        case DayVideoOutcome::Result::kFailed:
            break;
    }
    std::fprintf(stderr, "quillomat: --make-video: the video could not be made (%s)\n",
                 outcome.error.c_str());
    return kExitVideoFailed;
}
