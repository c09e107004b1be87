// [PAGES] WRITE_EVERY_SECOND through the real store and page writers, beside
// a diary without it that stores the same pictures: across midnight and a
// clock set back, the waiting diary writes a fraction of the pages, every
// page it owes is written by the worker's pass once the wait is over (no
// store needed), and each page then is the designed one byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "diary/page_settings.h"
#include "web_test_support.h"

namespace {

constexpr int kWaitSeconds = 60;

ino_t InodeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Diary : public DiaryFixture {
public:
    explicit Diary(int wait) {
        Edit([&](DiarySettings& s) { s.Section<PageSettings>().WRITE_EVERY_SECOND = wait; });
    }
    // A store named `when`, 10 s after the last on the monotonic tick, then
    // the worker's pass; counts the page files that changed.
    void StoreAfterTenSeconds(std::time_t when) {
        clock.Advance(10000);
        ASSERT_EQ(StoreAt(when), kStoreOk);
        store.WriteOwedPagesWhenDue();
        for (const char* page :
             {"20240105/preview.html", "20240106/preview.html", "preview.html"}) {
            const ino_t inode = InodeOf(Path(page));
            if (inode != inodes_[page]) ++writes[page];
            inodes_[page] = inode;
        }
    }
    std::map<std::string, int> writes;

private:
    std::map<std::string, ino_t> inodes_;
};

TEST(PageWaitTest, OwedPagesAreWrittenWithinTheWaitAsTheDesignedStoreWritesThem) {
    const ScopedTimeZone zone("UTC");
    Diary designed(0);
    Diary waiting(kWaitSeconds);
    const std::uint32_t start_tick = waiting.clock.TickMs();
    const auto both = [&](std::time_t when) {
        designed.StoreAfterTenSeconds(when);
        waiting.StoreAfterTenSeconds(when);
    };
    const auto same_page = [&](const std::string& page) {
        return designed.Page(page) == waiting.Page(page);
    };

    for (int i = 0; i < 30; ++i) both(Utc(2024, 1, 5, 23, 55, 10 * i));
    both(Utc(2024, 1, 6, 0, 0, 0));
    // The day before got its last page as the new day began.
    EXPECT_TRUE(same_page("20240105/preview.html"));
    for (int i = 1; i < 30; ++i) both(Utc(2024, 1, 6, 0, 0, 10 * i));
    // The wall clock set back: the wait goes on on the tick, and the new
    // pictures go in among the day's.
    for (int i = 0; i < 10; ++i) both(Utc(2024, 1, 6, 0, 2, 5 + 10 * i));

    ASSERT_EQ(designed.writes["20240106/preview.html"], 40);
    ASSERT_TRUE(designed.notices.codes().empty());
    ASSERT_TRUE(waiting.notices.codes().empty());
    // At most one write a wait, and one at once for each day's first picture.
    const std::uint32_t elapsed_ms = waiting.clock.TickMs() - start_tick;
    const int bound = static_cast<int>(elapsed_ms / (kWaitSeconds * 1000)) + 1 + 2;
    EXPECT_LE(waiting.writes["20240105/preview.html"] + waiting.writes["20240106/preview.html"],
              bound);
    EXPECT_LE(waiting.writes["preview.html"], bound);

    // A store after a write leaves its pages owed; the pass writes them once
    // the wait is over, with no further store.
    std::optional<std::uint32_t> due;
    for (int i = 0; !due && i < 10; ++i) {
        both(Utc(2024, 1, 6, 0, 5, 10 * i));
        due = waiting.store.WriteOwedPagesWhenDue();
    }
    ASSERT_TRUE(due.has_value());
    EXPECT_LE(*due, static_cast<std::uint32_t>(kWaitSeconds * 1000));
    EXPECT_FALSE(same_page("20240106/preview.html"));
    waiting.clock.Advance(*due - 1);
    EXPECT_TRUE(waiting.store.WriteOwedPagesWhenDue().has_value());
    waiting.clock.Advance(1);
    EXPECT_FALSE(waiting.store.WriteOwedPagesWhenDue().has_value());
    EXPECT_TRUE(same_page("20240105/preview.html"));
    EXPECT_TRUE(same_page("20240106/preview.html"));
    EXPECT_TRUE(same_page("preview.html"));
}

}  // namespace
