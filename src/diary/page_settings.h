#pragma once

#include <algorithm>
#include <cstdint>

#include "settings/settings_section.h"

// [PAGES]: how often the day page and the index page may be rewritten. The
// default rewrites them after every picture, as the diary always has.
struct PageSettings {
    // The least seconds between two rewrites; a store inside the wait leaves
    // its pages owed until the wait ends. 0 = after every picture.
    std::int32_t WRITE_EVERY_SECOND = 0;

    bool operator==(const PageSettings&) const = default;
};

inline constexpr std::int32_t kMaxPageWaitSeconds = 3600;

inline const SettingsSection& PageSettingsSection() {
    using S = PageSettings;
    static const SettingsSectionOf<S> section(
        "PAGES", {{"WRITE_EVERY_SECOND", &S::WRITE_EVERY_SECOND, 0, kMaxPageWaitSeconds}});
    return section;
}

// A day page grows by one thumbnail line a picture (105 bytes on disk with
// the diary's names and the default sizes) on top of its head and tail
// (about 550 bytes: the designed page of 4 pictures has 967).
inline constexpr std::uint64_t kDayPageBytesPerPicture = 105;
inline constexpr std::uint64_t kDayPageFixedBytes = 550;

// The day page bytes a day of interval pictures writes: one rewrite every
// max(wait, interval) seconds, each the whole page of the pictures so far.
// 0 without interval pictures.
inline std::uint64_t EstimatedDayPageBytes(std::int64_t interval_seconds,
                                           std::int64_t wait_seconds) {
    if (interval_seconds <= 0) return 0;
    constexpr std::uint64_t kDay = 86400;
    const auto period = static_cast<std::uint64_t>(std::max(interval_seconds, wait_seconds));
    const std::uint64_t writes = kDay / period;
    const auto interval = static_cast<std::uint64_t>(interval_seconds);
    // Pictures on the page at write j: j * period / interval.
    return writes * kDayPageFixedBytes +
           kDayPageBytesPerPicture * (period * writes * (writes + 1) / 2) / interval;
}
