#include "capture/capture_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/device_names.h"
#include "capture/frame_grab.h"
#include "capture/graph_state.h"
#include "capture/test_devices.h"
#include "capture_fakes.h"
#include "events/diary_event.h"
#include "settings/settings_io.h"
#include "settings/shared_settings.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Waits for a frame kept after buffering was switched on.
std::vector<std::uint8_t> WaitForFrame(FrameSource& source, FrameFormat format) {
    std::vector<std::uint8_t> frame(format.SizeBytes());
    source.SetBufferSamples(true);
    bool copied = false;
    for (int i = 0; i < 300 && !copied; ++i) {
        copied = source.CopyCurrentBuffer(frame.data(), frame.size());
        if (!copied) std::this_thread::sleep_for(10ms);
    }
    source.SetBufferSamples(false);
    if (!copied) frame.clear();
    return frame;
}

bool Uniform(const std::vector<std::uint8_t>& frame, FrameFormat format) {
    for (int y = 0; y < format.height; ++y) {
        for (int x = 0; x < format.width; ++x) {
            const std::size_t at =
                format.Stride() * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3;
            if (std::memcmp(&frame[at], &frame[0], 3) != 0) return false;
        }
    }
    return true;
}

// Yellow of the colour bars (blue low, green and red high) in one BGR row.
bool HasYellow(const std::uint8_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = row + x * 3;
        if (p[0] < 64 && p[1] > 128 && p[2] > 128) return true;
    }
    return false;
}

// Keeps what the graph publishes; recoveries publish from the worker.
class RecordingEvents final : public EventPublisher {
public:
    void Publish(DiaryEvent event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<ControlSkipped> Skipped() const {
        std::lock_guard lock(mutex_);
        std::vector<ControlSkipped> skipped;
        for (const DiaryEvent& event : events_) {
            if (const auto* s = std::get_if<ControlSkipped>(&event)) skipped.push_back(*s);
        }
        return skipped;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DiaryEvent> events_;
};

class CaptureGraphTest : public ::testing::Test {
protected:
    void Make(Clock& clock, bool system_devices = false) {
        graph = std::make_unique<CaptureGraph>(
            CaptureGraphServices{state, settings, worker, prompts, chooser, &dialogs, window, clock,
                                 stop, events, system_devices});
    }
    void TearDown() override {
        worker.StopDiaryWorker();
        graph.reset();
    }
    std::string Select() const {
        return settings.Read([](const DiarySettings& s) { return s.SELECT; });
    }
    void SetSelect(const std::string& name) {
        settings.Update([&](DiarySettings& s) { s.SELECT = name; });
    }

    GraphState state;
    SharedSettings settings;
    StopSignal stop;
    RecordingEvents events;
    FakeWorker worker{stop};
    RecordingPrompts prompts;
    ScriptedChooser chooser;
    ScriptedDialogs dialogs;
    RecordingWindow window;
    FakeClock fake_clock;
    std::unique_ptr<CaptureGraph> graph;
};

TEST_F(CaptureGraphTest, TwinsAreNumberedAndTheChosenOneIsBoundAgainAtTheNextStart) {
    ScopedTestDevices devices("Cam:still,Cam:bars,Pro");
    Make(fake_clock);
    chooser.answers = {{true, 1}};
    ASSERT_TRUE(graph->BuildCaptureGraph(false, false));
    ASSERT_EQ(chooser.calls.size(), 1u);
    EXPECT_EQ(chooser.calls[0].names, (Names{"Cam (1)", "Cam (2)", "Pro"}));
    EXPECT_EQ(chooser.calls[0].initial, 0);
    EXPECT_EQ(Select(), "Cam (2)");
    EXPECT_TRUE(state.ready.load());
    EXPECT_EQ(worker.starts.load(), 1);
    ASSERT_FALSE(window.titles().empty());
    EXPECT_EQ(window.titles().back(), "Quillomat - Cam (2) (320x240)");
    EXPECT_NE(window.preview(), nullptr);
    auto frame = WaitForFrame(*graph, graph->ConnectedFormat());
    ASSERT_FALSE(frame.empty());
    EXPECT_FALSE(Uniform(frame, graph->ConnectedFormat())) << "bound the still twin";

    graph->ReleaseCaptureGraph();
    EXPECT_FALSE(state.ready.load());
    EXPECT_EQ(window.preview(), nullptr);

    // The next start binds the same twin without asking.
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    EXPECT_EQ(chooser.calls.size(), 1u);
    EXPECT_EQ(Select(), "Cam (2)");
    frame = WaitForFrame(*graph, graph->ConnectedFormat());
    ASSERT_FALSE(frame.empty());
    EXPECT_FALSE(Uniform(frame, graph->ConnectedFormat()));

    // The device change command asks even though the stored device is
    // present; OK without a selection shows the dialog again.
    graph->ReleaseCaptureGraph();
    chooser.answers = {{true, -1}, {true, 2}};
    ASSERT_TRUE(graph->BuildCaptureGraph(false, false));
    ASSERT_EQ(chooser.calls.size(), 3u);
    EXPECT_EQ(chooser.calls[1].initial, 1);
    EXPECT_EQ(chooser.calls[2].initial, 1);
    EXPECT_EQ(Select(), "Pro");

    // Cancel: no graph, no message, the stored device unchanged.
    graph->ReleaseCaptureGraph();
    EXPECT_FALSE(graph->BuildCaptureGraph(false, false));
    EXPECT_FALSE(state.ready.load());
    EXPECT_EQ(Select(), "Pro");
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(worker.starts.load(), 3);
}

TEST_F(CaptureGraphTest, StoredDeviceThatIsGoneFallsBackToTheFirstSilentlyUnlessConfiguring) {
    ScopedTestDevices devices("Front,Back");
    Make(fake_clock);
    SetSelect("Gone");
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    EXPECT_TRUE(chooser.calls.empty());
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(Select(), "Front");

    // The device settings command asks when the stored device is missing
    // (and only then).
    graph->ReleaseCaptureGraph();
    SetSelect("Gone");
    chooser.answers = {{true, 1}};
    ASSERT_TRUE(graph->BuildCaptureGraph(false, true));
    ASSERT_EQ(chooser.calls.size(), 1u);
    EXPECT_EQ(chooser.calls[0].initial, 0);
    EXPECT_EQ(Select(), "Back");
    graph->ReleaseCaptureGraph();
    ASSERT_TRUE(graph->BuildCaptureGraph(false, true));
    EXPECT_EQ(chooser.calls.size(), 1u);
    EXPECT_EQ(Select(), "Back");
}

TEST_F(CaptureGraphTest, MachineDevicesAreListedAfterTheTestDevices) {
    ScopedTestDevices devices("Cam,Other");
    Make(fake_clock, true);
    SetSelect("Cam");
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    EXPECT_TRUE(prompts.messages().empty()) << "the device monitor did not start";
    EXPECT_EQ(Select(), "Cam");
    graph->ReleaseCaptureGraph();
    chooser.answers = {{true, 1}};
    ASSERT_TRUE(graph->BuildCaptureGraph(false, false));
    ASSERT_EQ(chooser.calls.size(), 1u);
    const Names& names = chooser.calls[0].names;
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(Names(names.begin(), names.begin() + 2), (Names{"Cam", "Other"}));
    EXPECT_EQ(Select(), "Other");
}

// A network camera is never listed until it is stored: the device change
// takes its typed address, also with no camera at all (the chooser then
// opens on an empty list instead of the message).
TEST_F(CaptureGraphTest, DeviceChangeTakesATypedNetworkAddressEvenWithNoCamera) {
    ScopedTestDevices devices("");
    Make(fake_clock);
    const std::string address = "http://127.0.0.1:9/camera.mjpg";
    chooser.answers = {{true, -1, address}};
    ASSERT_TRUE(graph->BuildCaptureGraph(false, false));
    ASSERT_EQ(chooser.calls.size(), 1u);
    EXPECT_TRUE(chooser.calls[0].names.empty());
    EXPECT_EQ(Select(), address);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(window.titles().back(), "Quillomat - http://127.0... (320x240)");

    // With cameras listed the address may be typed all the same; a start
    // afterwards binds it without asking. (Not rtsp here: rtspsrc is not
    // built for the thread sanitizer, which then sees its own hand-over as
    // a race.)
    graph->ReleaseCaptureGraph();
    devices.Set("Cam");
    const std::string other = "https://127.0.0.1:9/stream.mjpg";
    chooser.answers = {{true, -1, other}};
    ASSERT_TRUE(graph->BuildCaptureGraph(false, false));
    EXPECT_EQ(chooser.calls.size(), 2u);
    EXPECT_EQ(chooser.calls[1].names, (Names{"Cam", address}));
    EXPECT_EQ(Select(), other);
    graph->ReleaseCaptureGraph();
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    EXPECT_EQ(chooser.calls.size(), 2u);
    EXPECT_EQ(Select(), other);

    // Cancelled with no camera: the designed message.
    devices.Set("");
    SetSelect("");
    graph->ReleaseCaptureGraph();
    EXPECT_FALSE(graph->BuildCaptureGraph(false, false));
    EXPECT_EQ(prompts.messages(), Names{kNoVideoDeviceMessage});
}

TEST_F(CaptureGraphTest, ExactlyOneDeviceNeverShowsTheChooser) {
    ScopedTestDevices devices("Solo");
    Make(fake_clock);
    ASSERT_TRUE(graph->BuildCaptureGraph(false, false));
    EXPECT_EQ(Select(), "Solo");
    graph->ReleaseCaptureGraph();
    SetSelect("");
    ASSERT_TRUE(graph->BuildCaptureGraph(false, true));
    EXPECT_TRUE(chooser.calls.empty());
    EXPECT_EQ(Select(), "Solo");
    EXPECT_EQ(dialogs.format_dialogs, 1);
}

TEST_F(CaptureGraphTest, NoDeviceFailsWithItsMessageAndAQuietBuildKeepsItOffTheWindow) {
    ScopedTestDevices devices("");
    Make(fake_clock);
    EXPECT_FALSE(graph->BuildCaptureGraph(true, false));
    EXPECT_EQ(prompts.messages(), Names{kNoVideoDeviceMessage});
    EXPECT_FALSE(state.ready.load());
    EXPECT_EQ(worker.starts.load(), 0);
    EXPECT_EQ(Select(), "");

    // The retry of a start that found no camera tells its own prompts, and
    // takes the camera plugged in meanwhile without asking.
    RecordingPrompts quiet;
    EXPECT_FALSE(graph->BuildQuietly(quiet));
    EXPECT_EQ(quiet.messages(), Names{kNoVideoDeviceMessage});
    devices.Set("Late,Later");
    EXPECT_TRUE(graph->BuildQuietly(quiet));
    EXPECT_TRUE(chooser.calls.empty());
    EXPECT_EQ(Select(), "Late");
    EXPECT_EQ(prompts.messages().size(), 1u);
}

TEST_F(CaptureGraphTest, FreshFrameHasTheRequestedSizePaddedStrideAndBottomUpRows) {
    ScopedTestDevices devices("Bars:bars");
    settings.Update([](DiarySettings& s) {
        s.WIDTH = 322;
        s.HEIGHT = 240;
    });
    Make(SystemClockInstance());
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    constexpr std::size_t kStride = 968;
    std::vector<std::uint8_t> buffer(kStride * 240 + 16, 0xEE);
    const GrabContext context{*graph, state, SystemClockInstance(), stop};
    const GrabResult result = GrabFreshFrame(context, GrabCaller::kSnapshot, [&](std::size_t size) {
        return size <= buffer.size() ? buffer.data() : nullptr;
    });
    ASSERT_EQ(result.outcome, GrabOutcome::kFresh);
    EXPECT_EQ(result.frame_size, kStride * 240);
    EXPECT_EQ(graph->ConnectedFormat(), (FrameFormat{322, 240}));
    EXPECT_EQ(buffer[kStride * 240], 0xEE) << "copied past the frame";
    EXPECT_FALSE(HasYellow(&buffer[0], 322)) << "the first row stored is the picture's bottom";
    EXPECT_TRUE(HasYellow(&buffer[kStride * 239], 322))
        << "the last row stored is the picture's top";
    for (std::size_t y = 0; y < 240; ++y) {
        EXPECT_EQ(buffer[kStride * y + 966], 0);
        EXPECT_EQ(buffer[kStride * y + 967], 0);
    }

    // The preview hands out frames top row first, only newer ones.
    const auto preview = window.preview();
    ASSERT_NE(preview, nullptr);
    std::shared_ptr<const PreviewFrame> frame;
    for (int i = 0; i < 100 && !frame; ++i) {
        frame = preview->TakePreviewFrame(0);
        if (!frame) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 322);
    EXPECT_EQ(frame->height, 240);
    EXPECT_TRUE(HasYellow(frame->pixels, 322));
    EXPECT_FALSE(HasYellow(frame->pixels + frame->stride * 239, 322));
    EXPECT_EQ(preview->TakePreviewFrame(frame->sequence + 1000000), nullptr);
    std::shared_ptr<const PreviewFrame> newer;
    for (int i = 0; i < 300 && !newer; ++i) {
        newer = preview->TakePreviewFrame(frame->sequence);
        if (!newer) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(newer, nullptr);
    EXPECT_GT(newer->sequence, frame->sequence);

    // Scaled for a smaller view: the whole picture at that size in the
    // painting layout (B, G, R, 255), still top row first, and the grab's
    // full-size frames are unchanged by it.
    std::shared_ptr<const PreviewFrame> scaled;
    for (int i = 0; i < 300 && !scaled; ++i) {
        scaled = preview->TakeScaledPreviewFrame(newer->sequence, 161, 120);
        if (!scaled) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width, 161);
    EXPECT_EQ(scaled->height, 120);
    EXPECT_EQ(scaled->layout, PreviewFrame::Layout::kBgra32);
    EXPECT_EQ(scaled->stride, 644u);
    std::vector<std::uint8_t> top(161 * 3), bottom(161 * 3);
    for (std::size_t x = 0; x < 161; ++x) {
        EXPECT_EQ(scaled->pixels[x * 4 + 3], 255) << x;
        std::copy_n(scaled->pixels + x * 4, 3, top.begin() + static_cast<long>(x * 3));
        std::copy_n(scaled->pixels + scaled->stride * 119 + x * 4, 3,
                    bottom.begin() + static_cast<long>(x * 3));
    }
    EXPECT_TRUE(HasYellow(top.data(), 161));
    EXPECT_FALSE(HasYellow(bottom.data(), 161));
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    const GrabResult again = GrabFreshFrame(context, GrabCaller::kSnapshot, [&](std::size_t size) {
        return size <= buffer.size() ? buffer.data() : nullptr;
    });
    ASSERT_EQ(again.outcome, GrabOutcome::kFresh);
    EXPECT_EQ(again.frame_size, kStride * 240);
    EXPECT_TRUE(HasYellow(&buffer[kStride * 239], 322));
}

// Every frame of a numbered still device is fresh, and two pictures differ
// only in the top left pixel: the rest can be compared pixel by pixel.
TEST_F(CaptureGraphTest, NumberedStillDeviceIsFreshAtEveryGrabButForOnePixelTheSame) {
    ScopedTestDevices devices("Still:still:counter");
    Make(SystemClockInstance());
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    const FrameFormat format = graph->ConnectedFormat();
    const GrabContext context{*graph, state, SystemClockInstance(), stop};
    std::vector<std::uint8_t> frames[2];
    for (auto& frame : frames) {
        const GrabResult result =
            GrabFreshFrame(context, GrabCaller::kPictureStore, [&](std::size_t size) {
                frame.assign(size, 0);
                return frame.data();
            });
        ASSERT_EQ(result.outcome, GrabOutcome::kFresh);
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    // Rows are stored bottom up: the picture's top left pixel is the first
    // one of the last row.
    const std::size_t corner = format.Stride() * static_cast<std::size_t>(format.height - 1);
    EXPECT_NE(std::memcmp(&frames[0][corner], &frames[1][corner], 3), 0);
    for (auto& frame : frames) std::copy_n(&frame[corner + 3], 3, &frame[corner]);
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_TRUE(Uniform(frames[0], format));
}

TEST_F(CaptureGraphTest, DeviceThatCannotGiveTheSizeKeepsItsOwnWhileTheTitleShowsTheRequest) {
    ScopedTestDevices devices("Fixed:160x120");
    Make(fake_clock);
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    EXPECT_EQ(window.titles().back(), "Quillomat - Fixed (320x240)");
    EXPECT_EQ(graph->ConnectedFormat(), (FrameFormat{160, 120}));
    ASSERT_FALSE(WaitForFrame(*graph, FrameFormat{160, 120}).empty());

    graph->SetBufferSamples(true);
    std::size_t size = 0;
    for (int i = 0; i < 300 && !graph->QueryBufferSize(size); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(size, 480u * 120);
    std::vector<std::uint8_t> wrong(FrameFormat{320, 240}.SizeBytes(), 0xAB);
    EXPECT_FALSE(graph->CopyCurrentBuffer(wrong.data(), wrong.size()));
    EXPECT_EQ(wrong[0], 0xAB);
    graph->SetBufferSamples(false);
}

// videotestsrc's moving ball writes past its line buffer in narrow frames
// and takes the process down, mostly when the graph stops: a test device
// offers no such size, and a 1 x 1 request is one it cannot give.
TEST_F(CaptureGraphTest, TestDeviceOffersNoSizeItsSourceCannotDraw) {
    ScopedTestDevices devices("Cam");
    settings.Update([](DiarySettings& s) {
        s.WIDTH = 1;
        s.HEIGHT = 1;
    });
    Make(fake_clock);
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    const FrameFormat connected = graph->ConnectedFormat();
    EXPECT_GE(connected.width, kTestDeviceMinSide);
    EXPECT_GE(connected.height, kTestDeviceMinSide);
    for (int run = 0; run < 10; ++run) {
        ASSERT_FALSE(WaitForFrame(*graph, connected).empty()) << run;
        graph->StopWhenReady();
        ASSERT_TRUE(graph->Run());
    }
}

TEST_F(CaptureGraphTest, GrabberKeepsOnlyFramesThatArriveWhileBufferingIsOn) {
    ScopedTestDevices devices("Cam");
    Make(fake_clock);
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    const FrameFormat format = graph->ConnectedFormat();
    std::vector<std::uint8_t> frame(format.SizeBytes(), 0x5A);
    std::size_t size = 7;
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(graph->QueryBufferSize(size)) << "buffering is off after a build";
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(graph->CopyCurrentBuffer(frame.data(), frame.size()));
    EXPECT_EQ(frame[0], 0x5A);

    ASSERT_FALSE(WaitForFrame(*graph, format).empty());
    // Stopped, no new frames: a frame kept before buffering went on again
    // does not count.
    graph->StopWhenReady();
    graph->SetBufferSamples(true);
    EXPECT_FALSE(graph->QueryBufferSize(size));
    EXPECT_FALSE(graph->CopyCurrentBuffer(frame.data(), frame.size()));
    graph->SetBufferSamples(false);

    ASSERT_TRUE(graph->Run());
    EXPECT_TRUE(graph->IsRunning(nullptr));
    EXPECT_FALSE(WaitForFrame(*graph, format).empty());
}

// Mean of the colour bytes of a frame (padding included, which is black).
double MeanOf(const std::vector<std::uint8_t>& frame) {
    double sum = 0;
    for (const std::uint8_t byte : frame) sum += byte;
    return frame.empty() ? -1 : sum / static_cast<double>(frame.size());
}

// A camera that hands out the frame it had before the stop again after the
// start, stamped at the start of the stream: no copy after the start is ever
// that frame, though the frames that follow are kept as usual.
TEST_F(CaptureGraphTest, FramesStampedAtTheStartOfTheStreamAreNeverKept) {
    ScopedTestDevices devices("Cam:stale=3");
    Make(fake_clock);
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    const FrameFormat format = graph->ConnectedFormat();
    std::vector<std::uint8_t> before(format.SizeBytes());
    std::vector<std::uint8_t> after(format.SizeBytes());
    // Copied until just before the stop: the last of these is the frame the
    // camera repeats.
    graph->SetBufferSamples(true);
    int copies = 0;
    for (int i = 0; i < 3000 && copies < 20; ++i) {
        if (graph->CopyCurrentBuffer(before.data(), before.size())) ++copies;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(copies, 20);
    graph->StopWhenReady();
    graph->SetBufferSamples(false);

    graph->SetBufferSamples(true);
    ASSERT_TRUE(graph->Run());
    int kept = 0;
    for (int i = 0; i < 3000 && kept < 30; ++i) {
        if (graph->CopyCurrentBuffer(after.data(), after.size())) {
            ++kept;
            ASSERT_NE(after, before) << "a frame from before the stop, copy " << kept;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(kept, 30);
    graph->SetBufferSamples(false);
}

// A camera whose picture fades in from black after every start: right after
// the start it is dark; the settle wait ends once it is as bright as it
// stays, and at once when nothing started since. A picture that never
// settles is waited for no longer than the bound after the start.
TEST_F(CaptureGraphTest, SettleWaitEndsWhenTheFadeAfterTheStartIsOver) {
    ScopedTestDevices devices("Cam:bars:warmup=600,Slow:bars:warmup=2000");
    SetSelect("Cam");
    Make(fake_clock);
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    const FrameFormat format = graph->ConnectedFormat();
    std::this_thread::sleep_for(700ms);
    const double bright = MeanOf(WaitForFrame(*graph, format));
    ASSERT_GT(bright, 40);

    graph->StopWhenReady();
    graph->SetBufferSamples(true);
    ASSERT_TRUE(graph->Run());
    std::vector<std::uint8_t> frame(format.SizeBytes());
    bool copied = false;
    for (int i = 0; i < 3000 && !copied; ++i) {
        copied = graph->CopyCurrentBuffer(frame.data(), frame.size());
        if (!copied) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(copied);
    EXPECT_LT(MeanOf(frame), bright / 2) << "the fade's first frames";
    EXPECT_EQ(graph->WaitForSettledPicture(stop, 5000, 5000), SettleOutcome::kSettled);
    ASSERT_TRUE(graph->CopyCurrentBuffer(frame.data(), frame.size()));
    EXPECT_NEAR(MeanOf(frame), bright, bright * 0.05);
    EXPECT_EQ(graph->WaitForSettledPicture(stop, 5000, 5000), SettleOutcome::kSettled);
    graph->SetBufferSamples(false);

    SetSelect("Slow");
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    graph->SetBufferSamples(true);
    EXPECT_EQ(graph->WaitForSettledPicture(stop, 300, 5000), SettleOutcome::kTimedOut);
    EXPECT_EQ(graph->WaitForSettledPicture(stop, 300, 5000), SettleOutcome::kSettled)
        << "the bound of this start has passed";
    graph->SetBufferSamples(false);
}

TEST_F(CaptureGraphTest, ConfigureDeviceReadsTheChosenFormatBackAndShowsControlsOnlyWhereOffered) {
    ScopedTestDevices devices("Plain,Knobs:controls");
    Make(fake_clock);
    SetSelect("Knobs");
    dialogs.choose = DeviceFormat{640, 480, 666667};
    dialogs.changes = {{"brightness", 500}};
    ASSERT_TRUE(graph->BuildCaptureGraph(false, true));
    EXPECT_TRUE(chooser.calls.empty());
    EXPECT_EQ(dialogs.shown_format, (DeviceFormat{320, 240, 333333}));
    const DeviceFormatOffer vga{
        640, 480, {166667, 333333, 400000, 500000, 666667, 1000000, 2000000}};
    EXPECT_NE(std::find(dialogs.offered.begin(), dialogs.offered.end(), vga),
              dialogs.offered.end());
    const DiarySettings after = settings.Copy();
    EXPECT_EQ(after.WIDTH, 640);
    EXPECT_EQ(after.HEIGHT, 480);
    EXPECT_EQ(after.FRAMERATE, 666667);
    EXPECT_EQ(window.titles().back(), "Quillomat - Knobs (640x480)");
    EXPECT_EQ(graph->ConnectedFormat(), (FrameFormat{640, 480}));
    ASSERT_EQ(dialogs.controls_dialogs, 1);
    EXPECT_EQ(dialogs.controls_caption, "Knobs");
    dialogs.changes.clear();
    graph->ShowFilterPropertyPages();
    ASSERT_EQ(dialogs.controls_dialogs, 2);
    const auto brightness =
        std::find_if(dialogs.shown_controls.begin(), dialogs.shown_controls.end(),
                     [](const DeviceControl& c) { return c.name == "brightness"; });
    ASSERT_NE(brightness, dialogs.shown_controls.end());
    EXPECT_EQ(brightness->value, 500);

    // No controls: neither dialog of controls; a cancelled format dialog
    // leaves the settings as written.
    graph->ReleaseCaptureGraph();
    SetSelect("Plain");
    dialogs.choose.reset();
    ASSERT_TRUE(graph->BuildCaptureGraph(false, true));
    EXPECT_EQ(dialogs.format_dialogs, 2);
    graph->ShowFilterPropertyPages();
    EXPECT_EQ(dialogs.controls_dialogs, 2);
    EXPECT_EQ(settings.Copy().WIDTH, 640);
    EXPECT_EQ(settings.Copy().FRAMERATE, 666667);
}

// What the controls dialog sets stays: it is kept in CONTROLS, goes to
// device.ini and is set again by a restarted program's build, by a command
// build and by a recovery. A control the camera lacks and a value outside
// its range are said once, whatever the number of builds, and skipped. The
// reset sets every control to its default and forgets the saved values.
TEST_F(CaptureGraphTest, ControlsSetInTheDialogAreSetAgainAtEveryBuildUntilReset) {
    ScopedTestDevices devices("Knobs:controls");
    Make(fake_clock);
    SetSelect("Knobs");
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    const auto shown = [&] {
        dialogs.changes.clear();
        graph->ShowFilterPropertyPages();
        std::map<std::string, DeviceControl> by_name;
        for (const DeviceControl& c : dialogs.shown_controls) by_name[c.name] = c;
        return by_name;
    };
    const std::map<std::string, DeviceControl> fresh = shown();
    ASSERT_EQ(fresh.count("brightness"), 1u);
    ASSERT_EQ(fresh.count("contrast"), 1u);
    ASSERT_EQ(fresh.count("hue"), 1u);
    dialogs.changes = {{"contrast", 300}, {"brightness", 500}, {"contrast", 250}};
    graph->ShowFilterPropertyPages();

    TempDir home;
    const std::filesystem::path device_ini = home.path() / "device.ini";
    const std::filesystem::path setup_ini = home.path() / "setup.ini";
    SaveSettingsTo(settings.Copy(), device_ini, setup_ini);
    DiarySettings restarted;
    LoadSettingsFrom(restarted, device_ini, setup_ini, home.path().string() + "/");
    using Saved = std::vector<std::pair<std::string, std::int32_t>>;
    EXPECT_EQ(restarted.CONTROLS, (Saved{{"contrast", 250}, {"brightness", 500}}));
    const int hue_max = fresh.at("hue").maximum;
    restarted.CONTROLS.emplace_back("focus_absolute", 3);
    restarted.CONTROLS.emplace_back("hue", hue_max + 1);

    graph.reset();
    settings.Update([&](DiarySettings& s) { s = restarted; });
    Make(fake_clock);
    const StopSignal never;
    for (int build = 0; build < 3; ++build) {
        SCOPED_TRACE(build);
        ASSERT_TRUE(build == 1 ? graph->RebuildGraph(never)
                               : graph->BuildCaptureGraph(true, false));
        const std::map<std::string, DeviceControl> now = shown();
        EXPECT_EQ(now.at("brightness").value, 500);
        EXPECT_EQ(now.at("contrast").value, 250);
        EXPECT_EQ(now.at("hue").value, fresh.at("hue").value);
        EXPECT_EQ(now.at("brightness").default_value, fresh.at("brightness").value);
    }
    const std::vector<ControlSkipped> skipped = events.Skipped();
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].camera, "Knobs");
    EXPECT_EQ(skipped[0].control, "focus_absolute");
    EXPECT_FALSE(skipped[0].offered);
    EXPECT_EQ(skipped[1].control, "hue");
    EXPECT_EQ(skipped[1].value, hue_max + 1);
    EXPECT_TRUE(skipped[1].offered);
    EXPECT_EQ(skipped[1].maximum, hue_max);

    dialogs.press_reset = true;
    graph->ShowFilterPropertyPages();
    dialogs.press_reset = false;
    EXPECT_TRUE(settings.Copy().CONTROLS.empty());
    for (const auto& [name, control] : shown()) EXPECT_EQ(control.value, fresh.at(name).value);
    SaveSettingsTo(settings.Copy(), device_ini, setup_ini);
    DiarySettings after_reset;
    LoadSettingsFrom(after_reset, device_ini, setup_ini, home.path().string() + "/");
    EXPECT_TRUE(after_reset.CONTROLS.empty());
}

class DeadDevice : public CaptureGraphTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeadDevice, GrabRecoversByRebuildsThatNeverAskAndGivesUp) {
    ScopedTestDevices devices(GetParam());
    ScaledClock clock(10);
    Make(clock);
    SetSelect("Dead");
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    std::vector<std::uint8_t> buffer;
    const GrabContext context{*graph, state, clock, stop};
    const GrabResult result =
        GrabFreshFrame(context, GrabCaller::kPictureStore, [&](std::size_t size) {
            buffer.assign(size, 0);
            return buffer.data();
        });
    EXPECT_EQ(result.outcome, GrabOutcome::kGaveUp);
    EXPECT_EQ(worker.starts.load(), 1 + kMaxGrabRecoveries);
    EXPECT_EQ(window.titles().size(), 1u + kMaxGrabRecoveries);
    EXPECT_TRUE(chooser.calls.empty());
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(Select(), "Dead");
    EXPECT_TRUE(state.ready.load());
}

INSTANTIATE_TEST_SUITE_P(StillOrFailing, DeadDevice,
                         ::testing::Values("Other,Dead:still", "Other,Dead:fail"));

class MidRunFault : public CaptureGraphTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MidRunFault, WorkerGrabsGoOnAfterRecoveries) {
    ScopedTestDevices devices(GetParam());
    ScaledClock clock(10);
    Make(clock);
    std::atomic<int> fresh{0}, grabs{0};
    std::vector<std::uint8_t> buffer;
    worker.body = [&](StopSignal& worker_stop) {
        const GrabContext context{*graph, state, clock, worker_stop};
        const std::size_t size = graph->ConnectedFormat().SizeBytes();
        buffer.resize(size);
        const GrabResult r = GrabFreshFrame(
            context, GrabCaller::kWorker, [&](std::size_t) { return buffer.data(); }, size);
        grabs.fetch_add(1);
        if (r.outcome == GrabOutcome::kFresh) fresh.fetch_add(1);
    };
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((fresh.load() < 8 || worker.starts.load() < 3) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const auto before = std::chrono::steady_clock::now();
    graph->ReleaseCaptureGraph();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_GE(fresh.load(), 8);
    EXPECT_GE(worker.starts.load(), 3) << "fewer than two recovery rebuilds";
    EXPECT_TRUE(prompts.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(StopsOrFails, MidRunFault,
                         ::testing::Values("Cam:stop=20", "Cam:fail=20"));

TEST_F(CaptureGraphTest, ReleaseWhileAGrabWaitsEndsPromptly) {
    ScopedTestDevices devices("Still:still");
    Make(SystemClockInstance());
    std::atomic<int> stopped{0};
    std::vector<std::uint8_t> buffer;
    worker.body = [&](StopSignal& worker_stop) {
        const GrabContext context{*graph, state, SystemClockInstance(), worker_stop};
        const GrabResult r =
            GrabFreshFrame(context, GrabCaller::kPictureStore, [&](std::size_t size) {
                buffer.assign(size, 0);
                return buffer.data();
            });
        if (r.outcome == GrabOutcome::kStopped) stopped.fetch_add(1);
    };
    ASSERT_TRUE(graph->BuildCaptureGraph(true, false));
    std::this_thread::sleep_for(1500ms);  // in the polls of the first grab
    const auto before = std::chrono::steady_clock::now();
    graph->ReleaseCaptureGraph();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(stopped.load(), 1);
    EXPECT_TRUE(state.lock.try_lock());
    state.lock.unlock();
}

// A command build asked while a recovery rebuild is under way on another
// thread waits for it, and neither swaps the pipeline under the other: the
// steps of the two builds never interleave.
TEST_F(CaptureGraphTest, CommandBuildWaitsForARecoveryUnderWay) {
    ScopedTestDevices devices("Cam");
    class StepWindow final : public CaptureWindow {
    public:
        void PostTitle(const std::string&) override { Add("title"); }
        void PostPreviewSource(std::shared_ptr<PreviewSource> source) override {
            Add(source ? "show" : "hide");
            if (source && std::this_thread::get_id() == pause_on) {
                inside.set_value();
                // Time for the command build to reach the graph, were it not held.
                std::this_thread::sleep_for(300ms);
            }
        }
        void Add(const char* step) {
            std::lock_guard lock(mutex);
            steps.push_back(std::this_thread::get_id() == pause_on
                                ? std::string("recovery ") + step
                                : std::string("command ") + step);
        }
        std::mutex mutex;
        std::vector<std::string> steps;
        std::atomic<std::thread::id> pause_on{};
        std::promise<void> inside;
    } steps;
    CaptureGraph g(CaptureGraphServices{state, settings, worker, prompts, chooser, nullptr, steps,
                                        fake_clock, stop, events, false});
    ASSERT_TRUE(g.BuildCaptureGraph(true, false));
    steps.steps.clear();

    std::promise<void> go;
    std::thread recovery([&] {
        go.get_future().wait();
        const StopSignal never;
        EXPECT_TRUE(g.RebuildGraph(never));
    });
    steps.pause_on = recovery.get_id();
    go.set_value();
    steps.inside.get_future().wait();
    ASSERT_TRUE(g.BuildCaptureGraph(true, false));
    recovery.join();

    EXPECT_EQ(steps.steps, (Names{"recovery hide", "recovery show", "recovery title",
                                  "command hide", "command show", "command title"}));
}

}  // namespace
