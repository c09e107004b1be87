/*
 * Formats capture times into the diary's day folder, picture and video names, and recognizes such
 * names when they are found on disk. The builders print fixed-width digits with snprintf, adding a
 * "_NNN" repeat suffix or a temporary suffix where asked. The checks strip the known suffix,
 * require all digits with AllDigits, read them with Number and validate the date through
 * DaysInMonth. IsOwnDayFile combines the picture, page and video checks for one day folder, and
 * the temporary-name checks lean on TemporaryTarget and IsTemporaryNameFor from atomic_file.h.
 */
#include "diary/layout/diary_names.h"

#include <algorithm>
#include <cstdio>

#include "platform/atomic_file.h"

namespace {

constexpr std::string_view kPictureExtension = ".jpg";
constexpr std::size_t kTimeDigits = 14;
// An underscore and three digits: a numbered stem is 14 + 4 = 18 characters long.
constexpr std::size_t kRepeatLength = 4;  // "_NNN"

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass only text AllDigits has accepted, at most four digits, so the sum cannot overflow.
int Number(std::string_view digits) {
    int n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // 1900 is not a leap year (divisible by 100 but not by 400), 2000 is, so February 2000 has 29
    // days.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string DayVideoName(std::string_view day_name) { return std::string(day_name) + ".webm"; }

std::string DayVideoTemporaryName(std::string_view day_name) {
    return DayVideoName(day_name) + std::string(kTemporarySuffix);
}

std::string PeriodVideoName(std::string_view period) { return std::string(period) + ".webm"; }

std::string PeriodVideoTemporaryName(std::string_view period) {
    return PeriodVideoName(period) + std::string(kTemporarySuffix);
}

bool IsPeriodVideoName(std::string_view name) {
    constexpr std::string_view kVideo = ".webm";
    if (!name.ends_with(kVideo)) return false;
    const std::string_view period = name.substr(0, name.size() - kVideo.size());
    // "2024.webm" names a year and "202403.webm" a month; the year must be at least 1, so
    // "0000.webm" is refused.
    if ((period.size() != 4 && period.size() != 6) || !AllDigits(period)) return false;
    if (Number(period.substr(0, 4)) < 1) return false;
    if (period.size() == 4) return true;
    const int month = Number(period.substr(4, 2));
    return month >= 1 && month <= 12;
}

bool IsPeriodVideoTemporaryName(std::string_view name) {
    return name.ends_with(kTemporarySuffix) &&
           IsPeriodVideoName(name.substr(0, name.size() - kTemporarySuffix.size()));
}

std::string DayDirectoryName(const std::tm& t) {
    char name[16];
    // The modulos cap the year at five digits and the other fields at two, so even the widest
    // result, nine characters, fits the buffer.
    std::snprintf(name, sizeof name, "%04d%02d%02d", (t.tm_year + 1900) % 100000,
                  (t.tm_mon + 1) % 100, t.tm_mday % 100);
    return name;
}

std::string PictureFileName(const std::tm& t, int repeat) {
    // An empty name tells the store's naming callback that no further numbered name exists.
    if (repeat < 0 || repeat > kMaxPictureRepeat) return {};
    char name[40];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d", (t.tm_year + 1900) % 100000,
                  (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100,
                  t.tm_sec % 100);
    std::string file = name;
    if (repeat > 0) {
        // Repeat 7 of 09:30:05 on 15 March 2024 gives "20240315093005_007.jpg".
        std::snprintf(name, sizeof name, "_%03d", repeat);
        file += name;
    }
    file += kPictureExtension;
    return file;
}

bool IsDayDirectoryName(std::string_view name) {
    if (name.size() != 8 || !AllDigits(name)) return false;
    const int year = Number(name.substr(0, 4));
    const int month = Number(name.substr(4, 2));
    const int day = Number(name.substr(6, 2));
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsPictureFileName(std::string_view name, std::string_view day) {
    if (!name.ends_with(kPictureExtension)) return false;
    std::string_view stem = name.substr(0, name.size() - kPictureExtension.size());
    if (stem.size() == kTimeDigits + kRepeatLength) {
        const std::string_view repeat = stem.substr(kTimeDigits);
        // "_000" is refused, so repeat 0 matches only the plain name.
        if (repeat[0] != '_' || !AllDigits(repeat.substr(1)) || Number(repeat.substr(1)) < 1)
            return false;
        stem = stem.substr(0, kTimeDigits);
    }
    if (stem.size() != kTimeDigits || !AllDigits(stem)) return false;
    if (!IsDayDirectoryName(stem.substr(0, 8))) return false;
    if (!day.empty() && stem.substr(0, 8) != day) return false;
    // A seconds field of 60 is accepted, for a leap second.
    return Number(stem.substr(8, 2)) < 24 && Number(stem.substr(10, 2)) < 60 &&
           Number(stem.substr(12, 2)) <= 60;
}

bool IsPictureTemporaryName(std::string_view name, std::string_view day) {
    const std::string_view target = TemporaryTarget(name);
    // The target must be a picture of the day and the name a real temporary form of that target;
    // either check alone would accept foreign files.
    return IsPictureFileName(target, day) && IsTemporaryNameFor(name, target);
}

bool IsPageTemporaryName(std::string_view name, std::string_view page_name) {
    return IsTemporaryNameFor(name, page_name);
}

bool IsOwnDayFile(std::string_view day, std::string_view name, std::string_view day_page) {
    if (IsPictureFileName(name, day) || IsPictureTemporaryName(name, day)) return true;
    // An empty page name means the folder has no day page to claim.
    if (!day_page.empty() && (name == day_page || IsPageTemporaryName(name, day_page))) return true;
    return name == DayVideoName(day) || name == DayVideoTemporaryName(day);
}

bool IsPagePictureName(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    // OR-ing with 0x20 lowers ASCII letters, so "X.JPG" and "x.Jpg" both match while the dot is
    // compared exactly.
    return tail[0] == '.' && (tail[1] | 0x20) == 'j' && (tail[2] | 0x20) == 'p' &&
           (tail[3] | 0x20) == 'g';
}
