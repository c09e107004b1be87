/*
 * Checks PictureStore::StorePicture against a fake frame source, clock, page writers and notice
 * sink inside a temporary save folder. Each store reads the capture time, grabs a frame, writes it
 * as a JPEG named after that second inside a per-day folder, and hands a StoredPicture to the page
 * writers; failures are reported as notice codes. The tests cover name collisions up to
 * kMaxPictureRepeat, a day folder that is a link, a missing save folder, a failed write, a graph
 * that is not ready, stop requests during the grab, the bounded recovery from a dead camera, the
 * calendar flag and the optional time text.
 */
#include "diary/picture_store.h"

#include <gtest/gtest.h>

#include "diary/jpeg_writer.h"
#include "diary/page_writers.h"
#include "frame_pictures.h"
#include "platform/stop_signal.h"
#include "settings/shared_settings.h"
#include "support/fake_clock.h"
#include "support/fake_frame_source.h"
#include "support/file_size_limit.h"
#include "support/jpeg_decode.h"
#include "support/local_time.h"
#include "support/recording_notice_sink.h"
#include "support/temp_dir.h"

namespace {

// Records each handed-over picture instead of writing pages; HoldPages goes through WritePages, so
// both paths land in stored.
class RecordingPageWriters final : public PageWriters {
public:
    void ResetCache() override { ++resets; }
    void ForgetDayThumbnails() override { ++forgets; }
    std::vector<std::string> WritePages(const StoredPicture& picture,
                                        const DiarySettings&) override {
        stored.push_back(picture);
        return {};
    }
    std::vector<std::string> HoldPages(const StoredPicture& picture,
                                       const DiarySettings& settings) override {
        return WritePages(picture, settings);
    }
    std::vector<std::string> WriteOwedPages() override { return {}; }

    int resets = 0;
    int forgets = 0;
    std::vector<StoredPicture> stored;
};

class PictureStoreTest : public ::testing::Test {
protected:
    // Text is off so the stored frame equals the grabbed one; the graph is ready and the clock
    // sits at the start second.
    PictureStoreTest() {
        settings.Update([&](DiarySettings& s) {
            // path().string() has no trailing slash, while save.str() does (see the day_directory
            // check), so the tests exercise both spellings.
            s.SAVE_DIRECTORY = save.path().string();
            s.SHOW_TEXT = false;
        });
        source.SetPicture(RedTopBlueBottom(format, 100));
        graph.ready = true;
        clock.SetWallClock(start);
    }

    std::int32_t Store() { return store.StorePicture(stop); }
    std::filesystem::path Day() const { return save.path() / "20240315"; }
    // Gives the broken-down local time PictureFileName takes, so planted names match the store's
    // own.
    std::tm StartTm() const {
        std::tm t{};
        localtime_r(&start, &t);
        return t;
    }

    const std::time_t start = LocalTime(2024, 3, 15, 9, 30, 5);
    TempDir save;
    FrameFormat format{320, 240};
    FakeFrameSource source{format};
    GraphState graph;
    FakeClock clock;
    SharedSettings settings;
    RecordingPageWriters pages;
    RecordingNoticeSink notices;
    StopSignal stop;
    // Declared last, so every member it is built from is constructed before it and destroyed after
    // it.
    PictureStore store{source, graph, clock, settings, pages, notices};
};

TEST_F(PictureStoreTest, StoresUprightTrueColourPictureAndHandsOverToPages) {
    ASSERT_EQ(Store(), kStoreOk);
    // The capture time is read before the grab, which takes about 1.1 s.
    const std::string path = (Day() / "20240315093005.jpg").string();
    const auto decoded = DecodeJpegFile(path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 320);
    EXPECT_EQ(decoded->height, 240);
    // Red channel high near the top and blue channel high near the bottom prove the picture was
    // not stored upside down.
    EXPECT_GT(decoded->At(10, 5)[0], 200);    // red at the top
    EXPECT_GT(decoded->At(10, 230)[2], 200);  // blue at the bottom

    ASSERT_EQ(pages.stored.size(), 1u);
    const StoredPicture& p = pages.stored[0];
    // The setting was given without a slash, yet save_directory comes back ending in one.
    EXPECT_EQ(p.save_directory, save.str());
    EXPECT_EQ(p.day_name, "20240315");
    EXPECT_EQ(p.day_directory, save.str() + "20240315/");
    EXPECT_EQ(p.file_name, "20240315093005.jpg");
    EXPECT_EQ(p.width, 320);
    // The day folder was new here, and since no index page exists the calendar is rebuilt;
    // creating the folder also drops day thumbnails once.
    EXPECT_FALSE(p.day_directory_existed);
    EXPECT_TRUE(p.calendar_rebuild);
    EXPECT_EQ(pages.forgets, 1);
    EXPECT_TRUE(notices.codes().empty());
}

// The same second again (two stores, a clock set back, the end of summer
// time) never replaces a picture: the next one takes a numbered name.
TEST_F(PictureStoreTest, SaveFolderWithOrWithoutSlashAndSameSecondKeepsEveryPicture) {
    ASSERT_EQ(Store(), kStoreOk);
    // Kept to prove the later stores in the same second never overwrite the first file.
    const std::string first = ReadFileBytes(Day() / "20240315093005.jpg");
    clock.SetWallClock(start);
    settings.Update([&](DiarySettings& s) { s.SAVE_DIRECTORY = save.str(); });
    ASSERT_EQ(Store(), kStoreOk);
    clock.SetWallClock(start);
    ASSERT_EQ(Store(), kStoreOk);
    ASSERT_EQ(pages.stored.size(), 3u);
    EXPECT_EQ(pages.stored[0].day_directory, pages.stored[1].day_directory);
    EXPECT_EQ(pages.stored[0].file_name, "20240315093005.jpg");
    // Repeats of a second get a three-digit suffix counting from 001.
    EXPECT_EQ(pages.stored[1].file_name, "20240315093005_001.jpg");
    EXPECT_EQ(pages.stored[2].file_name, "20240315093005_002.jpg");
    EXPECT_TRUE(pages.stored[1].day_directory_existed);
    // The day folder already existed for the later stores, so thumbnails were forgotten only once.
    EXPECT_EQ(pages.forgets, 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Day()), {}), 3);
    EXPECT_EQ(ReadFileBytes(Day() / "20240315093005.jpg"), first);
    EXPECT_TRUE(DecodeJpegFile((Day() / "20240315093005_002.jpg").string()).has_value());

    // All 999 repeats taken: the store fails as any failed write does.
    for (int repeat = 3; repeat <= kMaxPictureRepeat; ++repeat) {
        WriteFileBytes(Day() / PictureFileName(StartTm(), repeat), "");
    }
    clock.SetWallClock(start);
    EXPECT_EQ(Store(), kStoreFailed);
    EXPECT_EQ(notices.codes(), std::vector<int>{kNoticePictureNotStored});
    EXPECT_EQ(ReadFileBytes(Day() / "20240315093005.jpg"), first);
    // 1000 files are the unnumbered name plus 999 repeats; the failed store added none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Day()), {}), 1000);
}

// A day folder planted as a link would take the pictures out of the save
// folder.
TEST_F(PictureStoreTest, DayFolderThatIsALinkIsNotWrittenThrough) {
    TempDir elsewhere;
    // The day folder is a link to another temporary folder, so the store must refuse it and report
    // both notices.
    std::filesystem::create_directory_symlink(elsewhere.path(), Day());
    EXPECT_EQ(Store(), kStoreFailed);
    EXPECT_EQ(notices.codes(),
              (std::vector<int>{kNoticeDayDirectoryFailed, kNoticePictureNotStored}));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST_F(PictureStoreTest, CalendarRebuildFollowsDayFolderAndIndexFile) {
    std::filesystem::create_directory(Day());
    ASSERT_EQ(Store(), kStoreOk);
    EXPECT_TRUE(pages.stored.back().day_directory_existed);
    EXPECT_TRUE(pages.stored.back().calendar_rebuild);  // no index page yet
    // preview.html in the save folder counts as the index page, so its presence turns
    // calendar_rebuild off.
    WriteFileBytes(save.path() / "preview.html", "x");
    ASSERT_EQ(Store(), kStoreOk);
    EXPECT_FALSE(pages.stored.back().calendar_rebuild);
    // With INDEX_CALENDAR off the calendar is not rebuilt even though the index page is gone
    // again.
    settings.Update([](DiarySettings& s) { s.INDEX_CALENDAR = false; });
    std::filesystem::remove(save.path() / "preview.html");
    ASSERT_EQ(Store(), kStoreOk);
    EXPECT_FALSE(pages.stored.back().calendar_rebuild);
}

TEST_F(PictureStoreTest, MissingSaveFolderPosts256Then257AndWritesNothing) {
    // Two missing levels below the save folder; the store creates neither of them.
    settings.Update([&](DiarySettings& s) { s.SAVE_DIRECTORY = save.str() + "gone/deeper"; });
    EXPECT_EQ(Store(), kStoreFailed);
    EXPECT_EQ(notices.codes(), (std::vector<int>{256, 257}));
    EXPECT_TRUE(pages.stored.empty());
    EXPECT_TRUE(std::filesystem::is_empty(save.path()));
}

TEST_F(PictureStoreTest, WriteFailurePosts257LeavesNoPartialFileAndNoPages) {
    settings.Update([](DiarySettings& s) { s.JPEG_QUALITY = 100; });
    std::vector<std::uint8_t> noise(format.SizeBytes());
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    source.SetPicture(noise);  // noise compresses badly
    std::int32_t result = 0;
    {
        // The block ends the limit before the checks run.
        FileSizeLimit limit(2000);
        result = Store();
    }

    EXPECT_EQ(result, kStoreFailed);
    EXPECT_EQ(notices.codes(), (std::vector<int>{257}));
    EXPECT_TRUE(pages.stored.empty());
    // The day folder was created but holds nothing: the partly written picture is gone.
    EXPECT_TRUE(std::filesystem::is_empty(Day()));
}

TEST_F(PictureStoreTest, GraphNotReadyFailsSilentlyWithoutGrabbing) {
    graph.ready = false;
    EXPECT_EQ(Store(), kStoreFailed);
    // No copies shows the frame source was never touched.
    EXPECT_EQ(source.copies(), 0);
    EXPECT_TRUE(notices.codes().empty());
    EXPECT_FALSE(std::filesystem::exists(Day()));
}

TEST_F(PictureStoreTest, PagesChangedFlagResetsCacheOnce) {
    // The mark is consumed by the first store, so the second store leaves the cache alone.
    store.MarkPagesChanged();
    ASSERT_EQ(Store(), kStoreOk);
    ASSERT_EQ(Store(), kStoreOk);
    EXPECT_EQ(pages.resets, 1);
}

// A stop that ends the wait before any frame reached the surface leaves only
// black there: nothing is stored and nothing is reported. A stop after a
// copy, even of an unchanged frame, stores that frame.
TEST_F(PictureStoreTest, StopDuringGrabStoresOnlyAFrameThatWasCopied) {
    // In this mode no copy reaches the surface, and the stop arrives on the second copy attempt.
    source.SetMode(FakeFrameSource::Mode::kCopyFails);
    source.OnCopy([&](int n) {
        if (n == 2) stop.Request();
    });
    EXPECT_EQ(Store(), kStoreFailed);
    EXPECT_TRUE(notices.codes().empty());
    EXPECT_TRUE(pages.stored.empty());
    EXPECT_FALSE(std::filesystem::exists(Day()));

    // The stop stays requested until cleared, which would end the next grab at once.
    stop.Clear();
    source.SetMode(FakeFrameSource::Mode::kStill);
    source.OnCopy([&](int n) {
        if (n == 4) stop.Request();
    });
    ASSERT_EQ(Store(), kStoreOk);
    ASSERT_EQ(pages.stored.size(), 1u);
    const auto decoded = DecodeJpegFile((Day() / pages.stored[0].file_name).string());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_GT(decoded->At(100, 20)[0], 200);  // the red top of the frame
    EXPECT_TRUE(notices.codes().empty());
}

TEST_F(PictureStoreTest, DeadCameraIsReportedAfterBoundedRecoveries) {
    source.SetMode(FakeFrameSource::Mode::kStill);
    EXPECT_EQ(Store(), kStoreFailed);
    // Rebuilds stop at kMaxGrabRecoveries and only then is the picture reported as not stored.
    EXPECT_EQ(source.rebuilds(), kMaxGrabRecoveries);
    EXPECT_EQ(notices.codes(), (std::vector<int>{257}));
    EXPECT_FALSE(std::filesystem::exists(Day()));
}

TEST_F(PictureStoreTest, TimeTextLandsUprightAtTheTopOnlyWhenShown) {
    const std::string path = (Day() / "20240315093005.jpg").string();
    int last_copy = 0;
    // The last copy number is needed to rebuild the exact frame that was grabbed.
    source.OnCopy([&](int n) { last_copy = n; });
    ASSERT_EQ(Store(), kStoreOk);  // SHOW_TEXT off
    // The stored frame is the grabbed one byte for byte (the moving source
    // marks its first byte with the copy number).
    std::vector<std::uint8_t> grabbed = RedTopBlueBottom(format, 100);
    grabbed[0] = static_cast<std::uint8_t>(last_copy);
    const std::string untouched = (save.path() / "untouched.jpg").string();
    // Identical bytes show that no text was drawn and that the store encodes at quality 80 with
    // the same writer.
    ASSERT_TRUE(WriteJpegFile(untouched, format, grabbed.data(), 80));
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(untouched));

    settings.Update([](DiarySettings& s) {
        s.SHOW_TEXT = true;
        s.FONT_SIZE = 20;
    });
    // Back at the same second, this picture takes a numbered name, hence the lookup through
    // pages.stored.
    clock.SetWallClock(start);
    ASSERT_EQ(Store(), kStoreOk);
    const auto decoded = DecodeJpegFile((Day() / pages.stored.back().file_name).string());
    ASSERT_TRUE(decoded.has_value());
    auto white_pixels = [&](int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < decoded->width; ++x) {
                const std::uint8_t* p = decoded->At(x, y);
                if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++count;
            }
        }
        return count;
    };
    // Text at font size 20 sits in rows 5 to 24, and nothing below row 30 is white, since the
    // frame itself is only red and blue.
    EXPECT_GT(white_pixels(5, 25), 100);
    EXPECT_EQ(white_pixels(30, decoded->height), 0);
}

}  // namespace
