// [PAGES] WRITE_EVERY_SECOND end to end: the program on the test camera
// rewrites the day page at most once a wait (the renames counted with
// inotify), and after the stop the pages are those the designed writers make
// of the same pictures, store after store.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/headless_fixture.h"
#include "diary/layout/diary_layout.h"
#include "diary/page_writers.h"
#include "log/diary_notice.h"
#include "settings/settings_io.h"
#include "support/local_time.h"
#include "web/web_pages.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWaitSeconds = 10;
constexpr std::size_t kPictures = 30;

class NoNotices final : public NoticeSink {
public:
    void Post(int) override { ++count; }
    int count = 0;
};

// Renames onto "preview.html" in a folder, from its inotify events.
class PageRenames {
public:
    explicit PageRenames(const fs::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO)) {}
    ~PageRenames() { ::close(fd_); }
    bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::string(event->name) == "preview.html") ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    int watch_;
    int count_ = 0;
};

class HeadlessPageWaitTest : public HeadlessDiaryTest {
protected:
    // The designed store's pages of `names` (in order, each stored in turn)
    // in a scratch diary with the same settings.
    std::pair<std::string, std::string> DesignedPages(const std::set<std::string>& names,
                                                      const fs::path& scratch) {
        DiarySettings settings;
        LoadSettingsFrom(settings, home_.path() / "device.ini", home_.path() / "setup.ini",
                         home_.path().string() + "/");
        settings.SAVE_DIRECTORY = scratch.string() + "/";
        const DiaryLayout layout = DiaryLayout::Of(settings);
        settings.PREVIEW_HTML = layout.day_page;
        settings.INDEX_HTML = layout.index_page;
        const std::string day = TodayFolderName();
        fs::create_directories(scratch / day);
        NoNotices notices;
        WebPages pages(notices);
        for (const std::string& name : names) {
            WriteFileBytes(scratch / day / name, "");
            StoredPicture picture;
            picture.capture_time =
                CalendarTime(std::stoi(name.substr(0, 4)), std::stoi(name.substr(4, 2)),
                             std::stoi(name.substr(6, 2)), std::stoi(name.substr(8, 2)),
                             std::stoi(name.substr(10, 2)), std::stoi(name.substr(12, 2)));
            picture.save_directory = layout.save_folder;
            picture.day_name = day;
            picture.day_directory = layout.DayFolder(day);
            picture.file_name = name;
            picture.width = 320;
            picture.height = 240;
            picture.calendar_rebuild =
                settings.INDEX_CALENDAR && !fs::exists(scratch / settings.INDEX_HTML);
            picture.day_directory_existed = true;
            pages.WritePages(picture, settings);
        }
        EXPECT_EQ(notices.count, 0);
        return {ReadFileBytes(scratch / day / settings.PREVIEW_HTML),
                ReadFileBytes(scratch / settings.INDEX_HTML)};
    }
};

TEST_F(HeadlessPageWaitTest, ThirtyPicturesWriteTheDayPageOnceAWaitAndEndOnTheDesignedPages) {
    const ScopedTimeZone zone("UTC");
    // Made beforehand so that its renames are watched from the first.
    fs::create_directories(DayFolder());
    PageRenames renames(DayFolder());
    ASSERT_TRUE(renames.Watching());
    WriteSetup(1, false, {"[PAGES]", "WRITE_EVERY_SECOND=" + std::to_string(kWaitSeconds)});
    WriteDevice("Cam", 320, 240);
    Start("Cam", {"TZ=UTC"});
    ASSERT_TRUE(WaitForPictures(kPictures)) << Transcript();
    // While it runs, the page is at most one wait (and a store) behind.
    const std::size_t listed = ListedPictures(DayPage(), diary_).size();
    EXPECT_GE(listed + kWaitSeconds + 2, PictureCount());
    const int while_running = renames.Count();
    StopAndExpectCleanExit();

    std::set<std::string> names;
    for (const std::string& path : PictureNames(diary_))
        names.insert(fs::path(path).filename().string());
    ASSERT_GE(names.size(), kPictures);
    const auto second_of = [](const std::string& name) {
        return std::stoi(name.substr(8, 2)) * 3600 + std::stoi(name.substr(10, 2)) * 60 +
               std::stoi(name.substr(12, 2));
    };
    const int span = second_of(*names.rbegin()) - second_of(*names.begin());
    // The first picture's pages at once, one write a wait after, the stop's:
    // 30 pictures a second apart make at most 4.
    const int writes = renames.Count();
    std::printf("[   INFO   ] %zu pictures over %d s: %d day page writes, %d before the stop\n",
                names.size(), span, writes, while_running);
    EXPECT_LE(writes, 1 + span / kWaitSeconds + 1) << span << " s of pictures";
    if (span < 30) {
        EXPECT_LE(writes, 4);
    }
    EXPECT_GE(while_running, 1 + span / kWaitSeconds - 1) << "the wait's own writes";

    const TempDir scratch;
    const auto [day_page, index_page] = DesignedPages(names, scratch.path());
    EXPECT_EQ(ReadFileBytes(DayPage()), day_page);
    EXPECT_EQ(ReadFileBytes(IndexPage()), index_page);
}

}  // namespace
