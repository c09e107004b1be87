/*
 * Keeps the day and index pages in step with the stores and lets their writing be put off.
 * HoldLocked brings the shared PageCache up to date and records each page as owed; WriteOwedLocked
 * later builds each owed page's text from the cache and writes it. Every public method takes
 * write_mutex_. Methods that reset or clear the cache, or move it to a page under another path,
 * write the owed pages first. RewritePastDayPage rebuilds a day page from its folder under the
 * same lock.
 */
#include "web/web_pages.h"

#include "diary/layout/day_folders.h"
#include "settings/diary_settings.h"
#include "web/day_page.h"
#include "web/index_page.h"
#include "web/page_text.h"

void WebPages::ResetCache() {
    std::lock_guard lock(write_mutex_);
    // Owed pages are built from the cache when they are written, so they must be written before
    // the reset takes away what they show.
    WriteOwedLocked();
    cache_.Reset();
}

void WebPages::ForgetDayThumbnails() {
    std::lock_guard lock(write_mutex_);
    WriteOwedLocked();
    cache_.dayThumbnails.clear();
    cache_.dayName.clear();
}

std::vector<std::string> WebPages::WritePages(const StoredPicture& picture,
                                              const DiarySettings& settings) {
    std::lock_guard lock(write_mutex_);
    // Pages written because an earlier owed page had another path come first, then this store's
    // own day and index pages.
    std::vector<std::string> written = HoldLocked(picture, settings);
    for (std::string& path : WriteOwedLocked()) written.push_back(std::move(path));
    return written;
}

std::vector<std::string> WebPages::HoldPages(const StoredPicture& picture,
                                             const DiarySettings& settings) {
    std::lock_guard lock(write_mutex_);
    return HoldLocked(picture, settings);
}

std::vector<std::string> WebPages::WriteOwedPages() {
    std::lock_guard lock(write_mutex_);
    return WriteOwedLocked();
}

std::vector<std::string> WebPages::HoldLocked(const StoredPicture& picture,
                                              const DiarySettings& settings) {
    // A page owed under another name is written before the cache moves on
    // to the new one, which could no longer give its text.
    std::vector<std::string> written;
    if ((owed_day_ && owed_day_->path != DayPagePath(picture, settings)) ||
        (owed_index_ && owed_index_->path != IndexPagePath(picture, settings))) {
        written = WriteOwedLocked();
    }
    // The day page first: on a new day the calendar then links to it at once.
    if (UpdateDayPage(cache_, picture, settings)) {
        // An earlier owed day page under the same path is replaced, so that page is written once,
        // from the newest store and its video.
        owed_day_ = OwedPage{picture, settings, DayPagePath(picture, settings),
                             LinkedVideo(picture.save_directory, picture.day_name, settings)};
    }
    // The calendar links a day only to a page that is there when it is built.
    if (picture.calendar_rebuild || (cache_.calendarHtml.empty() && settings.INDEX_CALENDAR)) {
        if (std::string day = WriteOwedDayLocked(); !day.empty()) written.push_back(std::move(day));
    }
    PeriodVideoFile period_video;
    if (period_video_name_) {
        // Captures settings by reference; here it is only passed to UpdateIndexPage within this
        // call.
        period_video = [&](const std::string& period) {
            return period_video_name_(period, settings);
        };
    }
    if (UpdateIndexPage(cache_, picture, settings, period_video))
        owed_index_ = OwedPage{picture, settings, IndexPagePath(picture, settings), {}};
    return written;
}

std::string WebPages::WriteOwedDayLocked() {
    if (!owed_day_) return {};
    // The owed page is taken out before the write, so a failed write is dropped and not tried
    // again on the next call.
    const OwedPage day = std::move(*owed_day_);
    owed_day_.reset();
    return WritePageFile(day.path, DayPageText(cache_, day.picture, day.settings, day.video_name),
                         notices_)
               ? day.path
               : std::string();
}

std::vector<std::string> WebPages::WriteOwedLocked() {
    std::vector<std::string> written;
    if (std::string day = WriteOwedDayLocked(); !day.empty()) written.push_back(std::move(day));
    // The day page is written before the index page, the same order HoldLocked uses.
    if (owed_index_) {
        const OwedPage index = std::move(*owed_index_);
        owed_index_.reset();
        if (WritePageFile(index.path, IndexPageText(cache_, index.picture, index.settings),
                          notices_)) {
            written.push_back(index.path);
        }
    }
    return written;
}

void WebPages::LinkDayVideos(VideoName video_name) {
    std::lock_guard lock(write_mutex_);
    video_name_ = std::move(video_name);
}

void WebPages::LinkPeriodVideos(VideoName video_name) {
    std::lock_guard lock(write_mutex_);
    period_video_name_ = std::move(video_name);
}

std::string WebPages::RewritePastDayPage(const std::string& save_directory,
                                         const std::string& day_name,
                                         const DiarySettings& settings) {
    std::lock_guard lock(write_mutex_);
    std::string path = RewriteDayPage(save_directory, day_name, settings, notices_,
                                      LinkedVideo(save_directory, day_name, settings));
    // The folder's page has every picture the owed one has, and the video.
    if (!path.empty() && owed_day_ && owed_day_->path == path) owed_day_.reset();
    return path;
}

std::string WebPages::LinkedVideo(const std::string& save_directory, const std::string& day_name,
                                  const DiarySettings& settings) const {
    // A video is linked only when a name is given and a regular file of that name is in the day's
    // folder under save_directory; otherwise the page links none.
    if (!video_name_) return {};
    std::string name = video_name_(day_name, settings);
    if (name.empty()) return {};
    const std::optional<struct stat> st =
        OpenFolder::OpenInside(OpenFolder::Open(save_directory), day_name).Status(name);
    return st && S_ISREG(st->st_mode) ? name : std::string();
}
