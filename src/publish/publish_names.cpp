/*
 * Decides which files under the save folder are published and derives the names used while
 * uploading them. IsPublishedPath classifies a path relative to the save folder by the diary's
 * naming rules and the layout's page names. ListPublishedFiles runs each entry of a folder listing
 * through it and records the size and nanosecond modification time of regular files. LinkedMedia
 * scans a page's href and src values, resolves each against the page's folder, and keeps only
 * diary picture and video paths. PartialName and FinalNameOfPartial build and parse the temporary
 * "<name>.<6 chars>.partial" upload name, and IsPartialNameOf compares through the parser.
 */
#include "publish/publish_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "diary/layout/day_folders.h"
#include "diary/layout/diary_names.h"

namespace {

constexpr std::string_view kPartialSuffix = ".partial";
// Must equal the length of the random part callers pass to PartialName, which does not check it;
// FinalNameOfPartial only recognises names whose random part has this length.
constexpr std::size_t kRandomLength = 6;

bool AllAlnum(std::string_view s) {
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127; an empty view
    // yields true.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first so std::equal never reads past the end of b; case folding is per
    // byte through std::tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "a/./b/../c" -> "a/c"; empty when it leaves the root or is absolute.
std::string NormalRelative(std::string_view folder, std::string_view link) {
    // Collects path segments as a stack, so ".." pops the last kept segment.
    std::vector<std::string_view> parts;
    auto push = [&](std::string_view path) -> bool {
        std::size_t start = 0;
        // The <= bound makes the last segment, or the whole path when it has no slash, get
        // handled; at start == size the part is empty and skipped.
        while (start <= path.size()) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            const std::string_view part = path.substr(start, slash - start);
            if (part == "..") {
                // A ".." with nothing left to pop would climb above the save folder, so the whole
                // result is rejected.
                if (parts.empty()) return false;
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = slash + 1;
        }
        return true;
    };
    // The page's folder is pushed before the link so ".." can leave the page's folder but not the
    // save folder: folder "20240101" and link "../20240102/a.jpg" give "20240102/a.jpg".
    if (link.starts_with('/') || !push(folder) || !push(link)) return {};
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Values of href="..." and src="..." attributes, in page order.
std::vector<std::string_view> LinkValues(std::string_view html) {
    std::vector<std::string_view> values;
    for (std::size_t i = 0; i < html.size(); ++i) {
        // Every '=' is a candidate; the attribute name is found by looking back past spaces,
        // compared case-insensitively.
        if (html[i] != '=') continue;
        std::size_t name_end = i;
        while (name_end > 0 && html[name_end - 1] == ' ') --name_end;
        const bool href = name_end >= 4 && EqualsNoCase(html.substr(name_end - 4, 4), "href");
        const bool src = name_end >= 3 && EqualsNoCase(html.substr(name_end - 3, 3), "src");
        if (!href && !src) continue;
        std::size_t start = i + 1;
        while (start < html.size() && html[start] == ' ') ++start;
        // An '=' followed only by spaces ends the scan.
        if (start >= html.size()) break;
        const char quote = html[start];
        std::size_t end;
        // A quoted value runs to the matching quote and an unterminated quote ends the scan; an
        // unquoted value stops at a space, '>', tab, CR, LF or the end of the text.
        if (quote == '"' || quote == '\'') {
            ++start;
            end = html.find(quote, start);
            if (end == std::string_view::npos) break;
        } else {
            end = html.find_first_of(" >\t\r\n", start);
            if (end == std::string_view::npos) end = html.size();
        }
        values.push_back(html.substr(start, end - start));
        // Jumping to the value's end means an '=' inside a value is never taken for another
        // attribute; the loop's ++i then steps past a closing quote.
        i = end;
    }
    return values;
}

}  // namespace

bool IsPublishedPath(std::string_view path, const DiaryLayout& layout) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
        // The empty check keeps an unset index page name from matching an empty path.
        return (!layout.index_page.empty() && path == layout.index_page) ||
               path == kStyleSheetName || IsPeriodVideoName(path);
    }
    const std::string_view day = path.substr(0, slash);
    const std::string_view name = path.substr(slash + 1);
    // Anything in a folder not named like a day is unpublished, whatever its file name.
    if (!IsDayDirectoryName(day)) return false;
    return IsPictureFileName(name, day) || name == DayVideoName(day) ||
           (!layout.day_page.empty() && name == layout.day_page) || name == kStyleSheetName;
}

std::vector<PublishedFile> ListPublishedFiles(const DiaryLayout& layout, const std::string& day) {
    std::vector<PublishedFile> files;
    // With no save folder set, nothing is listed.
    if (layout.save_folder.empty()) return files;
    OpenFolder folder = OpenFolder::Open(layout.save_folder);
    if (!day.empty()) folder = OpenFolder::OpenInside(folder, day);
    // The prefix lets IsPublishedPath see "day/name", the form day files are matched in.
    const std::string prefix = day.empty() ? std::string() : day + "/";
    folder.ForEachEntry([&](std::string_view name, unsigned char) {
        if (!IsPublishedPath(prefix + std::string(name), layout)) return;
        const std::optional<struct stat> st = folder.Status(std::string(name));
        // Entries whose status cannot be read, and anything but a regular file, are skipped.
        if (!st || !S_ISREG(st->st_mode)) return;
        files.push_back(
            {std::string(name), static_cast<std::int64_t>(st->st_size),
             static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec});
    });
    // Sorting gives the name order the header promises, independent of the order entries are
    // enumerated in.
    std::sort(files.begin(), files.end(),
              [](const PublishedFile& a, const PublishedFile& b) { return a.name < b.name; });
    return files;
}

std::vector<std::string> ListPublishedDays(const DiaryLayout& layout) {
    if (layout.save_folder.empty()) return {};
    std::vector<std::string> days = ListDayFolders(OpenFolder::Open(layout.save_folder));
    // Reversed so the newest day comes first.
    std::reverse(days.begin(), days.end());
    return days;
}

std::vector<std::string> LinkedMedia(std::string_view html, std::string_view page) {
    const std::size_t slash = page.rfind('/');
    // A page at the top level, such as "preview.html", gets an empty folder, so its links resolve
    // from the save folder itself.
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : page.substr(0, slash);
    std::vector<std::string> media;
    std::set<std::string> seen;
    for (std::string_view value : LinkValues(html)) {
        // Query or fragment parts, and links elsewhere, are no file of ours.
        if (value.find_first_of("?#:") != std::string_view::npos) continue;
        const std::string path = NormalRelative(folder, value);
        const std::size_t cut = path.find('/');
        // A path with no slash can only be a top-level period video.
        if (cut == std::string::npos) {
            // The index page's videos of months and years.
            if (IsPeriodVideoName(path) && seen.insert(path).second) media.push_back(path);
            continue;
        }
        // More than one slash lies deeper than a day folder, which holds no diary media.
        if (path.find('/', cut + 1) != std::string::npos) continue;
        const std::string_view day = std::string_view(path).substr(0, cut);
        const std::string_view name = std::string_view(path).substr(cut + 1);
        if (!IsDayDirectoryName(day) ||
            !(IsPictureFileName(name, day) || name == DayVideoName(day)))
            continue;
        // The seen set keeps each path once, at the position of its first link.
        if (seen.insert(path).second) media.push_back(path);
    }
    return media;
}

// PartialName("a.jpg", "Ab12Cd") gives "a.jpg.Ab12Cd.partial", in the same folder as the final
// name.
std::string PartialName(std::string_view name, std::string_view random6) {
    std::string out(name);
    out += '.';
    out += random6;
    out += kPartialSuffix;
    return out;
}

std::string FinalNameOfPartial(std::string_view candidate) {
    if (!candidate.ends_with(kPartialSuffix)) return {};
    candidate.remove_suffix(kPartialSuffix.size());
    // At least six random characters, a dot and one name character must remain after the suffix is
    // removed.
    if (candidate.size() < kRandomLength + 2) return {};
    const std::string_view random = candidate.substr(candidate.size() - kRandomLength);
    if (candidate[candidate.size() - kRandomLength - 1] != '.' || !AllAlnum(random)) return {};
    // Tracing "a.jpg.Ab12Cd.partial": without the suffix it is "a.jpg.Ab12Cd", the last six are
    // "Ab12Cd", the dot before them is present, and "a.jpg" is returned.
    return std::string(candidate.substr(0, candidate.size() - kRandomLength - 1));
}

bool IsPartialNameOf(std::string_view candidate, std::string_view name) {
    // The empty check matters because FinalNameOfPartial returns empty for every name that is not
    // a partial one, which would otherwise all match an empty name.
    return !name.empty() && FinalNameOfPartial(candidate) == name;
}
