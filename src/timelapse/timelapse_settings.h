#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_section.h"

// [TIMELAPSE]
struct TimelapseSettings {
    bool MAKE = false;
    std::int32_t FPS = 25;
    // The video of every finished month and year, one picture a day.
    bool MONTH = false;
    bool YEAR = false;
    // The day's time of the picture those videos take ("HH:MM").
    std::string AT = "12:00";
    // Their frames' brightness evened out from day to day.
    bool STEADY_LIGHT = false;

    bool operator==(const TimelapseSettings&) const = default;
};

inline const SettingsSection& TimelapseSettingsSection() {
    static const SettingsSectionOf<TimelapseSettings> section(
        "TIMELAPSE", {{"MAKE", &TimelapseSettings::MAKE},
                      {"FPS", &TimelapseSettings::FPS, 1, 60},
                      {"MONTH", &TimelapseSettings::MONTH},
                      {"YEAR", &TimelapseSettings::YEAR},
                      {"AT", &TimelapseSettings::AT},
                      {"STEADY_LIGHT", &TimelapseSettings::STEADY_LIGHT}});
    return section;
}
