#include "diary/picture_store.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "capture/picture_settle.h"
#include "diary/drawing_surface.h"
#include "diary/jpeg_writer.h"
#include "diary/layout/day_folders.h"
#include "diary/layout/diary_layout.h"
#include "diary/layout/diary_names.h"
#include "diary/page_settings.h"
#include "diary/page_writers.h"
#include "diary/time_text.h"
#include "log/diary_notice.h"
#include "platform/clock.h"
#include "schedule/schedule_settings.h"
#include "settings/shared_settings.h"

std::int32_t PictureStore::StorePicture(const StopSignal& stop, PictureTrigger trigger) {
    // A camera that a recovery found unplugged comes back only through the
    // store's own recoveries.
    if (!graph_.ready.load() && !graph_.camera_gone.load()) return kStoreFailed;
    // A cache built afresh writes at once: its calendar links only pages on disk.
    const bool pages_changed = pages_changed_.exchange(false);
    if (pages_changed) {
        WriteOwedPages();
        pages_.ResetCache();
    }
    // One consistent copy for the whole store: dialogs may edit meanwhile.
    DiarySettings settings = settings_.Copy();
    const DiaryLayout layout = DiaryLayout::Of(settings);
    settings.PREVIEW_HTML = layout.day_page;
    settings.INDEX_HTML = layout.index_page;
    const std::string& save_directory = layout.save_folder;
    events_.Publish(StoreComing{save_directory});
    const auto fail = [this](int code) {
        notices_.Post(code);
        if (code != kNoticePictureNotStored) notices_.Post(kNoticePictureNotStored);
        events_.Publish(StoreFailed{code});
        return kStoreFailed;
    };
    const std::tm capture_time = clock_.LocalNow();

    std::optional<DrawingSurface> surface;
    const GrabContext context{
        source_, graph_,   clock_,
        stop,    timings_, static_cast<std::uint32_t>(std::max(0, settings.SETTLE_MAX_MS))};
    const GrabResult grab =
        GrabFreshFrame(context, GrabCaller::kPictureStore, [&](std::size_t frame_size) {
            surface = DrawingSurface::Create(source_.ConnectedFormat(), frame_size);
            return surface ? surface->Pixels() : nullptr;
        });
    switch (grab.outcome) {
        case GrabOutcome::kNotLocked:
        case GrabOutcome::kNoDestination:
            return kStoreFailed;
        case GrabOutcome::kGaveUp:
            // The camera delivered nothing new through every recovery: a stale
            // or black picture would only mislead.
            return fail(kNoticePictureNotStored);
        case GrabOutcome::kStopped:
            // The stop came before any frame reached the surface: it holds no
            // picture, only black.
            if (!grab.frame_copied) return kStoreFailed;
            break;
        case GrabOutcome::kFresh:
            break;
    }

    // Measured before the time text, which would brighten a black picture.
    const ScheduleSettings& schedule = settings.Section<ScheduleSettings>();
    // A picture asked for is taken as it is.
    const bool dark_skips = trigger == PictureTrigger::kMotion
                                ? schedule.SKIP_DARK_MOTION
                                : trigger != PictureTrigger::kRequest;
    if (schedule.SKIP_DARK_BELOW > 0 && dark_skips) {
        const double brightness = MeanBrightnessOfBgr(surface->Pixels(), surface->Format());
        if (brightness < schedule.SKIP_DARK_BELOW) {
            events_.Publish(
                PictureSkipped{trigger, static_cast<int>(brightness), schedule.SKIP_DARK_BELOW});
            return kStoreSkippedDark;
        }
    }

    if (settings.SHOW_TEXT) DrawTimeText(*surface, capture_time, settings);

    StoredPicture picture;
    picture.capture_time = capture_time;
    picture.save_directory = save_directory;
    picture.day_name = DayDirectoryName(capture_time);
    picture.file_name = PictureFileName(capture_time);
    picture.width = surface->Format().width;
    picture.height = surface->Format().height;

    // Both flags are taken before the day folder is made.
    const bool day_exists = EntryExists(picture.save_directory, picture.day_name);
    picture.calendar_rebuild =
        settings.INDEX_CALENDAR &&
        (!day_exists || !EntryExists(picture.save_directory, settings.INDEX_HTML));
    picture.day_directory_existed = day_exists;
    if (!day_exists) {
        // The day before keeps its last page, written before the jobs hear
        // of the new day (the timelapse rewrites that page).
        WriteOwedPages();
        pages_.ForgetDayThumbnails();
    }

    // A day folder that is a link (planted by whoever else writes into a
    // shared web folder) would take the pictures and the page out of the
    // save folder.
    if (!MakeDayFolder(picture.save_directory, picture.day_name))
        return fail(kNoticeDayDirectoryFailed);
    if (!day_exists) events_.Publish(DayBegun{picture.save_directory, picture.day_name});
    picture.day_directory = picture.save_directory + picture.day_name + "/";
    // A clock set back, the end of summer time or two stores in one second
    // meet a name in use: the picture takes the next numbered name instead
    // of replacing the earlier one.
    const std::string stored = WriteNewJpegFile(
        [&](int repeat) {
            const std::string name = PictureFileName(capture_time, repeat);
            return name.empty() ? name : picture.day_directory + name;
        },
        surface->Format(), surface->Pixels(), settings.JPEG_QUALITY);
    if (stored.empty()) return fail(kNoticePictureNotStored);
    picture.file_name = stored.substr(picture.day_directory.size());
    surface.reset();
    std::vector<std::string> pages = WriteOrHoldPages(
        picture, settings, pages_changed || !day_exists || picture.calendar_rebuild);
    events_.Publish(PictureStored{stored, picture.save_directory, picture.day_name,
                                  picture.file_name, capture_time, trigger, picture.width,
                                  picture.height, std::move(pages)});
    return kStoreOk;
}

std::vector<std::string> PictureStore::WriteOrHoldPages(const StoredPicture& picture,
                                                        const DiarySettings& settings,
                                                        bool at_once) {
    const auto wait_ms =
        static_cast<std::uint32_t>(std::clamp(settings.Section<PageSettings>().WRITE_EVERY_SECOND,
                                              0, kMaxPageWaitSeconds)) *
        1000u;
    // The pages' paths: owed pages of other ones go first.
    const std::string key = picture.day_directory + '\n' + settings.PREVIEW_HTML + '\n' +
                            picture.save_directory + '\n' + settings.INDEX_HTML;
    std::lock_guard lock(pages_mutex_);
    if (owed_ && owed_->pages_key != key) WriteOwedLocked();
    const std::uint32_t now = clock_.TickMs();
    if (!at_once && wait_ms > 0 && last_write_ms_ && now - *last_write_ms_ < wait_ms) {
        std::vector<std::string> written = pages_.HoldPages(picture, settings);
        owed_ = Owed{picture.save_directory, picture.day_name, key, *last_write_ms_ + wait_ms};
        return written;
    }
    owed_.reset();
    last_write_ms_ = now;
    return pages_.WritePages(picture, settings);
}

void PictureStore::WriteOwedLocked() {
    if (!owed_) return;
    const Owed owed = std::move(*owed_);
    owed_.reset();
    last_write_ms_ = clock_.TickMs();
    std::vector<std::string> written = pages_.WriteOwedPages();
    if (!written.empty())
        events_.Publish(PagesWritten{owed.save_directory, owed.day_name, std::move(written)});
}

std::optional<std::uint32_t> PictureStore::WriteOwedPagesWhenDue() {
    std::lock_guard lock(pages_mutex_);
    if (!owed_) return std::nullopt;
    // Signed: a due time already passed is due now.
    const auto left = static_cast<std::int32_t>(owed_->due_ms - clock_.TickMs());
    if (left > 0) return static_cast<std::uint32_t>(left);
    WriteOwedLocked();
    return std::nullopt;
}

void PictureStore::WriteOwedPages() {
    std::lock_guard lock(pages_mutex_);
    WriteOwedLocked();
}
