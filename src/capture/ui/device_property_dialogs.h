#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <vector>

#include "capture/device_dialogs.h"

class QComboBox;
class QPushButton;

// Takes the place of the device's format pages: the sizes and frame rates the
// device offers.
class CDeviceFormatDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(CDeviceFormatDialog)

public:
    CDeviceFormatDialog(const std::vector<DeviceFormatOffer>& offers, const DeviceFormat& current,
                        QWidget* parent = nullptr);
    DeviceFormat Chosen() const;

    QComboBox* sizes() const { return sizes_; }
    QComboBox* rates() const { return rates_; }

private:
    void FillRates(std::int64_t preferred_interval);

    std::vector<DeviceFormatOffer> offers_;
    QComboBox* sizes_;
    QComboBox* rates_;
};

// Takes the place of the driver dialogs and property pages: one slider per
// control; changes reach the device at once. The reset button moves every
// slider to the control's default, then calls `reset`.
class CDeviceControlsDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(CDeviceControlsDialog)

public:
    CDeviceControlsDialog(const std::string& caption, const std::vector<DeviceControl>& controls,
                          std::function<void(const std::string&, int)> set_value,
                          std::function<void()> reset, QWidget* parent = nullptr);

    QPushButton* reset_button() const { return reset_button_; }

private:
    QPushButton* reset_button_;
};

class QtDeviceDialogs final : public DeviceDialogs {
public:
    explicit QtDeviceDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    bool ShowFormatDialog(const std::vector<DeviceFormatOffer>& offers,
                          DeviceFormat& format) override;
    void ShowControlsDialog(const std::string& caption, const std::vector<DeviceControl>& controls,
                            const std::function<void(const std::string&, int)>& set_value,
                            const std::function<void()>& reset) override;

private:
    QWidget* parent_;
};
