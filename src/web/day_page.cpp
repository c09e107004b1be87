/*
 * Builds the day page of thumbnails, either step by step from a PageCache as each picture is
 * stored, or afresh from the folder listing. UpdateDayPage keeps the cache's thumbnail lines for
 * the current day: it fills them from the folder once, then inserts each new picture in name
 * order. DayPageText and WriteDayPage join the head, the cached lines and the tail. RewriteDayPage
 * builds the same text without the cache, taking the thumbnail size from the newest picture with a
 * readable JPEG header. DayPageLinksVideo checks whether a written page already holds a video's
 * link.
 */
#include "web/day_page.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "diary/layout/day_folders.h"
#include "diary/layout/diary_names.h"
#include "diary/page_writers.h"
#include "platform/weekdays.h"
#include "settings/diary_settings.h"
#include "web/index_page.h"
#include "web/page_text.h"

namespace {

// The link and the image point at the same file, shown at the thumbnail size; the reserve covers
// both links plus the fixed markup.
std::string ThumbnailLine(const std::string& name, int width, int height) {
    const std::string link = LinkText(name);
    std::string line;
    line.reserve(2 * link.size() + 80);
    line += "<a href=\"./";
    line += link;
    line += "\"><img src=\"./";
    line += link;
    line += "\" width=\"";
    line += std::to_string(width);
    line += "\" height=\"";
    line += std::to_string(height);
    line += "\" border=\"0\"></a>\n";
    return line;
}

// DayPageLinksVideo searches for this same text after EncodePage, so the two must agree.
std::string VideoLink(const std::string& video_name) {
    return "<br><a href=\"./" + LinkText(video_name) + "\">タイムラプス動画</a>";
}

// jpeg_error_mgr comes first, so HeaderFailed can cast cinfo->err back to HeaderErrors.
struct HeaderErrors {
    jpeg_error_mgr base;
    std::jmp_buf resume;
};
[[noreturn]] void HeaderFailed(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<HeaderErrors*>(cinfo->err)->resume, 1);
}

// tm_year counts from 1900 and tm_mon from 0, e.g. 2024-03-05 is tm_year 124 and tm_mon 2. The
// weekday is computed from the date, not read from tm_wday.
std::string DateText(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d年%02d月%02d日(%s)", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, JapaneseWeekday(DayOfWeek(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday)));
    return text;
}

// Lines 1 to 11 of the template, the date line ending with the table it
// opens; the video's link goes between the date and that table.
std::string PageHead(const std::tm& date_time, const DiarySettings& settings,
                     const std::string& video_name) {
    const std::string date = DateText(date_time);
    std::string page;
    page.reserve(1024);
    page += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
    page += "<HTML lang=\"ja\">\n";
    page += "<HEAD>\n";
    page += "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n";
    page += "<META http-equiv=\"Content-Style-Type\" content=\"text/css\">\n";
    if (settings.PREVIEW_AUTO_REFLESH) {
        // The template's own line feed stays behind the marker: an empty line follows.
        page += "<META http-equiv=\"refresh\" content=\"" +
                std::to_string(settings.PREVIEW_AUTO_REFLESH_SECOND) + "\">\n\n";
    } else {
        page += "<!--REFRESH-->\n";
    }
    page += "<TITLE>" + date + "</TITLE>\n";
    page += "<LINK href=\"style.css\" rel=\"stylesheet\" type=\"text/css\">\n";
    page += "</HEAD><body><!--Quillomat v1.61--><center>\n";
    page += "<!--CORVANET-->\n";
    page += date;
    // An empty name leaves the page without a link.
    if (!video_name.empty()) page += VideoLink(video_name);
    page += "<br><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n";
    return page;
}

void AppendThumbnailsAndTail(std::string& page, const std::string& thumbnails) {
    page += "<tr><td>";
    page += thumbnails;
    page += "</td></tr><tr><td></td></tr></table>\n";
    page += "</center>\n";
    page += "</body></html>\n";
}

void SortForPage(std::vector<std::string>& names, const DiarySettings& settings) {
    // PREVIEW_SORT lists the names in descending order; otherwise they are ascending.
    if (settings.PREVIEW_SORT) {
        std::sort(names.begin(), names.end(), std::greater<>());
    } else {
        std::sort(names.begin(), names.end());
    }
}

// Width and height from the frame header; false when the file has none.
bool PictureSize(const std::string& path, int& width, int& height) {
    std::FILE* const file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return false;
    jpeg_decompress_struct cinfo;
    HeaderErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = HeaderFailed;
    // Warnings are ignored, since only the frame header is read.
    errors.base.emit_message = [](j_common_ptr, int) {};
    if (setjmp(errors.resume) != 0) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    const int w = static_cast<int>(cinfo.image_width);
    const int h = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    // A zero width or height leaves the outputs as they were.
    if (w <= 0 || h <= 0) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace

bool UpdateDayPage(PageCache& cache, const StoredPicture& picture, const DiarySettings& settings) {
    if (!settings.PREVIEW_CREATE || settings.PREVIEW_HTML.empty()) return false;

    // Sizes come from this picture; lines already cached keep the size they were built with.
    const int width = ThumbnailSide(picture.width, settings.PREVIEW_IMAGE_SIZE);
    const int height = ThumbnailSide(picture.height, settings.PREVIEW_IMAGE_SIZE);

    auto& list = cache.dayThumbnails;
    // The cache holds one day only, so a new day name drops the old lines.
    if (cache.dayName != picture.day_name) {
        list.clear();
        cache.dayName = picture.day_name;
    }
    // The folder is listed only when the cache is empty and the day folder existed before this
    // store. The new picture is skipped here so that it is added once, below.
    if (list.empty() && picture.day_directory_existed) {
        std::vector<std::string> names = ListPagePictures(picture.save_directory, picture.day_name);
        SortForPage(names, settings);
        for (std::string& name : names) {
            if (name == picture.file_name) continue;
            std::string line = ThumbnailLine(name, width, height);
            list.push_back({std::move(name), std::move(line)});
        }
    }

    const auto same = [&](const PageCache::Thumbnail& t) { return t.name == picture.file_name; };
    // A picture already in the list, as when the same file comes twice, is not added again.
    if (std::none_of(list.begin(), list.end(), same)) {
        // The new picture goes first (last when sorted oldest first), except
        // that after a clock was set back it goes behind the diary's own
        // pictures whose names come later, so that the page stays in the
        // order of its names, as a fresh listing of the folder gives it.
        const auto later = [&](const PageCache::Thumbnail& t) {
            // Only names that IsPictureFileName accepts can hold the new picture back; other files
            // in the list never do.
            return t.name > picture.file_name && IsPictureFileName(t.name);
        };
        PageCache::Thumbnail added{picture.file_name,
                                   ThumbnailLine(picture.file_name, width, height)};
        // Newest first: step from the front past later diary names. Oldest first: step back from
        // the end past them. E.g. with 1200 and 1100 listed newest first and 1130 stored, 1200 is
        // later and 1100 is not, so 1130 goes between them.
        if (settings.PREVIEW_SORT) {
            auto at = list.begin();
            while (at != list.end() && later(*at)) ++at;
            list.insert(at, std::move(added));
        } else {
            auto at = list.end();
            while (at != list.begin() && later(*std::prev(at))) --at;
            list.insert(at, std::move(added));
        }
    }
    return true;
}

std::string DayPageText(const PageCache& cache, const StoredPicture& picture,
                        const DiarySettings& settings, const std::string& video_name) {
    std::string page = PageHead(picture.capture_time, settings, video_name);
    std::string thumbnails;
    // Reserves about 96 bytes per thumbnail line up front.
    thumbnails.reserve(cache.dayThumbnails.size() * 96);
    for (const PageCache::Thumbnail& thumbnail : cache.dayThumbnails) thumbnails += thumbnail.line;
    AppendThumbnailsAndTail(page, thumbnails);
    return page;
}

std::string DayPagePath(const StoredPicture& picture, const DiarySettings& settings) {
    return picture.day_directory + settings.PREVIEW_HTML;
}

std::string WriteDayPage(PageCache& cache, const StoredPicture& picture,
                         const DiarySettings& settings, NoticeSink& notices,
                         const std::string& video_name) {
    if (!UpdateDayPage(cache, picture, settings)) return {};
    const std::string path = DayPagePath(picture, settings);
    return WritePageFile(path, DayPageText(cache, picture, settings, video_name), notices)
               ? path
               : std::string();
}

std::string RewriteDayPage(const std::string& save_directory, const std::string& day_name,
                           const DiarySettings& settings, NoticeSink& notices,
                           const std::string& video_name) {
    // Any thread may ask, with the settings as set: the page goes under the
    // name the store writes it under.
    const std::string page_name = PageFileName(settings.PREVIEW_HTML);
    // A day name that IsDayDirectoryName rejects gives no page, as does an empty page name.
    if (!settings.PREVIEW_CREATE || page_name.empty() || !IsDayDirectoryName(day_name)) return {};
    // Only year, month and day are set, which is all DateText reads.
    std::tm date{};
    date.tm_year = std::stoi(day_name.substr(0, 4)) - 1900;
    date.tm_mon = std::stoi(day_name.substr(4, 2)) - 1;
    date.tm_mday = std::stoi(day_name.substr(6, 2));
    const std::string day_directory = save_directory + day_name + "/";

    std::vector<std::string> names = ListPagePictures(save_directory, day_name);
    // Sorted ascending, so the loop below starts from the last name.
    std::sort(names.begin(), names.end());
    // The size the last store of the day would have listed them with.
    int width = settings.WIDTH;
    int height = settings.HEIGHT;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (PictureSize(day_directory + *it, width, height)) break;
    }
    SortForPage(names, settings);
    const int thumbnail_width = ThumbnailSide(width, settings.PREVIEW_IMAGE_SIZE);
    const int thumbnail_height = ThumbnailSide(height, settings.PREVIEW_IMAGE_SIZE);
    std::string thumbnails;
    for (const std::string& name : names)
        thumbnails += ThumbnailLine(name, thumbnail_width, thumbnail_height);

    std::string page = PageHead(date, settings, video_name);
    AppendThumbnailsAndTail(page, thumbnails);
    const std::string path = day_directory + page_name;
    return WritePageFile(path, page, notices) ? path : std::string();
}

// Reads at most the first 4096 bytes; a missing file gives an empty head and so false.
bool DayPageLinksVideo(const std::string& page_path, const std::string& video_name) {
    // The link stands in the page's first lines; the thumbnails after it may
    // be long.
    std::ifstream page(page_path, std::ios::binary);
    std::string head(4096, '\0');
    page.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(page.gcount()));
    // The link goes through EncodePage before the search, since the head is compared as the file's
    // raw bytes.
    return head.find(EncodePage(VideoLink(video_name))) != std::string::npos;
}
