/*
 * Turns device labels into the names controls are saved under, and orders the saved controls for
 * setting them on a device. ControlName lower-cases letters and keeps digits. A run of any other
 * characters becomes one "_", and only between two kept characters, so " -Gain 2." gives "gain_2".
 * IsAutomaticControl splits a name at "_" and looks for the whole word "auto" or "automatic", so
 * "autofocus" does not count. PlanControls checks each saved pair against the offered controls and
 * marks it set, not offered or out of range.
 */
#include "capture/device_controls.h"

#include <algorithm>

#include "settings/ini_file.h"

std::string ControlName(std::string_view label) {
    std::string name;
    bool gap = false;
    for (const char c : label) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '_';
        gap = false;
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return name;
}

bool IsAutomaticControl(std::string_view name) {
    std::size_t start = 0;
    // The bound is "<=" so that the word after the last "_" is also read. An empty name reads one
    // empty word and gives false.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('_', start), name.size());
        const std::string_view word = name.substr(start, end - start);
        if (word == "auto" || word == "automatic") return true;
        start = end + 1;
    }
    return false;
}

std::vector<ControlToSet> PlanControls(
    const std::vector<std::pair<std::string, std::int32_t>>& saved,
    const std::vector<DeviceControl>& offered) {
    std::vector<ControlToSet> plan;
    for (const auto& [name, value] : saved) {
        // A name the device does not offer keeps kNotOffered and an empty DeviceControl. A name
        // saved twice gives two items.
        ControlToSet item{name, value, ControlRefusal::kNotOffered, {}};
        // Keys of an INI file match whatever their case, as the file reads.
        const auto match =
            std::find_if(offered.begin(), offered.end(),
                         [&](const DeviceControl& c) { return ProfileNamesEqual(c.name, name); });
        if (match != offered.end()) {
            item.offered = *match;
            item.refusal = value < match->minimum || value > match->maximum
                               ? ControlRefusal::kOutOfRange
                               : ControlRefusal::kNone;
        }
        plan.push_back(std::move(item));
    }
    // stable_partition keeps the saved order within the automatic group and within the rest.
    std::stable_partition(plan.begin(), plan.end(),
                          [](const ControlToSet& c) { return IsAutomaticControl(c.name); });
    return plan;
}
