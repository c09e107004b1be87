#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/device_dialogs.h"

// A device's label as V4L2 names the control for programs (v4l2-ctl,
// v4l2src's extra-controls): lower case, each run of other characters one
// "_" ("White Balance, Automatic" -> "white_balance_automatic").
std::string ControlName(std::string_view label);

// An automatic mode (exposure_auto, auto_exposure, white_balance_automatic,
// focus_automatic_continuous ...): while it is on, the values it governs
// are refused, so it is set before them.
bool IsAutomaticControl(std::string_view name);

// Why a saved control was not set.
enum class ControlRefusal { kNone, kNotOffered, kOutOfRange };

// One saved control as it goes to the device.
struct ControlToSet {
    std::string name;
    std::int32_t value = 0;
    ControlRefusal refusal = ControlRefusal::kNone;
    // The device's control, when it offers one of that name.
    DeviceControl offered;
};

// The saved controls in the order they are set: the automatic modes first,
// each group in saved order; each told whether `offered` takes it.
std::vector<ControlToSet> PlanControls(
    const std::vector<std::pair<std::string, std::int32_t>>& saved,
    const std::vector<DeviceControl>& offered);
