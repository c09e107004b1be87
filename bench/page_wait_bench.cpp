// The page bytes a day of pictures writes, against the pictures' own bytes
// (the floor, measured in the same run; pages_per_picture_bytes is the
// ratio): a day at a 1 s interval stored through the real store and page
// writers on a test clock, with [PAGES] WRITE_EVERY_SECOND=60 (the whole
// day), and its first hour both with the wait and as designed (a whole
// designed day writes about 400 GB; its ratio is 24 times the first hour's,
// the page bytes growing with the square of the pictures). The pictures are
// 320x240 (the default size) of a lit gradient with sensor-like noise; each
// is removed once counted, as the pages never look at it again. The day
// takes minutes: each benchmark runs once.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "capture/graph_state.h"
#include "diary/page_settings.h"
#include "diary/page_writers.h"
#include "diary/picture_store.h"
#include "events/diary_event.h"
#include "log/diary_notice.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"
#include "settings/shared_settings.h"
#include "web/web_pages.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDaySeconds = 86400;

class NoisySource final : public FrameSource {
public:
    explicit NoisySource(FrameFormat format) : format_(format), frame_(format.SizeBytes()) {}
    void SetBufferSamples(bool) override {}
    bool Run() override { return true; }
    bool IsRunning(const StopSignal*) override { return true; }
    void StopWhenReady() override {}
    FrameFormat ConnectedFormat() const override { return format_; }
    bool QueryBufferSize(std::size_t& size) override {
        size = frame_.size();
        return true;
    }
    bool CopyCurrentBuffer(std::uint8_t* destination, std::size_t size) override {
        if (size != frame_.size()) return false;
        std::uniform_int_distribution<int> noise(-12, 12);
        for (int y = 0; y < format_.height; ++y) {
            for (int x = 0; x < format_.width; ++x) {
                std::uint8_t* p = destination + y * format_.Stride() + x * 3;
                const int base = 60 + (x + y) / 3;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>(
                        std::clamp(base + 20 * c + noise(random_), 0, 255));
            }
        }
        return true;
    }
    bool RebuildGraph(const StopSignal&) override { return true; }
    void ReleaseGraph() override {}

private:
    FrameFormat format_;
    std::vector<std::uint8_t> frame_;
    std::minstd_rand random_{7};
};

// One store a second of one day; sleeps take no time.
class DayClock final : public Clock {
public:
    std::uint32_t TickMs() override { return tick_; }
    bool SleepMs(std::uint32_t ms, const StopSignal*) override {
        tick_ += ms;
        return false;
    }
    std::tm LocalNow() override {
        std::tm t{};
        t.tm_year = 124;
        t.tm_mon = 2;
        t.tm_mday = 15;
        t.tm_hour = second_ / 3600;
        t.tm_min = second_ / 60 % 60;
        t.tm_sec = second_ % 60;
        return t;
    }
    void SetSecond(int second) {
        second_ = second;
        tick_ = static_cast<std::uint32_t>(second) * 1000u;
    }

private:
    std::uint32_t tick_ = 0;
    int second_ = 0;
};

class CountingNotices final : public NoticeSink {
public:
    void Post(int) override { ++count; }
    int count = 0;
};

std::uint64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The page writers, counting the bytes of every page file they write.
class CountedPages final : public PageWriters {
public:
    explicit CountedPages(PageWriters& pages) : pages_(pages) {}
    void ResetCache() override { pages_.ResetCache(); }
    void ForgetDayThumbnails() override { pages_.ForgetDayThumbnails(); }
    std::vector<std::string> WritePages(const StoredPicture& p, const DiarySettings& s) override {
        return Count(pages_.WritePages(p, s));
    }
    std::vector<std::string> HoldPages(const StoredPicture& p, const DiarySettings& s) override {
        return Count(pages_.HoldPages(p, s));
    }
    std::vector<std::string> WriteOwedPages() override { return Count(pages_.WriteOwedPages()); }
    std::uint64_t bytes = 0;

private:
    std::vector<std::string> Count(std::vector<std::string> paths) {
        for (const std::string& path : paths) bytes += SizeOf(path);
        return paths;
    }
    PageWriters& pages_;
};

class PictureBytes final : public EventPublisher {
public:
    void Publish(DiaryEvent event) override {
        if (const auto* stored = std::get_if<PictureStored>(&event)) {
            bytes += SizeOf(stored->path);
            fs::remove(stored->path);
        }
    }
    std::uint64_t bytes = 0;
};

void StoreDay(benchmark::State& state, int wait_seconds, int seconds) {
    for (auto _ : state) {
        std::string pattern = (fs::temp_directory_path() / "quillomat-page-wait-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        NoisySource source({320, 240});
        GraphState graph;
        graph.ready = true;
        DayClock clock;
        SharedSettings settings;
        settings.Update([&](DiarySettings& s) {
            s.SAVE_DIRECTORY = pattern + "/";
            s.SETTLE_MAX_MS = 0;
            s.SHOW_TEXT = false;
            s.Section<PageSettings>().WRITE_EVERY_SECOND = wait_seconds;
        });
        CountingNotices notices;
        WebPages web(notices);
        CountedPages pages(web);
        PictureBytes pictures;
        PictureStore store(source, graph, clock, settings, pages, notices, {}, &pictures);
        StopSignal stop;
        SetDiskFlushes(false);
        for (int second = 0; second < seconds; ++second) {
            clock.SetSecond(second);
            if (store.StorePicture(stop) != kStoreOk) state.SkipWithError("the store failed");
            // The worker's pass after the store.
            store.WriteOwedPagesWhenDue();
        }
        store.WriteOwedPages();
        SetDiskFlushes(true);
        if (notices.count != 0) state.SkipWithError("a store reported a failure");
        fs::remove_all(pattern);
        state.counters["page_MB"] = static_cast<double>(pages.bytes) / 1e6;
        state.counters["pictures_MB"] = static_cast<double>(pictures.bytes) / 1e6;
        state.counters["picture_kB"] = static_cast<double>(pictures.bytes) / seconds / 1e3;
        state.counters["pages_per_picture_bytes"] =
            static_cast<double>(pages.bytes) / static_cast<double>(pictures.bytes);
    }
}

void BM_DayOfPagesWithAMinuteWait(benchmark::State& state) { StoreDay(state, 60, kDaySeconds); }
// The same hour both ways; the designed ratio grows with the day's pictures
// (a whole day: 24 times the first hour's).
void BM_FirstHourWithAMinuteWait(benchmark::State& state) { StoreDay(state, 60, 3600); }
void BM_FirstHourAsDesigned(benchmark::State& state) { StoreDay(state, 0, 3600); }
BENCHMARK(BM_DayOfPagesWithAMinuteWait)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FirstHourWithAMinuteWait)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FirstHourAsDesigned)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
