/*
 * Deletes old day folders under the save folder by three settings: a number of days to keep, a cap
 * on the folder's total size, and a floor of free space on its file system. Subscribed to diary
 * events, it runs a full Sweep at Begin and again when the rules change or the sweep interval
 * passes. Between sweeps it reacts to single events: a coming store checks free space, and stored
 * pictures, made videos and written pages adjust a running byte total kept per day in totals_ and
 * overall in total_. Each rule picks days through Deletable and OldestDeletable and removes them
 * with DeleteDay, which updates days_ and the totals, publishes DayDeleted and posts log lines.
 * The said_* sets keep each log message from repeating until its condition clears or the save
 * folder changes.
 */
#include "retention/diary_retention.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "diary/layout/diary_layout.h"
#include "diary/layout/diary_names.h"
#include "platform/clock.h"
#include "retention/retention_settings.h"
#include "settings/shared_settings.h"

namespace {

std::string SizeText(std::uint64_t bytes) {
    char text[32];
    // Below one megabyte the size is shown in whole kilobytes (3072 bytes gives "3KB"), otherwise
    // in megabytes with one decimal.
    if (bytes < DiaryRetention::kBytesPerMb) {
        std::snprintf(text, sizeof text, "%.0fKB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(
            text, sizeof text, "%.1fMB",
            static_cast<double>(bytes) / static_cast<double>(DiaryRetention::kBytesPerMb));
    }
    return text;
}

std::uint64_t Megabytes(std::int32_t mb) {
    // Negative settings count as zero, and the cast before multiplying keeps the product in 64
    // bits.
    return static_cast<std::uint64_t>(std::max(mb, 0)) * DiaryRetention::kBytesPerMb;
}

// True when the day folder holds one of the program's pictures (a link
// named like one does not count).
bool HoldsPictures(const OpenFolder& save, const std::string& day) {
    const OpenFolder folder = OpenFolder::OpenInside(save, day);
    bool found = false;
    folder.ForEachEntry([&](std::string_view name, unsigned char type) {
        // Once found stays true, later names are not tested; IsRegularFile with the entry type
        // keeps a link with a picture's name from counting.
        if (!found && IsPictureFileName(name, day)) found = folder.IsRegularFile(name, type);
    });
    return found;
}

}  // namespace

DiaryRetention::DiaryRetention(DiaryJobContext context) : context_(std::move(context)) {}

void RegisterRetention(const DiaryJobContext& context) {
    RegisterSettingsSection(RetentionSettingsSection());
    // The settings section is registered before the instance subscribes, so ReadRules finds
    // RetentionSettings in every event handler.
    context.events.Subscribe(std::make_shared<DiaryRetention>(context));
}

DiaryRetention::Rules DiaryRetention::ReadRules() const {
    // Negative settings read as zero, so zero means "rule off" everywhere below; one snapshot
    // keeps a decision consistent, and NextWake and Wake compare it with swept_with_.
    return context_.settings.Read([](const DiarySettings& s) {
        Rules rules;
        const RetentionSettings& kept = s.Section<RetentionSettings>();
        rules.keep_days = std::max(kept.KEEP_DAYS, 0);
        rules.max_mb = std::max(kept.KEEP_MAX_MB, 0);
        rules.free_mb = std::max(kept.KEEP_FREE_MB, 0);
        const DiaryLayout layout = DiaryLayout::Of(s);
        rules.save = layout.save_folder;
        rules.day_page = layout.day_page;
        rules.index_page = layout.index_page;
        return rules;
    });
}

void DiaryRetention::Begin(const StopSignal& stop) { Sweep(stop); }

void DiaryRetention::Handle(const DiaryEvent& event, const StopSignal& stop) {
    if (std::holds_alternative<StoreComing>(event)) {
        const Rules rules = ReadRules();
        // A coming store only concerns the free-space floor; the folder listing is skipped unless
        // free space is actually below it.
        if (rules.free_mb == 0 || rules.save.empty()) return;
        // Only a low disk needs the listing: the query alone takes microseconds.
        const std::optional<FileSystemSpace> space = SpaceOf(rules.save);
        // A floor the whole file system cannot reach stays off (the sweep said so).
        if (!space || space->free_bytes >= Megabytes(rules.free_mb) ||
            space->total_bytes < Megabytes(rules.free_mb)) {
            // Clearing the said entry lets the "nothing left to delete" line be posted again if
            // space runs low later.
            said_nothing_left_.erase(Rule::kFreeSpace);
            return;
        }
        OpenFolder save;
        if (!OpenSave(rules, save)) return;
        KeepFreeSpace(rules, save, stop);
    } else if (const auto* stored = std::get_if<PictureStored>(&event)) {
        // Recorded before anything else so Deletable spares this day just after midnight; erasing
        // from emptied_ lets a day that once kept leftover files be considered again now that it
        // has new content.
        storing_day_ = stored->day_name;
        emptied_.erase(stored->day_name);
        const Rules rules = ReadRules();
        // The running total is only maintained after a sweep counted this same save folder;
        // otherwise the next CountDays covers the picture.
        if (rules.max_mb == 0 || !counted_ || stored->save_directory != save_) return;
        AddStored(rules, *stored);
        if (total_ <= Megabytes(rules.max_mb)) {
            said_nothing_left_.erase(Rule::kMaxSize);
            return;
        }
        OpenFolder save;
        if (OpenSave(rules, save)) KeepMaxSize(rules, save, stop);
    } else if (const auto* made = std::get_if<DayVideoMade>(&event)) {
        emptied_.erase(made->day_name);
        const Rules rules = ReadRules();
        if (rules.max_mb > 0 && counted_ && made->save_directory == save_) AddVideo(rules, *made);
    } else if (const auto* written = std::get_if<PagesWritten>(&event)) {
        // Owed pages written later than their picture: the kept total follows.
        const Rules rules = ReadRules();
        if (rules.max_mb == 0 || !counted_ || written->save_directory != save_) return;
        for (const std::string& page : written->pages) SetPageBytes(rules, written->day_name, page);
    }
}

std::optional<std::chrono::milliseconds> DiaryRetention::NextWake() {
    // Without a sweep yet, or with changed rules, it asks for an immediate wake; otherwise the
    // time left, clamped to at most kLookAgain, so rule changes are noticed within that interval.
    if (!swept_with_ || ReadRules() != *swept_with_) return std::chrono::milliseconds(0);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        next_sweep_ - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), kLookAgain);
}

void DiaryRetention::Wake(const StopSignal& stop) {
    if (!swept_with_ || ReadRules() != *swept_with_ ||
        std::chrono::steady_clock::now() >= next_sweep_) {
        Sweep(stop);
    }
}

void DiaryRetention::Sweep(const StopSignal& stop) {
    Rules rules = ReadRules();
    // The schedule and the rules swept with are set before any work, so an early return or a stop
    // does not trigger an immediate new sweep; swept_with_ keeps the values as read, before
    // RefuseBeyondTheDisk zeroes any.
    swept_with_ = rules;
    next_sweep_ = std::chrono::steady_clock::now() + kSweepEvery;
    OpenFolder save;
    // Without a rule the diary is as designed, its log too.
    const bool open =
        (rules.keep_days > 0 || rules.max_mb > 0 || rules.free_mb > 0) && OpenSave(rules, save);
    if (open) {
        SayLaterDays();
        RefuseBeyondTheDisk(rules);
    }
    // Dropping the totals also sets counted_ to false, which stops Handle's incremental updates
    // until a later sweep counts again.
    if (rules.max_mb == 0) ForgetTotals();
    if (!open || (rules.keep_days == 0 && rules.max_mb == 0 && rules.free_mb == 0)) return;
    // Days go first, then free space, then total size, each skipped once stop is set.
    if (rules.keep_days > 0) KeepDays(rules, save, stop);
    if (rules.free_mb > 0 && !stop.IsSet()) KeepFreeSpace(rules, save, stop);
    if (rules.max_mb > 0 && !stop.IsSet() && CountDays(rules, save, stop))
        KeepMaxSize(rules, save, stop);
}

bool DiaryRetention::OpenSave(const Rules& rules, OpenFolder& save) {
    if (rules.save.empty()) return false;
    // A different save folder invalidates every remembered day, message and total.
    if (rules.save != save_) {
        save_ = rules.save;
        emptied_.clear();
        said_kept_.clear();
        said_nothing_left_.clear();
        said_later_.clear();
        said_beyond_.clear();
        ForgetTotals();
    }
    save = OpenFolder::Open(save_);
    if (!save.IsOpen()) return false;
    days_ = ListDayFolders(save);
    // days_ and today_ are refreshed on each successful open; when the folder cannot be opened
    // they keep their previous values.
    today_ = DayDirectoryName(context_.clock.LocalNow());
    return true;
}

void DiaryRetention::SayLaterDays() {
    // Left by a clock that was ahead: never old by any rule, so the user
    // is told which ones they are.
    std::vector<std::string> later;
    // upper_bound relies on days_ being in ascending name order, in which day names also sort by
    // date.
    for (auto it = std::upper_bound(days_.begin(), days_.end(), today_); it != days_.end(); ++it) {
        if (said_later_.insert(*it).second) later.push_back(*it);
    }
    if (later.empty()) return;
    constexpr std::size_t kNamed = 5;
    std::string names;
    for (std::size_t i = 0; i < later.size() && i < kNamed; ++i)
        names += (i == 0 ? "" : ", ") + later[i];
    // At most five names are shown: seven new later days list the first five followed by ", ...".
    if (later.size() > kNamed) names += ", ...";
    context_.post_line(
        TranslatedLogText("DiaryRetention",
                          QT_TRANSLATE_NOOP("DiaryRetention",
                                            "今日より後の日付の日別ディレクトリがあります: %1 "
                                            "(時計を確かめてください。保存期間では削除しません)"),
                          {names}));
}

void DiaryRetention::RefuseBeyondTheDisk(Rules& rules) {
    if (rules.free_mb == 0 && rules.max_mb == 0) return;
    const std::optional<FileSystemSpace> space = SpaceOf(save_);
    if (!space) return;
    // A typo's target would delete every past day and still not be met.
    const auto refuse = [&](std::int32_t& mb, Rule rule, const char* source) {
        // A limit is dropped only when it exceeds the whole file system's size; the change is to
        // this sweep's copy of the rules.
        if (mb == 0 || Megabytes(mb) <= space->total_bytes) return;
        // Keyed on rule and value, so a different value of the same setting is reported again.
        if (said_beyond_.insert({rule, mb}).second) {
            context_.post_line(TranslatedLogText(
                "DiaryRetention", source, {std::to_string(mb), SizeText(space->total_bytes)}));
        }
        mb = 0;
    };
    refuse(rules.free_mb, Rule::kFreeSpace,
           QT_TRANSLATE_NOOP("DiaryRetention",
                             "空き容量の下限%1MBは保存先のファイルシステム全体(%2)より大きいため、"
                             "この規則は使いません"));
    refuse(rules.max_mb, Rule::kMaxSize,
           QT_TRANSLATE_NOOP("DiaryRetention",
                             "合計の上限%1MBは保存先のファイルシステム全体(%2)より大きいため、"
                             "この規則は使いません"));
}

bool DiaryRetention::Deletable(const std::string& day) const {
    if (day >= today_ || emptied_.contains(day)) return false;
    // The day the diary last stored into may still be written to just
    // after midnight.
    return day != storing_day_ || DayNumberOf(today_) - DayNumberOf(day) > 1;
}

std::string DiaryRetention::OldestDeletable() const {
    // Ascending order makes the first deletable day the oldest; an empty result means none is
    // left.
    for (const std::string& day : days_) {
        if (day >= today_) break;
        if (Deletable(day)) return day;
    }
    return {};
}

void DiaryRetention::KeepDays(const Rules& rules, const OpenFolder& save, const StopSignal& stop) {
    const std::int64_t today = DayNumberOf(today_);
    // The first day younger than keep_days: with keep_days 7, a day six days back is young and one
    // seven days back is old, as are all before it.
    auto young = std::find_if(days_.begin(), days_.end(), [&](const std::string& day) {
        return today - DayNumberOf(day) < rules.keep_days;
    });
    // Most sweeps find nothing to delete: no folder is looked into then.
    if (std::none_of(days_.begin(), young, [&](const std::string& day) { return Deletable(day); }))
        return;
    // A clock far ahead makes every day old at once, and a month switched
    // off every day before it: the newest KEEP_DAYS days up to today that
    // hold pictures stay all the same, so the diary is never emptied.
    std::int32_t with_pictures = 0;
    auto end = days_.end();
    while (end != days_.begin() && *std::prev(end) > today_) --end;
    while (end != days_.begin() && with_pictures < rules.keep_days) {
        --end;
        // Stopping during the scan deletes nothing.
        if (stop.IsSet()) return;
        if (HoldsPictures(save, *end)) ++with_pictures;
    }
    // Whichever bound is earlier wins, so the days holding pictures found above survive even if
    // old.
    young = std::min(young, end);
    // Copied: each deletion takes its day out of days_.
    const std::vector<std::string> old(days_.begin(), young);
    for (const std::string& day : old) {
        // A stopped DeleteDay ends the rule; a day only partly deleted moves to emptied_ and is
        // not retried.
        if (Deletable(day) && !DeleteDay(rules, save, day, Rule::kDays, stop)) return;
    }
}

void DiaryRetention::KeepFreeSpace(const Rules& rules, const OpenFolder& save,
                                   const StopSignal& stop) {
    for (;;) {
        // Space is queried again after each deletion; the loop ends because each day handled
        // leaves days_ or enters emptied_, so OldestDeletable never returns it twice.
        const std::optional<FileSystemSpace> space = SpaceOf(save_);
        if (!space || space->free_bytes >= Megabytes(rules.free_mb)) {
            said_nothing_left_.erase(Rule::kFreeSpace);
            return;
        }
        const std::string day = OldestDeletable();
        if (day.empty()) {
            SayNothingLeft(rules, Rule::kFreeSpace);
            return;
        }
        if (!DeleteDay(rules, save, day, Rule::kFreeSpace, stop)) return;
    }
}

void DiaryRetention::KeepMaxSize(const Rules& rules, const OpenFolder& save,
                                 const StopSignal& stop) {
    const std::uint64_t limit = Megabytes(rules.max_mb);
    if (total_ > limit) {
        // A folder changed by hand since it was counted is counted as it is
        // now before anything goes for it.
        Recount(rules, save, stop);
    }
    // Each DeleteDay lowers total_ through ForgetDay or SetDay, so the loop ends when the limit is
    // met, nothing is deletable, or a stop occurs.
    while (total_ > limit) {
        if (stop.IsSet()) return;
        const std::string day = OldestDeletable();
        if (day.empty()) {
            SayNothingLeft(rules, Rule::kMaxSize);
            return;
        }
        if (!DeleteDay(rules, save, day, Rule::kMaxSize, stop)) return;
    }
    // Reached only when the total is within the limit, which clears the message.
    said_nothing_left_.erase(Rule::kMaxSize);
}

bool DiaryRetention::CountDays(const Rules& rules, const OpenFolder& save, const StopSignal& stop) {
    // Both in name order: one walk finds the days gone and the days new.
    auto it = totals_.begin();
    // Removes the entry at it from totals_ and its bytes from total_, leaving it at the following
    // entry.
    const auto forget = [&] {
        total_ -= it->second.bytes;
        it = totals_.erase(it);
    };
    // Merge walk: with totals_ {A, C} and days_ {B, C, D}, A is forgotten, B counted, C kept
    // without a rescan, and D counted.
    for (const std::string& day : days_) {
        while (it != totals_.end() && it->first < day) forget();
        if (it != totals_.end() && it->first == day) {
            ++it;
            continue;
        }
        // Stopping returns false with counted_ unchanged, so Sweep skips KeepMaxSize on this pass.
        if (stop.IsSet()) return false;
        const DayFiles files = CountDayFiles(save, day, rules.day_page);
        // A day folder that turns out to be missing is left out of the totals.
        if (!files.found) continue;
        it = std::next(totals_.emplace_hint(
            it, day, DayTotal{files.bytes, files.page_bytes, files.folder_changed}));
        total_ += files.bytes;
    }
    while (it != totals_.end()) forget();
    const std::uint64_t index =
        rules.index_page.empty() ? 0 : RegularFileSize(save_ + rules.index_page);
    // The old index size is replaced rather than added, so repeated counts do not accumulate it.
    total_ = total_ - index_bytes_ + index;
    index_bytes_ = index;
    counted_ = true;
    return true;
}

void DiaryRetention::Recount(const Rules& rules, const OpenFolder& save, const StopSignal& stop) {
    std::vector<std::string> changed;
    // Changed days are collected first because SetDay may erase entries of totals_, which would
    // invalidate this loop's iterator.
    for (const auto& [day, total] : totals_) {
        if (DayFolderChanged(save, day, total.folder_changed)) changed.push_back(day);
    }
    for (const std::string& day : changed) {
        if (stop.IsSet()) return;
        SetDay(day, CountDayFiles(save, day, rules.day_page));
    }
}

void DiaryRetention::SetDay(const std::string& day, const DayFiles& files) {
    if (!files.found) {
        ForgetDay(day);
        return;
    }
    // operator[] creates a zero entry for a new day, so subtracting its bytes changes nothing.
    DayTotal& total = totals_[day];
    total_ -= total.bytes;
    total = {files.bytes, files.page_bytes, files.folder_changed};
    total_ += total.bytes;
}

void DiaryRetention::ForgetDay(const std::string& day) {
    const auto it = totals_.find(day);
    if (it == totals_.end()) return;
    total_ -= it->second.bytes;
    totals_.erase(it);
}

void DiaryRetention::ForgetTotals() {
    counted_ = false;
    totals_.clear();
    index_bytes_ = 0;
    total_ = 0;
}

void DiaryRetention::AddStored(const Rules& rules, const PictureStored& stored) {
    const auto it = totals_.find(stored.day_name);
    if (it == totals_.end()) {
        // First seen: counted whole, this picture included.
        const OpenFolder save = OpenFolder::Open(save_);
        SetDay(stored.day_name, CountDayFiles(save, stored.day_name, rules.day_page));
    } else {
        // A day already counted only gains the new picture's size; a new day is counted whole,
        // picture included.
        const std::uint64_t bytes = RegularFileSize(stored.path);
        it->second.bytes += bytes;
        total_ += bytes;
    }
    // Page sizes are replaced, not added, since pages are rewritten in place.
    for (const std::string& page : stored.pages) SetPageBytes(rules, stored.day_name, page);
}

void DiaryRetention::AddVideo(const Rules& rules, const DayVideoMade& made) {
    const auto it = totals_.find(made.day_name);
    if (it == totals_.end()) {
        const OpenFolder save = OpenFolder::Open(save_);
        SetDay(made.day_name, CountDayFiles(save, made.day_name, rules.day_page));
    } else {
        // Same pattern as AddStored: a counted day gains only the video's size.
        const std::uint64_t bytes = RegularFileSize(made.path);
        it->second.bytes += bytes;
        total_ += bytes;
    }
    for (const std::string& page : made.pages) SetPageBytes(rules, made.day_name, page);
}

void DiaryRetention::SetPageBytes(const Rules& rules, const std::string& day,
                                  const std::string& path) {
    const std::uint64_t bytes = RegularFileSize(path);
    // Paths are matched by plain concatenation with save_, with no separator added.
    if (!rules.index_page.empty() && path == save_ + rules.index_page) {
        total_ = total_ - index_bytes_ + bytes;
        index_bytes_ = bytes;
        return;
    }
    const auto it = totals_.find(day);
    if (rules.day_page.empty() || it == totals_.end() ||
        path != save_ + day + "/" + rules.day_page) {
        return;
    }
    DayTotal& total = it->second;
    // The page's old size is swapped for the new one: a day of 500 bytes with a 100-byte page and
    // a new 120-byte page becomes 520, and total_ rises by 20.
    total.bytes = total.bytes - total.page_bytes + bytes;
    total_ = total_ - total.page_bytes + bytes;
    total.page_bytes = bytes;
}

bool DiaryRetention::DeleteDay(const Rules& rules, const OpenFolder& save, const std::string& day,
                               Rule rule, const StopSignal& stop) {
    const DayDeletion deletion = DeleteDayFiles(save, day, rules.day_page, stop);
    // After a stop, days_ and the totals are left as they are and false tells the caller to end
    // its rule.
    if (!deletion.stopped) {
        if (deletion.folder_removed || !deletion.found) {
            days_.erase(std::remove(days_.begin(), days_.end(), day), days_.end());
            ForgetDay(day);
        } else {
            // Files were left behind, so the day is not selected again until new content arrives;
            // its size is recounted so the total stays true.
            emptied_.insert(day);
            if (counted_) SetDay(day, CountDayFiles(save, day, rules.day_page));
        }
    }
    if (!deletion.removed.empty()) {
        // The next store builds the pages from the folders, without this day.
        if (context_.mark_pages_changed) context_.mark_pages_changed();
        DayDeleted deleted{save_, day, {}};
        deleted.files.reserve(deletion.removed.size());
        // Published paths are relative to the save folder, in "day/name" form.
        for (const std::string& name : deletion.removed) deleted.files.push_back(day + "/" + name);
        context_.publish.Publish(std::move(deleted));
        // The rule's own text in each of the line's two languages.
        const LogText why = RuleText(rules, rule);
        const char* source =
            QT_TRANSLATE_NOOP("DiaryRetention", "古い日を削除 %1 (%2, %3ファイル, %4)");
        const std::string files = std::to_string(deletion.removed.size());
        const std::string size = SizeText(deletion.bytes);
        // The same line carries the rule's text in the designed language and in the shown
        // language.
        context_.post_line(LogText(
            TranslatedLogText("DiaryRetention", source, {day, why.designed, files, size}).designed,
            TranslatedText("DiaryRetention", source, {day, why.shown, files, size})));
    }
    if (deletion.other_file_system) {
        // Reported once per day for each save folder.
        if (said_kept_.insert(day).second) {
            context_.post_line(TranslatedLogText(
                "DiaryRetention",
                QT_TRANSLATE_NOOP("DiaryRetention",
                                  "日別ディレクトリ %1 は別のファイルシステムのため、削除しません"),
                {day}));
        }
    } else if (deletion.others && said_kept_.insert(day).second) {
        context_.post_line(TranslatedLogText(
            "DiaryRetention",
            QT_TRANSLATE_NOOP(
                "DiaryRetention",
                "日別ディレクトリ %1 にはほかのファイルがあるため、ディレクトリを残します"),
            {day}));
    }
    // A failure is posted on every attempt that hits one.
    if (deletion.failed_errno != 0) {
        context_.post_line(TranslatedLogText(
            "DiaryRetention", QT_TRANSLATE_NOOP("DiaryRetention", "古い日の削除に失敗 %1 (%2)"),
            {day, std::generic_category().message(deletion.failed_errno)}));
    }
    return !deletion.stopped;
}

LogText DiaryRetention::RuleText(const Rules& rules, Rule rule) const {
    switch (rule) {
        case Rule::kDays:
            return TranslatedLogText("DiaryRetention",
                                     QT_TRANSLATE_NOOP("DiaryRetention", "保存日数%1日"),
                                     {std::to_string(rules.keep_days)});
        case Rule::kMaxSize:
            return TranslatedLogText("DiaryRetention",
                                     QT_TRANSLATE_NOOP("DiaryRetention", "合計の上限%1MB"),
                                     {std::to_string(rules.max_mb)});
        case Rule::kFreeSpace:
            return TranslatedLogText("DiaryRetention",
                                     QT_TRANSLATE_NOOP("DiaryRetention", "空き容量の下限%1MB"),
                                     {std::to_string(rules.free_mb)});
    }
    // Reached only for a value outside the enum.
    return std::string();
}

void DiaryRetention::SayNothingLeft(const Rules& rules, Rule rule) {
    // Posted once per rule until the condition clears or the save folder changes.
    if (!said_nothing_left_.insert(rule).second) return;
    if (rule == Rule::kFreeSpace) {
        context_.post_line(TranslatedLogText(
            "DiaryRetention",
            QT_TRANSLATE_NOOP("DiaryRetention",
                              "空き容量が下限%1MBを下回っていますが、削除できる古い日がありません"),
            {std::to_string(rules.free_mb)}));
    } else {
        context_.post_line(TranslatedLogText(
            "DiaryRetention",
            QT_TRANSLATE_NOOP("DiaryRetention",
                              "合計が上限%1MBを超えていますが、削除できる古い日がありません"),
            {std::to_string(rules.max_mb)}));
    }
}
