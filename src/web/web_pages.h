#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "diary/page_writers.h"
#include "log/diary_notice.h"
#include "settings/diary_settings.h"
#include "web/page_cache.h"

class NoticeSink;

// The page writers the store hands its pictures to: the day page, then the
// index page, sharing one cache that only the worker thread touches. A job
// may rewrite a past day's page from another thread: page files are written
// one at a time.
class WebPages final : public PageWriters {
public:
    explicit WebPages(NoticeSink& notices) : notices_(notices) {}

    void ResetCache() override;
    void ForgetDayThumbnails() override;
    std::vector<std::string> WritePages(const StoredPicture& picture,
                                        const DiarySettings& settings) override;
    std::vector<std::string> HoldPages(const StoredPicture& picture,
                                       const DiarySettings& settings) override;
    // Any thread.
    std::vector<std::string> WriteOwedPages() override;

    // The video a day page links ("YYYYMMDD" to a file name in its folder,
    // empty for none, as the timelapse's settings say): linked when the file
    // is there. Set before the worker runs; unset, the pages are the
    // designed ones.
    using VideoName =
        std::function<std::string(const std::string& day_name, const DiarySettings& settings)>;
    void LinkDayVideos(VideoName video_name);
    // Likewise the videos of the months ("YYYYMM") and years ("YYYY") that
    // the index page's calendar links, files in the save folder.
    void LinkPeriodVideos(VideoName video_name);

    // Any thread: the page of a past day, rewritten from its folder (never
    // from the cache; see RewriteDayPage), which a day page owed under the
    // same path is then no more. Returns its path when written.
    std::string RewritePastDayPage(const std::string& save_directory, const std::string& day_name,
                                   const DiarySettings& settings);

    const PageCache& cache() const { return cache_; }

private:
    // What an owed page is written from: the store it was brought up to
    // date with, and the cache as that store left it.
    struct OwedPage {
        StoredPicture picture;
        DiarySettings settings;
        std::string path;
        std::string video_name;  // day page only
    };
    // Hold with write_mutex_ held.
    std::vector<std::string> HoldLocked(const StoredPicture& picture,
                                        const DiarySettings& settings);
    std::vector<std::string> WriteOwedLocked();
    // The owed day page alone; its path when written.
    std::string WriteOwedDayLocked();

    // The video's name when the day page is to link it, else empty.
    std::string LinkedVideo(const std::string& save_directory, const std::string& day_name,
                            const DiarySettings& settings) const;

    NoticeSink& notices_;
    PageCache cache_;
    VideoName video_name_;
    VideoName period_video_name_;
    std::optional<OwedPage> owed_day_;
    std::optional<OwedPage> owed_index_;
    // Held while a page file is built and written: two writers of one page
    // would share its temporary file.
    std::mutex write_mutex_;
};
