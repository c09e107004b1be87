#include "capture/device_controls.h"

#include <gtest/gtest.h>

namespace {

// The names are V4L2's own for programs; automatic modes go first, so that
// a value they govern is not refused while the mode is still on, and a
// saved value is checked against the camera's range, not clamped into it.
TEST(DeviceControls, AutomaticModesAreSetFirstAndEachValueIsCheckedAgainstTheCamera) {
    EXPECT_EQ(ControlName("White Balance, Automatic"), "white_balance_automatic");
    EXPECT_EQ(ControlName("White Balance Temperature, Auto"), "white_balance_temperature_auto");
    EXPECT_EQ(ControlName("BRIGHTNESS"), "brightness");
    EXPECT_FALSE(IsAutomaticControl("autogain_limit"));

    const std::vector<DeviceControl> camera = {
        {"white_balance_temperature", 2800, 6500, 4600, 4600, ""},
        {"brightness", -64, 64, 0, 0, ""},
        {"white_balance_automatic", 0, 1, 1, 1, ""},
        {"auto_exposure", 0, 3, 3, 3, ""},
        {"exposure_time_absolute", 1, 5000, 156, 156, ""},
    };
    const std::vector<std::pair<std::string, std::int32_t>> saved = {
        {"white_balance_temperature", 4000}, {"Brightness", 65},    {"exposure_time_absolute", 300},
        {"white_balance_automatic", 0},      {"focus_absolute", 1}, {"auto_exposure", 1},
    };
    std::vector<std::string> order;
    std::vector<ControlRefusal> refusals;
    for (const ControlToSet& c : PlanControls(saved, camera)) {
        order.push_back(c.name);
        refusals.push_back(c.refusal);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"white_balance_automatic", "auto_exposure",
                                               "white_balance_temperature", "Brightness",
                                               "exposure_time_absolute", "focus_absolute"}));
    using R = ControlRefusal;
    EXPECT_EQ(refusals, (std::vector<R>{R::kNone, R::kNone, R::kNone, R::kOutOfRange, R::kNone,
                                        R::kNotOffered}));
}

}  // namespace
