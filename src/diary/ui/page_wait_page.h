#pragma once

#include <QCoreApplication>
#include <cstdint>

#include "settings/ui/extra_setup_dialog.h"

class Prompts;
class QLabel;
class SpinEdit;

// The "ページの書き込み" tab: [PAGES] WRITE_EVERY_SECOND, with the day page
// bytes a day writes at the diary's interval, with and without the wait.
class PageWaitPage final : public SettingsPage {
    Q_DECLARE_TR_FUNCTIONS(PageWaitPage)

public:
    explicit PageWaitPage(Prompts& prompts, QWidget* parent = nullptr);

    QString Title() const override;
    void Load(const DiarySettings& settings) override;
    bool Validate() override;
    void Store(DiarySettings& settings) const override;

private:
    void ShowEstimate();

    Prompts& prompts_;
    SpinEdit* wait_ = nullptr;
    QLabel* estimate_ = nullptr;
    std::int64_t interval_seconds_ = 0;
    std::int32_t checked_wait_ = 0;
};
