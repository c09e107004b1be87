/*
 * Drives the Qt device dialogs through their real modal loops: each test queues an action with
 * WhenOpen, then calls a chooser or dialogs method that opens a dialog, and the queued action
 * inspects and operates that dialog before the test checks what the call returned. Device
 * selection is checked for list order, initial entry, OK, Return, Escape, the close box and an
 * empty list. The format dialog is checked for its size and rate lists, including raw and
 * Motion-JPEG entries, and the controls dialog for sliders that apply values at once and a reset
 * button.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>

#include "capture/ui/device_property_dialogs.h"
#include "capture/ui/device_select_dialog.h"

namespace {

using Names = std::vector<std::string>;

// Acts on the dialog that is open once exec() runs.
void WhenOpen(std::function<void(QDialog*)> act) {
    // A zero-delay single shot fires on a later event loop pass, which is the modal loop of the
    // dialog opened just after WhenOpen returns, so the action must be queued before the call that
    // opens the dialog.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A failed ASSERT returns only from this lambda, so the test fails but act never runs and
        // the dialog stays open.
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

// Matches the visible label exactly and returns null when no push button carries it.
QPushButton* OkButton(QDialog* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("OK")) return button;
    }
    return nullptr;
}

TEST(CDeviceSelectDialog, ListsInTheGivenOrderWithTheInitialEntrySelected) {
    QtDeviceChooser chooser;
    Names shown;
    // -2 is no index a combo box reports (-1 means no selection), so a value left at -2 shows the
    // action never ran.
    int current = -2;
    WhenOpen([&](QDialog* dialog) {
        auto* combo = dialog->findChild<QComboBox*>();
        for (int i = 0; i < combo->count(); ++i) shown.push_back(combo->itemText(i).toStdString());
        current = combo->currentIndex();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("デバイス選択"));
        OkButton(dialog)->click();
    });
    const DeviceChoice choice = chooser.ChooseDevice({"Zeta", "Alpha", "カメラ"}, 2);
    EXPECT_EQ(shown, (Names{"Zeta", "Alpha", "カメラ"}));
    EXPECT_EQ(current, 2);
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.selected, 2);

    // The call below starts at index 0, so a result of 1 can only come from the selection made
    // here.
    WhenOpen([](QDialog* dialog) {
        dialog->findChild<QComboBox*>()->setCurrentIndex(1);
        // Return accepts the dialog as OK does.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    EXPECT_EQ(chooser.ChooseDevice({"Zeta", "Alpha"}, 0).selected, 1);
}

TEST(CDeviceSelectDialog, OkWithoutSelectionEscapeAndCloseBox) {
    QtDeviceChooser chooser;
    WhenOpen([](QDialog* dialog) {
        // Clearing the selection still lets OK accept, and the choice then comes back with ok true
        // and selected -1.
        dialog->findChild<QComboBox*>()->setCurrentIndex(-1);
        OkButton(dialog)->click();
    });
    DeviceChoice choice = chooser.ChooseDevice({"A", "B"}, 1);
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.selected, -1);

    // Escape and, below, the close box both end the dialog without ok.
    WhenOpen([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_FALSE(chooser.ChooseDevice({"A", "B"}, 0).ok);

    WhenOpen([](QDialog* dialog) { dialog->close(); });
    EXPECT_FALSE(chooser.ChooseDevice({"A", "B"}, 0).ok);

    // Nothing to choose: OK selects nothing.
    WhenOpen([](QDialog* dialog) { OkButton(dialog)->click(); });
    // With an empty list the initial index 0 points at nothing, so selected is -1.
    choice = chooser.ChooseDevice({}, 0);
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.selected, -1);
}

TEST(DeviceFormatDialog, OffersSizesAndRatesAndReturnsTheChoice) {
    QtDeviceDialogs dialogs;
    // The "15.00 fps" label checked below for 666667 shows rates are frame intervals in 100 ns
    // units: 10,000,000 / 666667 is about 15.00.
    const std::vector<DeviceFormatOffer> offers = {{320, 240, {333333, 666667}},
                                                   {640, 480, {333333, 666667, 1000000}}};
    // 640 x 480 at 666667 is why size index 1 and rate index 1 are selected when the dialog opens.
    DeviceFormat format{640, 480, 666667};
    WhenOpen([](QDialog* dialog) {
        auto* f = static_cast<CDeviceFormatDialog*>(dialog);
        EXPECT_EQ(f->sizes()->currentIndex(), 1);
        EXPECT_EQ(f->rates()->count(), 3);
        EXPECT_EQ(f->rates()->currentIndex(), 1);
        // The 320 x 240 offer also lists 666667, so that rate stays selected after the rate list
        // is refilled with two entries.
        f->sizes()->setCurrentIndex(0);
        // The rate is kept where the new size offers it.
        EXPECT_EQ(f->rates()->count(), 2);
        EXPECT_EQ(f->rates()->currentText(), QStringLiteral("15.00 fps"));
        f->rates()->setCurrentIndex(0);
        f->accept();
    });
    // Accepting writes the chosen size and interval back through the format reference.
    ASSERT_TRUE(dialogs.ShowFormatDialog(offers, format));
    EXPECT_EQ(format, (DeviceFormat{320, 240, 333333}));

    // Rejecting returns false and leaves format as the previous accept set it.
    WhenOpen([](QDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(dialogs.ShowFormatDialog(offers, format));
    EXPECT_EQ(format, (DeviceFormat{320, 240, 333333}));
}

// A size a webcam sends both raw and as Motion-JPEG is listed twice, each
// with its own rates; the current size selects the raw entry.
TEST(DeviceFormatDialog, ListsRawAndMotionJpegOffersApart) {
    QtDeviceDialogs dialogs;
    // The fourth field marks the Motion-JPEG offer, shown with the "(MJPEG)" suffix.
    const std::vector<DeviceFormatOffer> offers = {{1280, 720, {1000000}, false},
                                                   {1280, 720, {333333, 666667}, true}};
    DeviceFormat format{1280, 720, 1000000};
    WhenOpen([](QDialog* dialog) {
        auto* f = static_cast<CDeviceFormatDialog*>(dialog);
        ASSERT_EQ(f->sizes()->count(), 2);
        EXPECT_EQ(f->sizes()->itemText(0), QStringLiteral("1280 x 720"));
        EXPECT_EQ(f->sizes()->itemText(1), QStringLiteral("1280 x 720 (MJPEG)"));
        EXPECT_EQ(f->sizes()->currentIndex(), 0);
        EXPECT_EQ(f->rates()->count(), 1);
        // Picking the MJPEG entry swaps in its own two rates.
        f->sizes()->setCurrentIndex(1);
        EXPECT_EQ(f->rates()->count(), 2);
        f->rates()->setCurrentIndex(0);
        f->accept();
    });
    ASSERT_TRUE(dialogs.ShowFormatDialog(offers, format));
    EXPECT_EQ(format, (DeviceFormat{1280, 720, 333333}));
}

// The sliders set the device at once; the reset button moves every slider
// to its control's default (a change only where it is not there already)
// and then says so.
TEST(DeviceControlsDialog, SlidersApplyChangesAtOnceAndResetGoesBackToTheDefaults) {
    QtDeviceDialogs dialogs;
    std::vector<std::pair<std::string, int>> applied;
    int resets = 0;
    WhenOpen([&](QDialog* dialog) {
        // Sliders are found by the control name as object name and carry the control's label as
        // accessible name; each control is name, minimum, maximum, current, default, label.
        auto* slider = dialog->findChild<QSlider*>(QStringLiteral("contrast"));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->value(), 10);
        EXPECT_EQ(slider->accessibleName(), QStringLiteral("Contrast"));
        // 999 lands at contrast's maximum of 200, which is applied at once as the first recorded
        // change.
        slider->setValue(999);  // clamped to the control's range
        auto* reset = dialog->findChild<QPushButton*>(QStringLiteral("reset"));
        ASSERT_NE(reset, nullptr);
        EXPECT_FALSE(reset->accessibleName().isEmpty());
        EXPECT_EQ(resets, 0);
        // Reset moves contrast from 200 to its default 100, applied as the second change;
        // brightness already sits at its default 0, so nothing is applied for it.
        reset->click();
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(slider->value(), 100);
        dialog->reject();
    });
    dialogs.ShowControlsDialog(
        "Cam",
        {{"brightness", -100, 100, 0, 0, "Brightness"}, {"contrast", 0, 200, 10, 100, "Contrast"}},
        [&](const std::string& name, int value) { applied.emplace_back(name, value); },
        [&] { ++resets; });
    // Rejecting the dialog does not undo changes already applied.
    EXPECT_EQ(applied,
              (std::vector<std::pair<std::string, int>>{{"contrast", 200}, {"contrast", 100}}));
    EXPECT_EQ(resets, 1);
}

}  // namespace
