#!/usr/bin/env python3
"""A year video from the command line against a bare gst-launch-1.0 pipeline:
processor time per frame and the memory it takes as the frames grow.

Makes --frames JPEG pictures of 1280x720 (a ball over a background with a
little sensor noise, quality 80, 4:2:0: what the diary stores), puts each in
a day folder of 2023 of a diary of its own (QUILLOMAT_HOME with a setup.ini
naming the save folder) as the noon picture of its day, then runs,
interleaved --runs times each:

  floor   gst-launch-1.0: multifilesrc ! jpegdec ! videoscale ! videoconvert
          ! I420 1280x720 ! the timelapse's encoder and settings ! webmmux !
          filesink, of the same files
  ours    quillomat --make-video 20230101 20231231 OUT.webm: the listing of
          the day folders, the choice of each day's picture, decoding and
          the same encoder, the temporary file flushed and renamed

Both are whole processes; processor time (user + system) and the largest
resident size come from the rusage of the reaped process. Prints the median
processor time per frame and the ratio (target: at most 1.1), then the same
at --small frames for the memory: ours at --frames against ours at --small
(target: at most 1.1, memory independent of the number of frames). A target
missed prints MISS and does not fail the script; a run that fails does.
"""
import argparse
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DEFAULT_PROGRAM = REPO / "build" / "default" / "src" / "app" / "quillomat"
DEFAULT_TOOL = REPO / "build" / "default" / "bench" / "timelapse_encode"
WIDTH, HEIGHT, FPS = 1280, 720, 25
TARGET = 1.1


def make_pictures(folder, count):
    subprocess.run([
        "gst-launch-1.0", "-q", "compositor", "name=mix", "sink_1::alpha=0.06", "!",
        f"video/x-raw,width={WIDTH},height={HEIGHT}", "!", "jpegenc", "quality=80", "!",
        "multifilesink", f"location={folder}/%05d.jpg",
        "videotestsrc", f"num-buffers={count}", "pattern=ball", "motion=sweep",
        "background-color=0xff406080", "!", f"video/x-raw,width={WIDTH},height={HEIGHT}", "!", "mix.",
        "videotestsrc", f"num-buffers={count}", "pattern=snow", "!",
        f"video/x-raw,width={WIDTH},height={HEIGHT}", "!", "mix.",
    ], check=True)


def make_diary(home, pictures, count):
    save = home / "diary"
    save.mkdir(parents=True)
    (home / "setup.ini").write_bytes(f"[DIARY]\r\nSAVE_DIRECTORY={save}\r\n".encode())
    day = datetime.date(2023, 1, 1)
    for i in range(count):
        name = day.strftime("%Y%m%d")
        (save / name).mkdir()
        os.link(pictures / f"{i:05d}.jpg", save / name / f"{name}120000.jpg")
        day += datetime.timedelta(days=1)


def run(argv, env=None):
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    errors = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    proc.stderr.close()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise RuntimeError(f"{argv[0]} failed ({status}): {errors}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, time.monotonic() - start


def measure(work, count, runs, program, encoder):
    pictures = work / f"pictures{count}"
    pictures.mkdir()
    make_pictures(pictures, count)
    home = work / f"home{count}"
    make_diary(home, pictures, count)
    env = dict(os.environ, QUILLOMAT_HOME=str(home), QT_QPA_PLATFORM="offscreen")
    floor_video = work / "floor.webm"
    video = work / "ours.webm"
    floor = ["gst-launch-1.0", "-q", "multifilesrc", f"location={pictures}/%05d.jpg", "index=0",
             f"caps=image/jpeg,framerate={FPS}/1", "!", "jpegdec", "!", "videoscale", "!",
             "videoconvert", "!",
             f"video/x-raw,format=I420,width={WIDTH},height={HEIGHT},pixel-aspect-ratio=1/1,"
             f"framerate={FPS}/1,colorimetry=bt601", "!", *encoder, "!", "webmmux", "!",
             "filesink", f"location={floor_video}"]
    ours = [str(program), "--make-video", "20230101", "20231231", str(video), "--fps", str(FPS)]
    results = {"floor": [], "ours": []}
    for _ in range(runs):
        for kind, argv, out in (("floor", floor, floor_video), ("ours", ours, video)):
            out.unlink(missing_ok=True)
            results[kind].append(run(argv, env if kind == "ours" else None))
            cpu, rss, wall = results[kind][-1]
            print(f"  {count:4} frames {kind:6} {cpu:7.2f} s processor {wall:7.2f} s wall "
                  f"{rss / 1024:7.1f} MiB", flush=True)
    return {kind: (statistics.median(r[0] for r in rs) / count * 1000,
                   statistics.median(r[1] for r in rs) / 1024) for kind, rs in results.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=365)
    parser.add_argument("--small", type=int, default=100)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--program", type=Path, default=DEFAULT_PROGRAM)
    parser.add_argument("--tool", type=Path, default=DEFAULT_TOOL)
    args = parser.parse_args()
    encoder = subprocess.run([str(args.tool), "--encoder"], check=True, capture_output=True,
                             text=True).stdout.split()
    with tempfile.TemporaryDirectory(prefix="quillomat-year-") as work:
        big = measure(Path(work), args.frames, args.runs, args.program, encoder)
        small = measure(Path(work), args.small, args.runs, args.program, encoder)
    cpu_ratio = big["ours"][0] / big["floor"][0]
    rss_ratio = big["ours"][1] / small["ours"][1]
    for count, m in ((args.frames, big), (args.small, small)):
        print(f"{count:4} frames: floor {m['floor'][0]:.2f} ms/frame {m['floor'][1]:.1f} MiB, "
              f"ours {m['ours'][0]:.2f} ms/frame {m['ours'][1]:.1f} MiB")
    print(f"ours/floor processor per frame at {args.frames}: {cpu_ratio:.3f} "
          f"(target <= {TARGET}: {'PASS' if cpu_ratio <= TARGET else 'MISS'})")
    print(f"ours max RSS {args.frames}/{args.small} frames: {rss_ratio:.3f} "
          f"(target <= {TARGET}: {'PASS' if rss_ratio <= TARGET else 'MISS'})")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.CalledProcessError) as e:
        print(f"year_video_cost: {e}", file=sys.stderr)
        sys.exit(1)
