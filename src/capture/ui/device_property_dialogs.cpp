/*
 * Qt dialogs that stand in for a device's format pages and control pages. The format dialog lists
 * one size entry per offer and refills the rate list whenever the size changes, keeping the shown
 * interval if the new size offers it; Chosen reads both lists back. The controls dialog makes one
 * slider per control, and each move calls set_value at once. QtDeviceDialogs runs each dialog
 * modally on the stack, and the format is written back only on accept with a usable size.
 */
#include "capture/ui/device_property_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Intervals are in 100 ns units, ten million to a second, so 333333 gives "30.00 fps".
QString RateText(std::int64_t interval_100ns) {
    return QString::number(10000000.0 / static_cast<double>(interval_100ns), 'f', 2) +
           QStringLiteral(" fps");
}

}  // namespace

CDeviceFormatDialog::CDeviceFormatDialog(const std::vector<DeviceFormatOffer>& offers,
                                         const DeviceFormat& current, QWidget* parent)
    : QDialog(parent), offers_(offers), sizes_(new QComboBox(this)), rates_(new QComboBox(this)) {
    setWindowTitle(tr("ビデオ形式"));
    auto* form = new QFormLayout;
    form->addRow(tr("サイズ"), sizes_);
    form->addRow(tr("フレームレート"), rates_);
    // A size may be offered raw and as Motion-JPEG: the entry that has the
    // current rate, else the first of that size.
    int selected = -1;
    bool selected_has_rate = false;
    for (std::size_t i = 0; i < offers_.size(); ++i) {
        const DeviceFormatOffer& offer = offers_[i];
        QString text = QStringLiteral("%1 x %2").arg(offer.width).arg(offer.height);
        if (offer.motion_jpeg) text += QStringLiteral(" (MJPEG)");
        sizes_->addItem(text);
        if (offer.width != current.width || offer.height != current.height) continue;
        const bool has_rate =
            std::find(offer.frame_intervals_100ns.begin(), offer.frame_intervals_100ns.end(),
                      current.frame_interval_100ns) != offer.frame_intervals_100ns.end();
        // The first entry of the current size wins unless a later one has the current rate: with
        // 640 x 480 raw offering 333333 and 640 x 480 MJPEG offering 166666, a current interval of
        // 166666 selects the MJPEG entry.
        if (selected < 0 || (has_rate && !selected_has_rate)) {
            selected = static_cast<int>(i);
            selected_has_rate = has_rate;
        }
    }
    // When no offer has the current size, the first entry is shown.
    selected = std::max(selected, 0);
    sizes_->setCurrentIndex(selected);
    FillRates(current.frame_interval_100ns);
    // The rate list still holds the old size's entries here, so the rate shown before the switch
    // stays selected if the new size offers it.
    connect(sizes_, &QComboBox::currentIndexChanged, this,
            [this] { FillRates(rates_->currentData().toLongLong()); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CDeviceFormatDialog::FillRates(std::int64_t preferred_interval) {
    rates_->clear();
    const int size = sizes_->currentIndex();
    if (size < 0) return;
    // With no match of the preferred interval, the first rate is selected.
    int selected = 0;
    const auto& intervals = offers_[static_cast<std::size_t>(size)].frame_intervals_100ns;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        rates_->addItem(RateText(intervals[i]), QVariant::fromValue<qlonglong>(intervals[i]));
        if (intervals[i] == preferred_interval) selected = static_cast<int>(i);
    }
    // An offer with no intervals leaves no rate selected, so Chosen reports an interval of 0.
    rates_->setCurrentIndex(intervals.empty() ? -1 : selected);
}

DeviceFormat CDeviceFormatDialog::Chosen() const {
    const int size = sizes_->currentIndex();
    // ShowFormatDialog treats a width below 1 as no choice.
    if (size < 0) return {};
    const DeviceFormatOffer& offer = offers_[static_cast<std::size_t>(size)];
    return {offer.width, offer.height,
            rates_->currentIndex() >= 0 ? rates_->currentData().toLongLong() : 0};
}

CDeviceControlsDialog::CDeviceControlsDialog(const std::string& caption,
                                             const std::vector<DeviceControl>& controls,
                                             std::function<void(const std::string&, int)> set_value,
                                             std::function<void()> reset, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromStdString(caption));
    auto* form = new QFormLayout;
    std::vector<std::pair<QSlider*, int>> defaults;
    for (const DeviceControl& control : controls) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        const QString label =
            QString::fromStdString(control.label.empty() ? control.name : control.label);
        slider->setObjectName(QString::fromStdString(control.name));
        slider->setAccessibleName(label);
        slider->setRange(control.minimum, control.maximum);
        slider->setValue(control.value);
        connect(slider, &QSlider::valueChanged, this,
                [set_value, name = control.name](int value) { set_value(name, value); });
        form->addRow(label, slider);
        // Pairs each slider with its default for the reset button; the sliders are children of the
        // dialog and live as long as the button's connection.
        defaults.emplace_back(slider, control.default_value);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    reset_button_ = buttons->addButton(tr("デバイスの既定値に戻す"), QDialogButtonBox::ResetRole);
    reset_button_->setObjectName(QStringLiteral("reset"));
    reset_button_->setAccessibleName(reset_button_->text());
    // A slider already at its default sets nothing; the device is there.
    connect(reset_button_, &QPushButton::clicked, this, [defaults, reset] {
        // setValue emits valueChanged, so each slider that moves sends its default through
        // set_value before reset runs.
        for (const auto& [slider, value] : defaults) slider->setValue(value);
        if (reset) reset();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

bool QtDeviceDialogs::ShowFormatDialog(const std::vector<DeviceFormatOffer>& offers,
                                       DeviceFormat& format) {
    CDeviceFormatDialog dialog(offers, format, parent_);
    if (dialog.exec() != QDialog::Accepted) return false;
    const DeviceFormat chosen = dialog.Chosen();
    // An empty choice counts as cancelled and leaves `format` untouched.
    if (chosen.width < 1) return false;
    format = chosen;
    return true;
}

void QtDeviceDialogs::ShowControlsDialog(
    const std::string& caption, const std::vector<DeviceControl>& controls,
    const std::function<void(const std::string&, int)>& set_value,
    const std::function<void()>& reset) {
    CDeviceControlsDialog dialog(caption, controls, set_value, reset, parent_);
    // The result is not needed: every change already reached the device while the dialog was open.
    dialog.exec();
}
