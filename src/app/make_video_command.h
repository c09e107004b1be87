#pragma once

#include <string>
#include <vector>

// quillomat --make-video FROM TO OUT.webm [--at HH:MM] [--fps N]: the video
// of the days FROM to TO of the diary of the settings folder, one picture a
// day, made as the month and year videos are ([TIMELAPSE] AT, FPS and
// STEADY_LIGHT unless the options say otherwise). Only reads the diary, so
// a diary running on the same folder goes on undisturbed; OUT is written
// under a temporary name beside it and renamed at the end, never over a
// file. SIGINT or SIGTERM stops it with nothing left behind. `arguments`
// are those after --make-video. Returns the exit status.
int RunMakeVideoCommand(const std::vector<std::string>& arguments);

// The exit statuses beyond 0 (made) and 2 (wrong arguments).
inline constexpr int kExitVideoFailed = 1;
inline constexpr int kExitNoPictures = 4;
inline constexpr int kExitVideoStopped = 130;
