/*
 * Edits [PAGES] WRITE_EVERY_SECOND through a spin edit, and below a note shows how many bytes of
 * day pages a day of interval shooting would write, once with no wait and once with the typed
 * wait. Load fills the edit and the diary's interval from the settings, and every text change
 * redraws the estimate. Validate parses and range-checks the text into checked_wait_, and Store
 * writes checked_wait_ back, so Store carries a typed value only after a Validate that succeeded.
 */
#include "diary/ui/page_wait_page.h"

#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/spin_edit.h"
#include "diary/page_settings.h"
#include "settings/diary_settings.h"
#include "settings/ui/data_exchange.h"

namespace {

// SI units with one decimal, so 1500000 bytes reads as about 1.5 MB in the user's locale.
QString Bytes(std::uint64_t bytes) {
    return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

}  // namespace

PageWaitPage::PageWaitPage(Prompts& prompts, QWidget* parent)
    : SettingsPage(parent), prompts_(prompts) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    wait_ = new SpinEdit(this);
    wait_->setObjectName(QStringLiteral("PAGES_WRITE_EVERY_SECOND"));
    wait_->SetRange(0, kMaxPageWaitSeconds);
    auto* label = new QLabel(tr("ページを書き直す最短の間隔(秒)(&W):"), this);
    label->setBuddy(wait_);
    form->addRow(label, wait_);
    layout->addLayout(form);

    auto* note =
        new QLabel(tr("0 は画像を保存するたびに日別ページとインデックスページを書き直します。"
                      "間隔の内に保存した画像のページは、間隔が終わったとき"
                      "(終了時にはその場で)まとめて書き込みます。"
                      "SDカードに記録する小型のボードでは60秒ほどをお勧めします。"),
                   this);
    note->setWordWrap(true);
    layout->addWidget(note);
    estimate_ = new QLabel(this);
    estimate_->setObjectName(QStringLiteral("PAGES_ESTIMATE"));
    estimate_->setWordWrap(true);
    layout->addWidget(estimate_);
    layout->addStretch(1);
    // The estimate follows every keystroke, including text that is not yet valid.
    connect(wait_->lineEdit(), &QLineEdit::textChanged, this, [this] { ShowEstimate(); });
}

QString PageWaitPage::Title() const { return tr("ページの書き込み"); }

void PageWaitPage::Load(const DiarySettings& settings) {
    // Hours, minutes and seconds in one count: 1 h 2 min 3 s gives 3723.
    interval_seconds_ = static_cast<std::int64_t>(settings.INTERVAL_HOUR) * 3600 +
                        static_cast<std::int64_t>(settings.INTERVAL_MINUTE) * 60 +
                        settings.INTERVAL_SECOND;
    checked_wait_ = settings.Section<PageSettings>().WRITE_EVERY_SECOND;
    wait_->SetPosition(checked_wait_);
    // ShowEstimate reads the edit's text, so the text is set as well as the position.
    wait_->lineEdit()->setText(QString::number(checked_wait_));
    ShowEstimate();
}

void PageWaitPage::ShowEstimate() {
    if (interval_seconds_ <= 0) {
        estimate_->setText(tr("間隔撮影をしないため、1日の書き込み量は見積もれません。"));
        return;
    }
    bool number = false;
    const int wait = wait_->lineEdit()->text().toInt(&number);
    // Text that is not a number counts as no wait and -5 counts as 0; this only shapes the
    // estimate, while checked_wait_ waits for Validate.
    const std::int64_t shown_wait = number ? std::clamp(wait, 0, kMaxPageWaitSeconds) : 0;
    estimate_->setText(
        tr("%1秒ごとの撮影で1日に書き込む日別ページの量(見積もり): 毎回 %2、この間隔で %3")
            .arg(interval_seconds_)
            .arg(Bytes(EstimatedDayPageBytes(interval_seconds_, 0)),
                 Bytes(EstimatedDayPageBytes(interval_seconds_, shown_wait))));
}

bool PageWaitPage::Validate() {
    DataExchange dx(DataExchange::Direction::kFromControls, prompts_);
    // Reads the text into checked_wait_ only within 0 to kMaxPageWaitSeconds; anything else makes
    // Failed true and Validate return false.
    dx.Int(wait_->lineEdit(), checked_wait_, 0, kMaxPageWaitSeconds);
    return !dx.Failed();
}

void PageWaitPage::Store(DiarySettings& settings) const {
    settings.Section<PageSettings>().WRITE_EVERY_SECOND = checked_wait_;
}
