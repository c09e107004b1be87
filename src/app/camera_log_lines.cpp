/*
 * Maps camera events to log lines. A CameraGone or CameraBack event is posted as its
 * CameraEventLine text, and a ControlSkipped event is posted as one of two translatable templates,
 * chosen by whether the camera offers the control at all. Any other event is ignored.
 * RegisterCameraLogLines subscribes one handler built from the job context's post_line.
 */
#include "app/camera_log_lines.h"

#include <QtGlobal>
#include <memory>

#include "log/log_text.h"

namespace {
constexpr const char* kContext = "CameraLogLines";
// %1 is the camera, %2 the control and %3 the saved value, in the order Handle builds its
// arguments.
constexpr const char* kControlMissing = QT_TRANSLATE_NOOP(
    "CameraLogLines", "カメラ「%1」には制御 %2 がありません。保存された値 %3 は使いません");
// This takes the same first three arguments; %4 and %5 are the camera's minimum and maximum, which
// are appended only for this case.
constexpr const char* kControlOutOfRange = QT_TRANSLATE_NOOP(
    "CameraLogLines", "制御 %2 の値 %3 はカメラ「%1」の範囲（%4 から %5）の外です。使いません");
}  // namespace

void CameraLogLines::Handle(const DiaryEvent& event, const StopSignal&) {
    if (const auto* gone = std::get_if<CameraGone>(&event)) {
        post_line_(CameraEventLine(*gone));
    } else if (const auto* back = std::get_if<CameraBack>(&event)) {
        post_line_(CameraEventLine(*back));
    } else if (const auto* skipped = std::get_if<ControlSkipped>(&event)) {
        std::vector<std::string> arguments = {skipped->camera, skipped->control,
                                              std::to_string(skipped->value)};
        // A control the camera lacks has no range, so the shorter template is used and minimum and
        // maximum are not read.
        if (!skipped->offered) {
            post_line_(TranslatedLogText(kContext, kControlMissing, arguments));
            return;
        }
        arguments.push_back(std::to_string(skipped->minimum));
        arguments.push_back(std::to_string(skipped->maximum));
        post_line_(TranslatedLogText(kContext, kControlOutOfRange, arguments));
    }
}

void RegisterCameraLogLines(const DiaryJobContext& context) {
    context.events.Subscribe(std::make_shared<CameraLogLines>(context));
}
