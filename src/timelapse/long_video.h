#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timelapse/day_video.h"

class RecordingHours;
class StopSignal;
struct DiaryLayout;

// The videos of many days, one picture a day (a month, a year, any range of
// days): the day's picture nearest a time of day, taken from the day folders
// as the diary's one lister finds them.

// Minutes after midnight of "HH:MM" (00:00 to 23:59); nullopt otherwise.
std::optional<int> ClockMinutes(std::string_view text);

// How long after a set time a picture still counts as taken at it: the store
// names a picture by the second its frame is taken, a little after the time.
inline constexpr int kSetTimeSlackSeconds = 10;

// Of a day's picture names (IsPictureFileName, name order), the one taken
// nearest `at_seconds` after midnight, an earlier one on a tie; among the
// pictures taken at one of `set_seconds` (seconds after midnight) when there
// is any. Empty when `names` is.
std::string ChooseDayPicture(const std::vector<std::string>& names, int at_seconds,
                             const std::vector<int>& set_seconds);

// The chosen picture of every day folder from `first_day` to `last_day`
// ("YYYYMMDD", both included) that has one, oldest first, as paths. The set
// times are those of `hours` on each day (nullptr: none). Only names are
// kept, never pictures.
std::vector<std::string> LongVideoPictures(const DiaryLayout& layout, std::string_view first_day,
                                           std::string_view last_day, int at_minutes,
                                           const RecordingHours* hours, const StopSignal& stop);

// The steady light's gain of each frame from the frames' mean brightness
// (nullopt: a picture that does not decode, gain 1): each frame is brought
// to the median of the frames around it (kSteadyNeighbours on each side,
// itself not counted, so that a bright day between dull ones and days that
// alternate are both evened out), within kSteadyMaxGain either way.
inline constexpr int kSteadyNeighbours = 2;
inline constexpr double kSteadyMaxGain = 4.0;
std::vector<double> SteadyLightGains(const std::vector<std::optional<double>>& means);

// MakeDayVideo of `pictures`, with the steady light when asked: then every
// picture's brightness is read first (at libjpeg's smallest scale, one at a
// time), and the gains applied as the frames are encoded. `between_pictures`
// is called before every picture of each pass.
DayVideoOutcome MakeLongVideo(const std::vector<std::string>& pictures,
                              const std::string& temporary_path, const std::string& video_path,
                              int fps, bool steady_light, const StopSignal& stop,
                              const std::function<void()>& between_pictures = {});
