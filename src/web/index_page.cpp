/*
 * Builds the index page's HTML: a template whose markers are replaced with the settings' texts, a
 * block of thumbnails of the newest pictures, and a calendar of month tables for the day folders.
 * UpdateIndexPage brings the PageCache up to date with a store: it lists the save folder's
 * subfolders, rebuilds calendarHtml and updates recentPictures. IndexPageText then builds the page
 * from the cache alone, so the two steps may run at different times; WriteIndexPage runs both at
 * once. Each month table is laid out with DayOfWeek and links the days that have folders. When a
 * PeriodVideoFile is given, month and year videos that exist as regular files are linked too.
 */
#include "web/index_page.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "diary/layout/day_folders.h"
#include "diary/layout/diary_names.h"
#include "diary/page_writers.h"
#include "platform/replace_all.h"
#include "platform/weekdays.h"
#include "settings/diary_settings.h"
#include "web/page_text.h"

namespace {

// Font colour of each weekday column, counted from Sunday (0) as DayOfWeek counts: Sunday red,
// Saturday blue, the rest black. BuildMonthTable indexes it by column, 0 to 6.
const char* const kColumnColours[7] = {"#ff0000", "#000000", "#000000", "#000000",
                                       "#000000", "#000000", "#0000ff"};

// The address of a stored picture relative to the index page, "./YYYYMMDD/name" with each part
// passed through LinkText. Entries are compared as text, both to drop duplicates and to sort.
std::string RecentPictureEntry(const std::string& day, const std::string& file) {
    return "./" + LinkText(day) + "/" + LinkText(file);
}

// Keeps cache.recentPictures at no more than max entries. When the list is already filled, only
// this store's picture is put at the front; when it is empty, the list is rebuilt from the day
// folders.
void UpdateRecentPictures(PageCache& cache, const StoredPicture& picture,
                          const DiarySettings& settings) {
    // A negative INDEX_IMAGE_MAX gives 0, and one above kMaxIndexPictures gives 100.
    const std::size_t max =
        static_cast<std::size_t>(std::clamp(settings.INDEX_IMAGE_MAX, 0, kMaxIndexPictures));
    auto& recent = cache.recentPictures;
    if (!recent.empty()) {
        const std::string entry = RecentPictureEntry(picture.day_name, picture.file_name);
        // The same file stored again is moved to the front, not listed twice.
        recent.erase(std::remove(recent.begin(), recent.end(), entry), recent.end());
        recent.insert(recent.begin(), entry);
    } else {
        // Folders are walked from the highest name down, and each is listed whole. The count is
        // checked only after a folder, so with max 10 and folders of 8 and 6 pictures, both are
        // listed (14 entries) and the resize below trims them to 10; with max 0, the first folder
        // is listed and then trimmed away.
        auto& dirs = cache.saveSubdirectories;
        std::sort(dirs.begin(), dirs.end(), std::greater<>());
        std::size_t count = 0;
        for (const std::string& dir : dirs) {
            for (const std::string& file : ListPagePictures(picture.save_directory, dir)) {
                recent.push_back(RecentPictureEntry(dir, file));
                ++count;
            }
            if (count >= max) break;
        }
        // Descending text order of the whole entry: a higher folder name comes first and, within a
        // folder, a higher file name.
        std::sort(recent.begin(), recent.end(), std::greater<>());
    }
    // Trims both branches: a rebuild that listed whole folders past max, and an insert at the
    // front that pushed the last entry past max.
    if (recent.size() > max) recent.resize(max);
}

// One link per entry, each wrapping an image of the same file. Every thumbnail gets the one width
// and height the caller gives.
std::string ThumbnailBlock(const std::vector<std::string>& recent, int width, int height) {
    const std::string size = "\" width=\"" + std::to_string(width) + "\" height=\"" +
                             std::to_string(height) + "\" border=\"0\"></a>\n";
    std::string block;
    for (const std::string& entry : recent) {
        block += "<a href=\"";
        block += entry;
        block += "\"><img src=\"";
        block += entry;
        block += size;
    }
    return block;
}

// The link of a month's or a year's video, when there is one to link.
std::string PeriodVideoLink(const PeriodVideoFile& period_video, const std::string& save_directory,
                            const std::string& period, const std::string& label) {
    if (!period_video) return {};
    const std::string name = period_video(period);
    if (name.empty()) return {};
    // The name is looked up in the save folder itself, so only a regular file there is linked; a
    // missing entry or a folder of that name gives no link.
    const std::optional<struct stat> st = OpenFolder::Open(save_directory).Status(name);
    if (!st || !S_ISREG(st->st_mode)) return {};
    return "<a href=\"./" + LinkText(name) + "\">" + label + "</a>";
}

}  // namespace

// Zeller-style sum with January and February counted as months 13 and 14 of the year before.
// Example DayOfWeek(2015, 2, 1): month 14 of 2014 gives 2014 + 503 - 20 + 5 + 38 + 1 = 2541, and
// 2541 % 7 = 0, a Sunday.
int DayOfWeek(int year, int month, int day) {
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    const int w = (year + year / 4 - year / 100 + year / 400 + (13 * month + 8) / 5 + day) % 7;
    // For a negative year the sum can be negative, and C++ % keeps the sign, so 7 is added to
    // bring it into 0 to 6.
    return w < 0 ? w + 7 : w;
}

std::string BuildMonthTable(int year, int month, const std::set<std::string>& day_keys,
                            const MonthTableContext& context) {
    const int length = DaysInMonth(year, month);
    if (length == 0) return {};
    // Cell padding is a third of the font size, capped at 10: font 15 gives 5, font 40 gives 10.
    const int cellpadding = std::min(context.font_size / 3, 10);
    char buffer[512];
    std::string table;
    table.reserve(8192);
    table +=
        "<table cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"#FF9933\" border=\"0\"><tr><th>\n";
    std::snprintf(buffer, sizeof buffer,
                  "<table bgcolor=\"#FF9933\" cellpadding=\"%d\" cellspacing=\"1\" border=\"0\" "
                  "style=\"font-size:%d;\">\n",
                  cellpadding, context.font_size);
    table += buffer;
    table += "<tr><td colspan=\"7\" align=\"center\" bgcolor=\"#fec674\"><b>";
    std::snprintf(buffer, sizeof buffer, "<b>%d年 %d月</b>", year, month);
    table += buffer;
    // The month's period key, "YYYYMM", as PeriodVideoFile takes it. The year % 10000 keeps the
    // year to four digits.
    std::snprintf(buffer, sizeof buffer, "%04d%02d", year % 10000, month);
    if (const std::string link = PeriodVideoLink(context.period_video, context.save_directory,
                                                 buffer, "タイムラプス動画");
        !link.empty()) {
        table += "<br>" + link;
    }
    table += "</td></tr><tr>\n";
    for (int col = 0; col < 7; ++col) {
        table += "<td align=\"center\" bgcolor=\"#ffefdf\"><font color=\"";
        table += kColumnColours[col];
        table += "\">";
        table += JapaneseWeekday(col);
        table += "</font></td>";
    }
    table += "</tr>\n";

    // Cells are laid out in three phases: blank cells up to the weekday of the first, one cell per
    // day, then blank cells to the end of the last row. The loop stops only at the start of a row,
    // so every row holds seven cells; a 28-day month that starts on a Sunday fills exactly four
    // rows with no blank cells.
    enum class Phase { kBefore, kInside, kAfter };
    const int first = DayOfWeek(year, month, 1);
    Phase phase = Phase::kBefore;
    int col = 0;
    int day = 1;
    for (;;) {
        // The last-day check comes second, so once the month is over it wins, even when the column
        // again equals first.
        if (col == first) phase = Phase::kInside;
        if (day > length) phase = Phase::kAfter;
        if (phase == Phase::kAfter && col == 0) break;
        if (col == 0) table += "<tr>";
        switch (phase) {
            case Phase::kBefore:
                table += "<td align=\"center\" bgcolor=\"#ffffff\"> - </td>";
                break;
            case Phase::kAfter:
                table += "<td align=center bgcolor=\"#ffffff\"> - </td>";
                break;
            case Phase::kInside: {
                char key[40];
                // The day's "YYYYMMDD" key, which is looked up in day_keys.
                std::snprintf(key, sizeof key, "%04d%02d%02d", year % 10000, month, day);
                if (day_keys.count(key) != 0) {
                    std::string target = std::string(key) + "/";
                    // A day that has a folder links to that folder, and to the preview page in it
                    // only when that file already exists when the calendar is built. For this
                    // reason WebPages writes an owed day page before the calendar is rebuilt.
                    if (EntryExists(context.save_directory + key, context.preview_html)) {
                        target += LinkText(context.preview_html);
                    }
                    table += "<td align=\"center\" valign=top bgcolor=\"#FFFFD4\">";
                    std::snprintf(
                        buffer, sizeof buffer,
                        "<a href=\"./%s\"><font color=\"%s\"><b>%d</b></font></a><br>\n</td>\n",
                        target.c_str(), kColumnColours[col], day);
                } else {
                    table += "<td align=\"center\" valign=top bgcolor=\"#ffffff\">";
                    std::snprintf(buffer, sizeof buffer,
                                  "<font color=\"%s\">%d</font><br>\n</td>\n", kColumnColours[col],
                                  day);
                }
                table += buffer;
                break;
            }
        }
        ++col;
        // day stays at 1 through the blank cells before the first.
        if (phase != Phase::kBefore) ++day;
        if (col == 7) {
            table += "</tr>\n";
            col = 0;
        }
    }
    table += "</table></th></tr></table><br>\n";
    return table;
}

void BuildCalendarHtml(PageCache& cache, const std::string& save_directory,
                       const DiarySettings& settings, const PeriodVideoFile& period_video) {
    cache.calendarHtml.clear();
    auto& dirs = cache.saveSubdirectories;
    if (settings.INDEX_CALENDAR_SORT) {
        std::sort(dirs.begin(), dirs.end(), std::greater<>());
    } else {
        std::sort(dirs.begin(), dirs.end());
    }
    std::set<std::string> months;
    std::set<std::string> days;
    // Only day folder names count. Each one adds its day and its month, which is the name's first
    // six characters.
    for (const std::string& name : dirs) {
        if (!IsDayDirectoryName(name)) continue;
        months.insert(name.substr(0, 6));
        days.insert(name);
    }
    // The set gives the months in ascending order; with INDEX_CALENDAR_SORT they are reversed, so
    // the highest month comes first.
    std::vector<std::string> month_order(months.begin(), months.end());
    if (settings.INDEX_CALENDAR_SORT) std::reverse(month_order.begin(), month_order.end());

    // Unlike the column count, max has no lower bound here; a zero or negative INDEX_CALENDAR_MAX
    // makes n 0, which gives one row.
    const int max = std::min(settings.INDEX_CALENDAR_MAX, kMaxCalendarMonths);
    const int columns = std::clamp(settings.INDEX_CALENDAR_ROW, 1, kMaxCalendarColumns);
    const int n = std::max(std::min(static_cast<int>(month_order.size()), max), 0);
    // With 3 columns, n = 5 gives 2 rows (6 cells), and n = 6 gives 3 rows, the last of them made
    // only of filler cells.
    const int rows = n / columns + 1;
    // The limit is tested after a month is placed: one month always shows.
    const std::size_t placed =
        std::min(month_order.size(), static_cast<std::size_t>(std::max(max, 1)));

    const MonthTableContext context{save_directory, settings.PREVIEW_HTML,
                                    settings.INDEX_CALENDAR_FONT_SIZE, period_video};
    std::string& html = cache.calendarHtml;
    if (period_video) {
        std::vector<std::string> years;
        // The year keys follow month_order, and months of one year are adjacent, so each year is
        // added once. All months count here, also those beyond the placed limit.
        for (const std::string& month : month_order) {
            if (years.empty() || years.back() != month.substr(0, 4))
                years.push_back(month.substr(0, 4));
        }
        for (const std::string& year : years) {
            const std::string link =
                PeriodVideoLink(period_video, save_directory, year, year + "年 タイムラプス動画");
            if (!link.empty()) html += link + "<br>\n";
        }
    }
    html += "<table>";
    std::size_t slot = 0;
    for (int row = 0; row < rows; ++row) {
        html += "<tr>";
        for (int col = 0; col < columns; ++col, ++slot) {
            html += "<td valign=\"top\">";
            if (slot < placed) {
                const std::string& key = month_order[slot];
                html += BuildMonthTable(std::stoi(key.substr(0, 4)), std::stoi(key.substr(4, 2)),
                                        days, context);
            } else {
                // Cells past the placed months hold an HTML comment with the slot number, so every
                // row has `columns` cells.
                html += "<!--" + std::to_string(slot) + "-->";
            }
            html += "</td>";
        }
        html += "</tr>";
    }
    html += "</table>";
}

bool UpdateIndexPage(PageCache& cache, const StoredPicture& picture, const DiarySettings& settings,
                     const PeriodVideoFile& period_video) {
    // No index page is made for this store unless the page is enabled and has a name, and either
    // thumbnails are shown or the calendar is to be rebuilt. With thumbnails off, a store that
    // rebuilds nothing leaves the page as it is.
    if (!(settings.INDEX_PREVIEW || picture.calendar_rebuild) || !settings.INDEX_CREATE ||
        settings.INDEX_HTML.empty()) {
        return false;
    }
    // The folder list is read once and then kept; a calendar rebuild reads it again, so new day
    // folders show.
    if (cache.saveSubdirectories.empty() || picture.calendar_rebuild) {
        cache.saveSubdirectories = ListSubfolders(OpenFolder::Open(picture.save_directory));
    }
    // Apart from a rebuild, the calendar is built the first time it is wanted and is then kept for
    // later stores.
    if (picture.calendar_rebuild || (cache.calendarHtml.empty() && settings.INDEX_CALENDAR)) {
        BuildCalendarHtml(cache, picture.save_directory, settings, period_video);
    }
    if (settings.INDEX_PREVIEW) UpdateRecentPictures(cache, picture, settings);
    return true;
}

std::string IndexPageText(const PageCache& cache, const StoredPicture& picture,
                          const DiarySettings& settings) {
    std::string page;
    page.reserve(2048 + cache.calendarHtml.size());
    page += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
    page += "<HTML lang=\"ja\">\n";
    page += "<HEAD>\n";
    page += "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n";
    page += "<META http-equiv=\"Content-Style-Type\" content=\"text/css\">\n";
    // A marker whose setting is off (REFRESH, THUMBNAIL, CALENDAR) stays in the page as an HTML
    // comment, which a browser does not show.
    page += "<!--REFRESH-->\n";
    page += "<TITLE><!--TITLE--></TITLE>\n";
    page += "<LINK href=\"style.css\" rel=\"stylesheet\" type=\"text/css\">\n";
    page += "</HEAD><body><!--Quillomat v1.61--><!--TOPCODE--><center>\n";
    page += "<!--CORVANET-->\n";
    page += "<table><tr><td><!--THUMBNAIL--></td></tr></table><br>\n";
    page += "<!--CALENDAR-->\n";
    page += "</center>\n";
    page += "<!--BOTTOMCODE--></body></html>\n";

    // The user's texts go in verbatim and before the other markers are
    // replaced, so a marker typed into them is replaced as well.
    ReplaceAll(page, "<!--TITLE-->", settings.INDEX_HTML_TITLE);
    ReplaceAll(page, "<!--TOPCODE-->", settings.TOP_CODE);
    ReplaceAll(page, "<!--BOTTOMCODE-->", settings.BOTTOM_CODE);
    if (settings.INDEX_AUTO_REFLESH) {
        ReplaceAll(page, "<!--REFRESH-->",
                   "<META http-equiv=\"refresh\" content=\"" +
                       std::to_string(settings.INDEX_AUTO_REFLESH_SECOND) + "\">\n");
    }
    if (settings.INDEX_PREVIEW) {
        // Every thumbnail takes its size from this store's picture, through ThumbnailSide, and not
        // from its own file.
        ReplaceAll(page, "<!--THUMBNAIL-->",
                   ThumbnailBlock(cache.recentPictures,
                                  ThumbnailSide(picture.width, settings.INDEX_IMAGE_SIZE),
                                  ThumbnailSide(picture.height, settings.INDEX_IMAGE_SIZE)));
    }
    if (settings.INDEX_CALENDAR) ReplaceAll(page, "<!--CALENDAR-->", cache.calendarHtml);
    return page;
}

std::string IndexPagePath(const StoredPicture& picture, const DiarySettings& settings) {
    return picture.save_directory + settings.INDEX_HTML;
}

std::string WriteIndexPage(PageCache& cache, const StoredPicture& picture,
                           const DiarySettings& settings, NoticeSink& notices,
                           const PeriodVideoFile& period_video) {
    if (!UpdateIndexPage(cache, picture, settings, period_video)) return {};
    const std::string path = IndexPagePath(picture, settings);
    // The path is returned only when the file was written. A failed write gives an empty text, and
    // the cache keeps the update either way.
    return WritePageFile(path, IndexPageText(cache, picture, settings), notices) ? path
                                                                                 : std::string();
}
