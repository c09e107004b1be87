/*
 * Turns a list of JPEG pictures into a VP8 WebM file through a GStreamer pipeline that runs on the
 * calling thread. MakeDayVideo decodes pictures one at a time, skipping those that fail, and sizes
 * the video from the first that decodes. It opens a temporary file and hands each picture's planes
 * to an Encoding, which pushes them through its own source pad into a parsed bin ending in an
 * fdsink on that descriptor. After the end of stream the file is flushed, closed, renamed into
 * place without replacing anything, and its folder flushed. Each failure after the open closes and
 * removes the temporary file.
 */
#include "timelapse/day_video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "capture/device_list.h"
#include "capture/gst_handle.h"
#include "platform/stop_signal.h"
#include "timelapse/picture_planes.h"

namespace {

using Result = DayVideoOutcome::Result;

// Accepts raw video of any format; the exact caps come with each caps event that PushCaps sends.
GstStaticPadTemplate kFeedTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

// kRgb leaves the switch and gets packed RGB; the four YUV layouts map one to one.
GstVideoFormat VideoFormat(PicturePlanes::Layout layout) {
    switch (layout) {
        case PicturePlanes::Layout::kI420:
            return GST_VIDEO_FORMAT_I420;
        case PicturePlanes::Layout::kY42B:
            return GST_VIDEO_FORMAT_Y42B;
        case PicturePlanes::Layout::kY444:
            return GST_VIDEO_FORMAT_Y444;
        case PicturePlanes::Layout::kY41B:
            return GST_VIDEO_FORMAT_Y41B;
        case PicturePlanes::Layout::kRgb:
            break;
    }
    return GST_VIDEO_FORMAT_RGB;
}

// The planes are BT.601 video already (the encoder's own colours), their
// chroma centred as in the JPEG: same-sized 4:2:0 pictures pass the scaler
// and the converter untouched.
CapsHandle PictureCaps(const PicturePlanes& picture, int fps) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, VideoFormat(picture.layout), static_cast<guint>(picture.width),
                              static_cast<guint>(picture.height));
    // The rate is fps/1, so an fps of 25 gives 25/1.
    info.fps_n = fps;
    info.fps_d = 1;
    // Only YUV layouts get BT.601 colorimetry and JPEG chroma siting; RGB keeps the defaults that
    // gst_video_info_set_format set.
    if (GST_VIDEO_INFO_IS_YUV(&info)) {
        gst_video_colorimetry_from_string(&info.colorimetry, GST_VIDEO_COLORIMETRY_BT601);
        info.chroma_site = GST_VIDEO_CHROMA_SITE_JPEG;
    }
    return CapsHandle::Take(gst_video_info_to_caps(&info));
}

// The buffer's destroy callback, so the planes taken from the picture live until the pipeline is
// done with them.
void FreePlanes(gpointer bytes) { delete[] static_cast<unsigned char*>(bytes); }

// The decoded planes become the frame as they are; the video meta tells the
// converter libjpeg's strides.
GstBuffer* FrameBuffer(PicturePlanes& picture, GstClockTime pts, GstClockTime duration) {
    const std::size_t size = picture.size;
    // From here the buffer owns the bytes and the picture holds none, so the next decode must
    // refill it before it is pushed again.
    unsigned char* bytes = picture.bytes.release();
    GstBuffer* buffer = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), bytes, size, 0,
                                                    size, bytes, FreePlanes);
    // Planes beyond plane_count stay zero.
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {};
    for (int p = 0; p < picture.plane_count; ++p) {
        offsets[p] = picture.offset[p];
        strides[p] = picture.stride[p];
    }
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, VideoFormat(picture.layout),
                                   static_cast<guint>(picture.width),
                                   static_cast<guint>(picture.height),
                                   static_cast<guint>(picture.plane_count), offsets, strides);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    return buffer;
}

bool FlushToDisk(int fd) {
    // Retries on EINTR; any other error returns false with errno left for the caller's strerror.
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // EINVAL: a file system without flushes.
        return errno == EINVAL;
    }
    return true;
}

// Renames without ever replacing what is there; where the file system offers
// no such rename, looks first.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only an unsupported flag falls back; any other failure, EEXIST included, returns false with
    // errno as the rename set it.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    // lstat also sees a dangling link; EEXIST is set so the caller's strerror reads as if the
    // rename had refused.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Flushes the directory so that the rename itself reaches the disk; a bare name such as "a.webm"
// flushes "." and errors are ignored.
void FlushFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    FlushToDisk(fd);
    ::close(fd);
}

// Opens the temporary file for writing, never through a link; a regular file
// of that name is a leftover of an earlier attempt and goes first.
int OpenTemporary(const std::string& path) {
    // O_EXCL with O_NOFOLLOW never opens an existing file or follows a link.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags, 0644);
    // Only a regular file is removed, and the open is tried once more; anything else keeps fd at
    // -1.
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            fd = ::open(path.c_str(), kFlags, 0644);
    }
    return fd;
}

// Owns the pipeline, bus and feed pad but not the descriptor, which MakeDayVideo closes. It
// remembers the last caps sent and counts the frames pushed. Open must succeed before Push and
// Finish are called.
class Encoding {
public:
    Encoding(int fd, int fps) : fd_(fd), fps_(fps) {}
    ~Encoding() { Close(); }
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;

    // The bin scales and converts each frame to I420 at the video's size with square pixels,
    // encodes it, muxes it to WebM and writes to fd_. With sync=false the sink writes as fast as
    // frames arrive rather than at the clock's pace.
    bool Open(const PicturePlanes& first, int width, int height, std::string& error) {
        char tail[512];
        std::snprintf(tail, sizeof tail,
                      "videoscale ! videoconvert ! "
                      "video/x-raw,format=I420,width=%d,height=%d,pixel-aspect-ratio=1/1,"
                      "framerate=%d/1,colorimetry=bt601 ! %s ! webmmux ! "
                      "fdsink fd=%d sync=false async=false",
                      width, height, fps_, DayVideoEncoderSettings().c_str(), fd_);
        GError* raw_error = nullptr;
        ElementHandle bin =
            ElementHandle::Sink(gst_parse_bin_from_description(tail, TRUE, &raw_error));
        ErrorHandle parse_error = ErrorHandle::Take(raw_error);
        if (!bin || parse_error) {
            // A missing plugin (vp8enc, webmmux) says so here.
            error = parse_error ? parse_error->message : "GStreamer";
            // Only a parse failure marks every day as failing; a failure to link or start does
            // not.
            every_day_would_fail_ = true;
            return false;
        }
        // feed_ belongs to no element: this thread pushes it straight into the bin's ghost sink
        // pad.
        pipeline_ = ElementHandle::Sink(gst_pipeline_new("timelapse"));
        gst_bin_add(GST_BIN(pipeline_.get()), bin.get());
        bus_ = BusHandle::Take(gst_element_get_bus(pipeline_.get()));
        feed_ = PadHandle::Sink(gst_pad_new_from_static_template(&kFeedTemplate, "src"));
        PadHandle bin_sink = PadHandle::Take(gst_element_get_static_pad(bin.get(), "sink"));
        // An inactive pad refuses pushes, so it is activated before linking.
        gst_pad_set_active(feed_.get(), TRUE);
        if (!bin_sink || gst_pad_link(feed_.get(), bin_sink.get()) != GST_PAD_LINK_OK ||
            gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            error = BusError("GStreamer");
            return false;
        }
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        // GStreamer needs stream-start, then caps, then segment before the first buffer; the time
        // segment starts at zero, as the first frame's timestamp does.
        if (!gst_pad_push_event(feed_.get(), gst_event_new_stream_start("quillomat-timelapse")) ||
            !PushCaps(first, error) ||
            !gst_pad_push_event(feed_.get(), gst_event_new_segment(&segment))) {
            // PushCaps may already have set the error.
            if (error.empty()) error = BusError("GStreamer");
            return false;
        }
        return true;
    }

    bool Push(PicturePlanes& picture, std::string& error) {
        // New caps are sent only when layout or size change; the first Push after Open matches the
        // caps Open sent, so it sends none.
        if ((picture.layout != layout_ || picture.width != width_ || picture.height != height_) &&
            !PushCaps(picture, error)) {
            return false;
        }
        // Each duration is the difference of two scaled times, so the frames add up exactly. At 30
        // fps frame 1 runs from 33333333 to 66666666 ns and frame 2 from 66666666 to 100000000 ns,
        // lasting 33333334.
        const GstClockTime pts = gst_util_uint64_scale(frames_, GST_SECOND, fps_);
        const GstClockTime next = gst_util_uint64_scale(frames_ + 1, GST_SECOND, fps_);
        // FrameBuffer takes the picture's bytes, and gst_pad_push takes the buffer.
        const GstFlowReturn flow = gst_pad_push(feed_.get(), FrameBuffer(picture, pts, next - pts));
        if (flow != GST_FLOW_OK) {
            // The flow's name serves as the error when the bus holds no error message.
            error = BusError(gst_flow_get_name(flow));
            return false;
        }
        ++frames_;
        return true;
    }

    // The elements run on this thread, so the end of the stream has passed
    // the muxer when the push returns; the pipeline's word on it is awaited
    // all the same, a stop ending the wait.
    bool Finish(const StopSignal& stop, std::string& error) {
        gst_pad_push_event(feed_.get(), gst_event_new_eos());
        // At most 600 waits of 50 ms: 30 seconds.
        constexpr GstClockTime kStep = 50 * GST_MSECOND;
        constexpr int kSteps = 600;
        for (int step = 0; step < kSteps && !stop.IsSet(); ++step) {
            MessageHandle message = MessageHandle::Take(gst_bus_timed_pop_filtered(
                bus_.get(), kStep,
                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
            // A wait that times out returns no message.
            if (!message) continue;
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
                // The pipeline is shut down before returning, so it no longer writes to the
                // descriptor when the caller flushes and closes it.
                Close();
                return true;
            }
            error = ErrorText(message.get());
            return false;
        }
        error = "no end of stream";
        return false;
    }

    // Stops the elements, deactivates the feed and drops the handles. Each handle is null
    // afterwards, so a second call, such as the destructor's, does nothing.
    void Close() {
        if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        if (feed_) gst_pad_set_active(feed_.get(), FALSE);
        feed_.reset();
        bus_.reset();
        pipeline_.reset();
    }

    int Frames() const { return frames_; }
    bool EveryDayWouldFail() const { return every_day_would_fail_; }

private:
    bool PushCaps(const PicturePlanes& picture, std::string& error) {
        CapsHandle caps = PictureCaps(picture, fps_);
        // The event takes a reference of its own.
        if (!gst_pad_push_event(feed_.get(), gst_event_new_caps(caps.get()))) {
            error = BusError("caps");
            return false;
        }
        // Push compares each picture against these. The initial kRgb at 0x0 is replaced by Open's
        // call before any frame is pushed.
        layout_ = picture.layout;
        width_ = picture.width;
        height_ = picture.height;
        return true;
    }

    std::string ErrorText(GstMessage* message) {
        GError* raw = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &raw, &debug);
        ErrorHandle error = ErrorHandle::Take(raw);
        GStringHandle debug_text = GStringHandle::Take(debug);
        // A no-space error from the sink means other days would fail as well.
        if (error &&
            g_error_matches(error.get(), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT)) {
            every_day_would_fail_ = true;
        }
        return error ? error->message : "GStreamer";
    }

    // Takes an error already on the bus without waiting; otherwise gives the text passed in.
    std::string BusError(const char* otherwise) {
        if (bus_) {
            MessageHandle message =
                MessageHandle::Take(gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR));
            if (message) return ErrorText(message.get());
        }
        return otherwise;
    }

    const int fd_;
    const int fps_;
    ElementHandle pipeline_;
    BusHandle bus_;
    PadHandle feed_;
    PicturePlanes::Layout layout_ = PicturePlanes::Layout::kRgb;
    int width_ = 0;
    int height_ = 0;
    int frames_ = 0;
    bool every_day_would_fail_ = false;
};

// A full disk (ENOSPC) and an exceeded quota (EDQUOT) both count as no space.
bool NoSpace(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }

// The first picture's size, brought within the largest video size (either
// way up) with its shape kept.
void FitVideoSize(int width, int height, int& video_width, int& video_height) {
    const double long_side = std::max(width, height);
    const double short_side = std::min(width, height);
    // Never scales up. A 4000x3000 picture gives min(1, 0.48, 0.36) = 0.36, so 1440x1080;
    // 3000x4000 gives 1080x1440; 1280x720 stays as it is.
    const double scale =
        std::min({1.0, kMaxVideoLongSide / long_side, kMaxVideoShortSide / short_side});
    // The floor of 2 keeps an extreme shape from reaching zero pixels on a side.
    video_width = scale < 1.0 ? std::max(2, static_cast<int>(std::lround(width * scale))) : width;
    video_height =
        scale < 1.0 ? std::max(2, static_cast<int>(std::lround(height * scale))) : height;
}

}  // namespace

std::string DayVideoEncoderSettings() {
    // Realtime speed on one thread; constrained quality, capped at 0.2 bits
    // per pixel; no frames held back (lag), so memory stays at a few frames.
    return "vp8enc deadline=1 cpu-used=4 threads=1 lag-in-frames=0 end-usage=cq cq-level=20 "
           "target-bitrate=0 bits-per-pixel=0.2";
}

DayVideoOutcome MakeDayVideo(const std::vector<std::string>& pictures,
                             const std::string& temporary_path, const std::string& video_path,
                             int fps, const StopSignal& stop,
                             const std::function<void()>& between_pictures,
                             const PictureAdjust& adjust) {
    const auto give_way = [&] {
        if (between_pictures) between_pictures();
    };
    DayVideoOutcome outcome;
    // Without GStreamer no day can be made.
    if (!EnsureGstreamer()) {
        outcome.error = "GStreamer";
        outcome.every_day_would_fail = true;
        return outcome;
    }
    std::size_t next = 0;
    PicturePlanes picture;
    // Finds the first picture that decodes, counting each one before it as skipped; every attempt
    // first gives way and looks at the stop.
    for (; next < pictures.size(); ++next) {
        give_way();
        if (stop.IsSet()) {
            outcome.result = Result::kStopped;
            return outcome;
        }
        if (DecodePicturePlanes(pictures[next], picture, kMaxVideoLongSide, kMaxVideoShortSide))
            break;
        ++outcome.skipped;
    }
    if (next == pictures.size()) {
        outcome.result = Result::kNothingDecoded;
        return outcome;
    }
    // The size comes from the file's own dimensions, not from the planes, which may already have
    // been decoded smaller.
    FitVideoSize(picture.file_width, picture.file_height, outcome.width, outcome.height);
    // The index passed is the picture's position in `pictures`, so skipped pictures do not shift
    // it.
    if (adjust) adjust(next, picture);

    // The file is opened only once a picture has decoded, so a day with nothing decodable leaves
    // no file.
    const int fd = OpenTemporary(temporary_path);
    if (fd < 0) {
        outcome.error = std::strerror(errno);
        outcome.every_day_would_fail = NoSpace(errno);
        return outcome;
    }
    // Closes the descriptor, removes the temporary file and returns a copy of the outcome.
    const auto abandon = [&](Result result) {
        ::close(fd);
        ::unlink(temporary_path.c_str());
        outcome.result = result;
        return outcome;
    };
    {
        // The scope ends the Encoding before the descriptor is flushed and closed below.
        Encoding encoding(fd, fps);
        // The pipeline lets go of the descriptor before it is closed.
        const auto give_up = [&](Result result) {
            // The encoder's flag is read before Close releases its state.
            outcome.every_day_would_fail = encoding.EveryDayWouldFail();
            encoding.Close();
            return abandon(result);
        };
        if (!encoding.Open(picture, outcome.width, outcome.height, outcome.error) ||
            !encoding.Push(picture, outcome.error)) {
            return give_up(Result::kFailed);
        }
        // The remaining pictures are decoded within the video's size, then scaled and bordered to
        // it by the pipeline.
        for (++next; next < pictures.size(); ++next) {
            give_way();
            if (stop.IsSet()) return give_up(Result::kStopped);
            if (!DecodePicturePlanes(pictures[next], picture, outcome.width, outcome.height)) {
                ++outcome.skipped;
                continue;
            }
            if (adjust) adjust(next, picture);
            if (!encoding.Push(picture, outcome.error)) return give_up(Result::kFailed);
        }
        // The frame count is taken before Finish, so it is also reported on failure.
        outcome.frames = encoding.Frames();
        // A stop during the wait counts as stopped rather than failed.
        if (!encoding.Finish(stop, outcome.error))
            return give_up(stop.IsSet() ? Result::kStopped : Result::kFailed);
    }
    struct stat st;
    // fstat after the flush gives the size of the whole file.
    if (!FlushToDisk(fd) || ::fstat(fd, &st) != 0) {
        outcome.error = std::strerror(errno);
        outcome.every_day_would_fail = NoSpace(errno);
        return abandon(Result::kFailed);
    }
    outcome.bytes = static_cast<std::uintmax_t>(st.st_size);
    // abandon would close the descriptor a second time, so this path only removes the file.
    if (::close(fd) != 0) {
        outcome.error = std::strerror(errno);
        outcome.every_day_would_fail = NoSpace(errno);
        ::unlink(temporary_path.c_str());
        return outcome;
    }
    // An existing video makes the move fail with EEXIST; every_day_would_fail stays false.
    if (!MoveIntoPlace(temporary_path, video_path)) {
        outcome.error = std::strerror(errno);
        ::unlink(temporary_path.c_str());
        return outcome;
    }
    FlushFolderOf(video_path);
    outcome.result = Result::kMade;
    return outcome;
}
