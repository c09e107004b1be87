/*
 * Loads a DiarySettings record from device.ini and setup.ini and saves it back, driven by the
 * kKeys table, in which each row ties a section and key to a member and to how that member is
 * converted. When loading, the code classifies each file's text as CP932, UTF-8 or mixed, decodes
 * each text value to UTF-8, and falls back to defaults for absent keys. When saving, it rewrites a
 * file that is not all CP932 line by line into CP932, writes keys in SaveOrder(), and leaves in
 * place the bytes of a text the user did not change and that CP932 cannot hold. Apart from the
 * table, [CONTROLS] of device.ini is a free list of named whole numbers. Sections added through
 * RegisterSettingsSection, and the built-in CAPTURE section, are read and written by the
 * SectionLoader and SectionSaver visitors. g_sections is guarded by a mutex and copied before it
 * is visited.
 */
#include "settings/settings_io.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/cp932.h"
#include "settings/app_directory.h"
#include "settings/ini_file.h"
#include "settings/settings_section.h"

namespace {

// Chooses which file a key is read from and written to: kDevice keys go to device.ini and kSetup
// keys to setup.ini.
enum class IniFileId { kDevice, kSetup };

// Marks a string whose line breaks are escaped with EscapeMultiline, so the value stays on one INI
// line.
struct Multiline {
    std::string DiarySettings::*member;
};
// The file holds a colour as a signed 32-bit decimal, and the casts keep its bits: 0xFFFFFFFF is
// written as -1 and read back as 0xFFFFFFFF.
struct Colour {
    std::uint32_t DiarySettings::*member;
};
// Marks a 64-bit member that the file holds as a signed 32-bit decimal.
struct FrameTime {
    std::int64_t DiarySettings::*member;
};

using Field = std::variant<std::int32_t DiarySettings::*, bool DiarySettings::*,
                           std::string DiarySettings::*, Multiline, Colour, FrameTime>;

// One table row. The type held in field picks the lambda that LoadKey and SavedValue run for the
// row.
struct KeyDef {
    IniFileId file;
    const char* section;
    const char* key;
    Field field;
};

// The key text is the stringized name, so the key written is always the same as the member's name.
#define DEVICE_KEY(name, field) \
    { IniFileId::kDevice, "DEVICE", #name, field }
#define SETUP_KEY(section, name, field) \
    { IniFileId::kSetup, section, #name, field }
// A pointer to the member of the same name, so each row names its key and member once.
#define F(name) &DiarySettings::name

// Load order; SaveOrder() below differs only in the HTML section.
constexpr KeyDef kKeys[] = {
    DEVICE_KEY(SELECT, F(SELECT)),
    DEVICE_KEY(WIDTH, F(WIDTH)),
    DEVICE_KEY(HEIGHT, F(HEIGHT)),
    DEVICE_KEY(FRAMERATE, FrameTime{F(FRAMERATE)}),
    SETUP_KEY("APPLICATION", LOGFILE, F(LOGFILE)),
    SETUP_KEY("APPLICATION", CLOSECANCEL, F(CLOSECANCEL)),
    SETUP_KEY("APPLICATION", JPEG_QUALITY, F(JPEG_QUALITY)),
    SETUP_KEY("APPLICATION", STARTUP_TIMER, F(STARTUP_TIMER)),
    SETUP_KEY("APPLICATION", STARTUP_DIALOG, F(STARTUP_DIALOG)),
    SETUP_KEY("DIARY", ONAIR, F(ONAIR)),
    SETUP_KEY("DIARY", SAVE_DIRECTORY, F(SAVE_DIRECTORY)),
    SETUP_KEY("DIARY", INTERVAL_HOUR, F(INTERVAL_HOUR)),
    SETUP_KEY("DIARY", INTERVAL_MINUTE, F(INTERVAL_MINUTE)),
    SETUP_KEY("DIARY", INTERVAL_SECOND, F(INTERVAL_SECOND)),
    SETUP_KEY("DIARY", MOTION_DETECT, F(MOTION_DETECT)),
    SETUP_KEY("DIARY", MOTION_DETECT_LEVEL, F(MOTION_DETECT_LEVEL)),
    SETUP_KEY("DIARY", MOTION_DETECT_UPDATE, F(MOTION_DETECT_UPDATE)),
    SETUP_KEY("DIARY", MOTION_DETECT_INTERVAL, F(MOTION_DETECT_INTERVAL)),
    SETUP_KEY("HTML", PREVIEW_CREATE, F(PREVIEW_CREATE)),
    SETUP_KEY("HTML", PREVIEW_HTML, F(PREVIEW_HTML)),
    SETUP_KEY("HTML", PREVIEW_IMAGE_SIZE, F(PREVIEW_IMAGE_SIZE)),
    SETUP_KEY("HTML", PREVIEW_AUTO_REFLESH, F(PREVIEW_AUTO_REFLESH)),
    SETUP_KEY("HTML", PREVIEW_AUTO_REFLESH_SECOND, F(PREVIEW_AUTO_REFLESH_SECOND)),
    SETUP_KEY("HTML", PREVIEW_SORT, F(PREVIEW_SORT)),
    SETUP_KEY("HTML", INDEX_CREATE, F(INDEX_CREATE)),
    SETUP_KEY("HTML", INDEX_HTML, F(INDEX_HTML)),
    SETUP_KEY("HTML", INDEX_PREVIEW, F(INDEX_PREVIEW)),
    SETUP_KEY("HTML", INDEX_IMAGE_SIZE, F(INDEX_IMAGE_SIZE)),
    SETUP_KEY("HTML", INDEX_IMAGE_MAX, F(INDEX_IMAGE_MAX)),
    SETUP_KEY("HTML", INDEX_AUTO_REFLESH, F(INDEX_AUTO_REFLESH)),
    SETUP_KEY("HTML", INDEX_AUTO_REFLESH_SECOND, F(INDEX_AUTO_REFLESH_SECOND)),
    SETUP_KEY("HTML", INDEX_CALENDAR, F(INDEX_CALENDAR)),
    SETUP_KEY("HTML", INDEX_CALENDAR_SORT, F(INDEX_CALENDAR_SORT)),
    SETUP_KEY("HTML", INDEX_CALENDAR_MAX, F(INDEX_CALENDAR_MAX)),
    SETUP_KEY("HTML", INDEX_CALENDAR_ROW, F(INDEX_CALENDAR_ROW)),
    SETUP_KEY("HTML", INDEX_CALENDAR_FONT_SIZE, F(INDEX_CALENDAR_FONT_SIZE)),
    SETUP_KEY("HTML", INDEX_HTML_TITLE, F(INDEX_HTML_TITLE)),
    SETUP_KEY("HTML", TOP_CODE, Multiline{F(TOP_CODE)}),
    SETUP_KEY("HTML", BOTTOM_CODE, Multiline{F(BOTTOM_CODE)}),
    SETUP_KEY("TIMETEXT", SHOW_TEXT, F(SHOW_TEXT)),
    SETUP_KEY("TIMETEXT", TEXT_XPOS, F(TEXT_XPOS)),
    SETUP_KEY("TIMETEXT", TEXT_YPOS, F(TEXT_YPOS)),
    SETUP_KEY("TIMETEXT", TIME_FORMAT, F(TIME_FORMAT)),
    SETUP_KEY("TIMETEXT", FONT_NAME, F(FONT_NAME)),
    SETUP_KEY("TIMETEXT", FONT_SIZE, F(FONT_SIZE)),
    SETUP_KEY("TIMETEXT", FONT_BOLD, F(FONT_BOLD)),
    SETUP_KEY("TIMETEXT", FONT_ITALIC, F(FONT_ITALIC)),
    SETUP_KEY("TIMETEXT", SHOW_SHADOW, F(SHOW_SHADOW)),
    SETUP_KEY("TIMETEXT", SHADOW_XPOS, F(SHADOW_XPOS)),
    SETUP_KEY("TIMETEXT", SHADOW_YPOS, F(SHADOW_YPOS)),
    SETUP_KEY("TIMETEXT", TEXT_COLOR, Colour{F(TEXT_COLOR)}),
    SETUP_KEY("TIMETEXT", SHADOW_COLOR, Colour{F(SHADOW_COLOR)}),
};

#undef DEVICE_KEY
#undef SETUP_KEY
#undef F

// The save order: the table order, except that each page's file name
// precedes its create flag.
std::array<const KeyDef*, std::size(kKeys)> SaveOrder() {
    // Each slot points into the constexpr table, so the pointers stay valid for the whole program.
    std::array<const KeyDef*, std::size(kKeys)> order{};
    for (std::size_t i = 0; i < std::size(kKeys); ++i) order[i] = &kKeys[i];
    // Trace: the table has PREVIEW_CREATE, PREVIEW_HTML, PREVIEW_IMAGE_SIZE, and this gives
    // PREVIEW_HTML, PREVIEW_CREATE, PREVIEW_IMAGE_SIZE.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const std::string_view key = order[i]->key;
        if (key == "PREVIEW_CREATE" || key == "INDEX_CREATE") {
            std::swap(order[i], order[i + 1]);
            // Skips the flag just moved down; without this, the next pass would see it again and
            // push it one more place, past PREVIEW_IMAGE_SIZE.
            ++i;
        }
    }
    return order;
}

// Merges the lambdas into one callable for std::visit, so each alternative of Field gets the
// lambda whose parameter type matches it.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// clang 14 lacks aggregate deduction.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A value of a UTF-8 file cut at the reader's 1023 bytes may end in part of
// a character: that part is dropped.
std::string Utf8Value(std::string_view raw) {
    // A cut character leaves at most 3 of its bytes, so at most 3 trailing bytes are dropped. For
    // a 3-byte character cut to 2 bytes, cut 0 and cut 1 fail and cut 2 succeeds. If no cut gives
    // valid UTF-8, the raw bytes are read as CP932. The loop never cuts the value down to empty,
    // and an empty value goes straight to Cp932ToUtf8.
    for (std::size_t cut = 0; cut <= 3 && cut < raw.size(); ++cut) {
        const std::string_view kept = raw.substr(0, raw.size() - cut);
        if (IsValidUtf8(kept)) return std::string(kept);
    }
    return Cp932ToUtf8(raw);
}

// The text of a raw value in a file whose text is `kind`.
std::string DecodeValue(std::string_view raw, SettingsFileText kind) {
    // In a mixed file each value is judged on its own. A value that is valid both as CP932 and as
    // UTF-8, such as plain ASCII, is read as CP932.
    switch (kind) {
        case SettingsFileText::kCp932:
            break;
        case SettingsFileText::kUtf8:
            return Utf8Value(raw);
        case SettingsFileText::kMixed:
            if (!IsValidCp932(raw) && IsValidUtf8(raw)) return std::string(raw);
            break;
    }
    return Cp932ToUtf8(raw);
}

// Classifies the whole file content at once, so one stray byte sequence decides the kind for every
// value in the file.
SettingsFileText TextOf(const IniFile& ini) { return ClassifySettingsText(ini.Content()); }

// A line of a file that is not CP932 throughout, in CP932 when it is UTF-8
// that CP932 holds without loss; otherwise as it stands.
std::string TranscodeLine(std::string_view line, SettingsFileText kind) {
    // In a UTF-8 file, each valid UTF-8 line is a candidate. In a mixed file, only a line that is
    // not already valid CP932 is a candidate.
    const bool utf8 = kind == SettingsFileText::kUtf8 ? IsValidUtf8(line)
                                                      : !IsValidCp932(line) && IsValidUtf8(line);
    if (!utf8) return std::string(line);
    std::string cp932 = Utf8ToCp932(line);
    // The round trip guards against loss: a line with a character CP932 lacks decodes back
    // differently, so its UTF-8 bytes are kept, and KeepsFileBytes relies on those bytes staying
    // in the output.
    return Cp932ToUtf8(cp932) == line ? cp932 : std::string(line);
}

// Splits the content at CR, LF or CRLF, converts the text of each line, and copies each line's
// ending unchanged.
IniFile TranscodedToCp932(const IniFile& ini, SettingsFileText kind) {
    // A file that is CP932 throughout needs no conversion and is returned as it is.
    if (kind == SettingsFileText::kCp932) return ini;
    const std::string content = ini.Content();
    std::string out;
    out.reserve(content.size());
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find_first_of("\r\n", pos);
        // The last line may have no line ending, so it runs to the end of the content.
        if (end == std::string::npos) end = content.size();
        out += TranscodeLine(std::string_view(content).substr(pos, end - pos), kind);
        std::size_t next = end;
        // CRLF counts as one ending. For "\n\r", the LF ends one line and the CR then ends an
        // empty line on the next pass.
        if (next < content.size() && content[next] == '\r') ++next;
        if (next < content.size() && content[next] == '\n') ++next;
        out.append(content, end, next - end);
        pos = next;
    }
    return IniFile(out);
}

// Each absent key takes the member from defaults, so a missing file or section gives the whole
// default record.
void LoadKey(const KeyDef& def, const IniFile& ini, SettingsFileText kind, DiarySettings& s,
             const DiarySettings& defaults) {
    std::visit(Overloaded{
                   [&](std::int32_t DiarySettings::*m) {
                       s.*m = ini.GetInt(def.section, def.key, defaults.*m);
                   },
                   [&](bool DiarySettings::*m) {
                       const auto value = ini.GetString(def.section, def.key);
                       // Only the exact text "on" is true; any other stored text, such as "ON" or
                       // "1", reads as false.
                       s.*m = value ? *value == "on" : defaults.*m;
                   },
                   [&](std::string DiarySettings::*m) {
                       const auto value = ini.GetString(def.section, def.key);
                       s.*m = value ? DecodeValue(*value, kind) : defaults.*m;
                   },
                   [&](Multiline f) {
                       const auto value = ini.GetString(def.section, def.key);
                       // Decoding comes before unescaping because a CP932 trail byte can equal the
                       // backslash byte; once the text is UTF-8, every backslash is a real one.
                       s.*f.member = value ? UnescapeMultiline(DecodeValue(*value, kind))
                                           : defaults.*f.member;
                   },
                   [&](Colour f) {
                       // The default is passed in as the same signed 32-bit bits that SavedValue
                       // writes.
                       s.*f.member = static_cast<std::uint32_t>(ini.GetInt(
                           def.section, def.key, static_cast<std::int32_t>(defaults.*f.member)));
                   },
                   [&](FrameTime f) {
                       // Only the low 32 bits are stored; the high half reads as 0.
                       s.*f.member = static_cast<std::uint32_t>(ini.GetInt(
                           def.section, def.key, static_cast<std::int32_t>(defaults.*f.member)));
                   },
               },
               def.field);
}

// The text a key is written as. Strings always go out as CP932, whatever the kind of the file they
// came from.
std::string SavedValue(const KeyDef& def, const DiarySettings& s) {
    return std::visit(
        Overloaded{
            [&](std::int32_t DiarySettings::*m) { return std::to_string(s.*m); },
            [&](bool DiarySettings::*m) { return std::string(s.*m ? "on" : "off"); },
            [&](std::string DiarySettings::*m) { return Utf8ToCp932(s.*m); },
            [&](Multiline f) { return Utf8ToCp932(EscapeMultiline(s.*f.member)); },
            [&](Colour f) { return std::to_string(static_cast<std::int32_t>(s.*f.member)); },
            [&](FrameTime f) {
                // Keeps the low 32 bits and shows them as signed. For example 0x100000005 is
                // written as 5, and 0xFFFFFFFF as -1.
                return std::to_string(
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(s.*f.member)));
            },
        },
        def.field);
}

// A whole number, nothing else; false for anything else. Beyond the 32-bit
// range it is clamped to it.
bool ParseWholeNumber(std::string_view text, std::int64_t& value) {
    // Accepts one optional sign followed by digits only.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    // Rejects "", "-", "+", "--1" and " 1", because after one sign the next character must be a
    // digit.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Trailing text such as "12a" or "1 " fails the parse instead of being ignored.
    if (end != text.data() + text.size()) return false;
    // A magnitude above 2^40, or one too big for 64 bits, becomes 2^40. This keeps the negation
    // from overflowing, and the callers' 32-bit range checks still reject it. For example, twenty
    // nines gives out_of_range, then 2^40, then the "outside" remark.
    constexpr std::uint64_t kBeyond = std::uint64_t{1} << 40;
    if (error == std::errc::result_out_of_range || magnitude > kBeyond) magnitude = kBeyond;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// The capture core's own added section.
class CaptureSection final : public SettingsSection {
public:
    const char* Name() const override { return "CAPTURE"; }
    void VisitKeys(DiarySettings& settings, SectionKeyVisitor& visitor) const override {
        // Reads SETTLE_MAX_MS within 0 to 60000, with its default taken from a default-constructed
        // record.
        visitor.Whole("SETTLE_MAX_MS", settings.SETTLE_MAX_MS, DiarySettings{}.SETTLE_MAX_MS, 0,
                      60000);
    }
};

// Guards g_sections. The list holds pointers it does not own, so a registered section must outlive
// every later load and save.
std::mutex g_sections_mutex;
std::vector<const SettingsSection*> g_sections;

// The jobs' sections in the order they came, then the capture core's.
std::vector<const SettingsSection*> AddedSections() {
    // A function-local static lives until the program ends. It is never put in g_sections, so
    // CAPTURE always comes last and cannot be registered twice.
    static const CaptureSection capture;
    std::vector<const SettingsSection*> sections;
    {
        std::lock_guard lock(g_sections_mutex);
        // A copy is taken under the lock so that sections are visited without holding the mutex. A
        // section registered during a load is seen on the next call.
        sections = g_sections;
    }
    sections.push_back(&capture);
    return sections;
}

// Reads an added section: what cannot be used as it stands is replaced by
// the default or the nearest bound and remarked on.
class SectionLoader final : public SectionKeyVisitor {
public:
    // Holds references for one VisitKeys pass. A null remarks pointer makes every remark silent.
    SectionLoader(const char* section, const IniFile& ini, SettingsFileText kind,
                  std::vector<std::string>* remarks)
        : section_(section), ini_(ini), kind_(kind), remarks_(remarks) {}

    void Whole(const char* key, std::int32_t& value, std::int32_t fallback, std::int32_t min,
               std::int32_t max) override {
        // The fallback is set first, so an absent key or a bad value leaves the default in place.
        value = fallback;
        const auto stored = ini_.GetString(section_, key);
        if (!stored) return;
        std::int64_t number = 0;
        if (!ParseWholeNumber(*stored, number)) {
            Remark(key, *stored,
                   "is not a whole number; " + std::to_string(fallback) + " is used.");
        } else if (number < min || number > max) {
            // Clamps to the nearest bound. With bounds 0 to 60000, "70000" gives 60000 and "-5"
            // gives 0, each with a remark.
            value = number < min ? min : max;
            Remark(key, *stored,
                   "is outside " + std::to_string(min) + " to " + std::to_string(max) + "; " +
                       std::to_string(value) + " is used.");
        } else {
            value = static_cast<std::int32_t>(number);
        }
    }

    // Stricter than the table's booleans: only the exact texts "on" and "off" count, and anything
    // else keeps the fallback and is remarked on.
    void Flag(const char* key, bool& value, bool fallback) override {
        value = fallback;
        const auto stored = ini_.GetString(section_, key);
        if (!stored) return;
        if (*stored == "on" || *stored == "off") {
            value = *stored == "on";
        } else {
            Remark(
                key, *stored,
                std::string("is neither on nor off; ") + (fallback ? "on" : "off") + " is used.");
        }
    }

    void Text(const char* key, std::string& value, const std::string& fallback) override {
        const auto stored = ini_.GetString(section_, key);
        value = stored ? DecodeValue(*stored, kind_) : fallback;
    }

    // An absent key resets the value, so a key deleted from the file also clears a value left from
    // an earlier load.
    void OptionalText(const char* key, std::optional<std::string>& value) override {
        const auto stored = ini_.GetString(section_, key);
        if (stored) {
            value = DecodeValue(*stored, kind_);
        } else {
            value.reset();
        }
    }

private:
    // The stored bytes are decoded for the message, so a remark is UTF-8 whatever the kind of the
    // file.
    void Remark(const char* key, const std::string& stored, const std::string& why) {
        if (remarks_ == nullptr) return;
        remarks_->push_back(std::string("quillomat: setup.ini [") + section_ + "] " + key + "=" +
                            DecodeValue(stored, kind_) + " " + why);
    }

    const char* section_;
    const IniFile& ini_;
    SettingsFileText kind_;
    std::vector<std::string>* remarks_;
};

// Writes an added section: a key only when it was in the file or differs
// from its default.
class SectionSaver final : public SectionKeyVisitor {
public:
    // Writes into the setup file after it has been converted, so every value written is CP932,
    // like the table's values.
    SectionSaver(const char* section, IniFile& ini) : section_(section), ini_(ini) {}

    void Whole(const char* key, std::int32_t& value, std::int32_t fallback, std::int32_t,
               std::int32_t) override {
        // A value equal to its default is written only when the key already exists, so a fresh
        // file gets no default keys and an explicit default the user wrote stays. The bounds are
        // not checked on save.
        if (value != fallback || ini_.GetString(section_, key))
            ini_.SetString(section_, key, std::to_string(value));
    }

    void Flag(const char* key, bool& value, bool fallback) override {
        if (value != fallback || ini_.GetString(section_, key))
            ini_.SetString(section_, key, value ? "on" : "off");
    }

    void OptionalText(const char* key, std::optional<std::string>& value) override {
        if (value) {
            Write(key, *value);
        } else {
            // Removing the key makes the next load see it as absent and reset the value.
            ini_.RemoveKey(section_, key);
        }
    }

    void Text(const char* key, std::string& value, const std::string& fallback) override {
        // Uses the same rule as Whole: skip only when the value is the default and the file lacks
        // the key.
        if (value == fallback && !ini_.GetString(section_, key)) return;
        Write(key, value);
    }

private:
    void Write(const char* key, const std::string& value) {
        std::string saved = Utf8ToCp932(value);
        // Reading drops a pair of quotes around a whole value (as the
        // profile functions do); a command line such as 'a b' c 'd' gets
        // one more pair, so that it reads back as it was.
        if (saved.size() >= 2 && (saved.front() == '"' || saved.front() == '\'') &&
            saved.back() == saved.front()) {
            saved = '"' + saved + '"';
        }
        ini_.SetString(section_, key, saved);
    }

private:
    const char* section_;
    IniFile& ini_;
};

// Named once because LoadControls and SaveControls both use it.
constexpr const char* kControlsSection = "CONTROLS";

// [CONTROLS] of device.ini: every key that holds a whole number, in file
// order; any other is remarked on and left in the file as it is.
void LoadControls(DiarySettings& settings, const IniFile& device,
                  std::vector<std::string>* remarks) {
    // Cleared first, so the list holds exactly the file's usable keys, in the order KeyNames
    // returns. Names are decoded as CP932 whatever the file's kind.
    settings.CONTROLS.clear();
    for (const std::string& name : device.KeyNames(kControlsSection)) {
        const std::string stored = device.GetString(kControlsSection, name).value_or("");
        std::int64_t number = 0;
        // Applies an int32 range check after parsing: "3000000000" parses but is remarked on and
        // not used.
        if (ParseWholeNumber(stored, number) && number >= INT32_MIN && number <= INT32_MAX) {
            settings.CONTROLS.emplace_back(Cp932ToUtf8(name), static_cast<std::int32_t>(number));
        } else if (remarks != nullptr) {
            remarks->push_back("quillomat: device.ini [CONTROLS] " + Cp932ToUtf8(name) + "=" +
                               Cp932ToUtf8(stored) + " is not a whole number; it is not used.");
        }
    }
}

// Writes a control only when its value differs from the file's, and takes
// out the whole-number keys no longer set (a reset to the device's defaults).
void SaveControls(const DiarySettings& settings, IniFile& device) {
    // Compares in CP932 through ProfileNamesEqual, so the comparison works on the same encoding as
    // the key names stored in the file.
    const auto is_set = [&](const std::string& name) {
        for (const auto& [set, value] : settings.CONTROLS) {
            if (ProfileNamesEqual(Utf8ToCp932(set), name)) return true;
        }
        return false;
    };
    for (const std::string& name : device.KeyNames(kControlsSection)) {
        std::int64_t number = 0;
        // Only whole-number keys are removed. The keys LoadControls skipped stay, because the
        // record never held them.
        if (!is_set(name) &&
            ParseWholeNumber(device.GetString(kControlsSection, name).value_or(""), number)) {
            device.RemoveKey(kControlsSection, name);
        }
    }
    for (const auto& [name, value] : settings.CONTROLS) {
        const std::string key = Utf8ToCp932(name);
        std::int64_t stored = 0;
        const auto raw = device.GetString(kControlsSection, key);
        // An unchanged value keeps its text in the file: a stored "05" parses to 5, so a control
        // set to 5 leaves "05" as it is.
        if (raw && ParseWholeNumber(*raw, stored) && stored == value) continue;
        device.SetString(kControlsSection, key, std::to_string(value));
    }
}

// The text a key holds in the record; nullopt for keys that are no text.
std::optional<std::string> TextOfKey(const KeyDef& def, const DiarySettings& s) {
    // Only string and Multiline fields have text. Numbers, flags and colours give nullopt, so
    // KeepsFileBytes never holds for them.
    if (const auto* m = std::get_if<std::string DiarySettings::*>(&def.field)) return s.**m;
    if (const auto* f = std::get_if<Multiline>(&def.field)) return s.*f->member;
    return std::nullopt;
}

// Gives the text a load would produce from these bytes, including the unescaping of a Multiline
// value.
std::string ReadBack(const KeyDef& def, std::string_view raw, SettingsFileText kind) {
    std::string text = DecodeValue(raw, kind);
    return std::holds_alternative<Multiline>(def.field) ? UnescapeMultiline(text) : text;
}

// A text the user did not change since it was read, and that CP932 cannot
// hold, keeps the bytes it has in the file: writing it in CP932 would lose
// the characters CP932 lacks (or that were never valid text at all).
bool KeepsFileBytes(const KeyDef& def, const IniFile& file, SettingsFileText kind,
                    const DiarySettings& s, const std::string& saved) {
    // Holds only when three things are true: the key is text, the original file's bytes read back
    // to the record's text (the user did not change it), and the CP932 text to be written would
    // read back differently. The caller then skips SetString, and the line that TranscodeLine left
    // unconverted keeps its bytes.
    const std::optional<std::string> text = TextOfKey(def, s);
    if (!text) return false;
    const auto raw = file.GetString(def.section, def.key);
    if (!raw || ReadBack(def, *raw, kind) != *text) return false;
    return ReadBack(def, saved, SettingsFileText::kCp932) != *text;
}

void LoadNamedKeys(DiarySettings& settings, const std::filesystem::path& setup_ini,
                   std::initializer_list<std::string_view> names) {
    // Only the named setup.ini keys are loaded; every other member of settings keeps its value.
    const IniFile setup = IniFile::Load(setup_ini);
    const SettingsFileText kind = TextOf(setup);
    // A default-constructed record, so an absent key takes the type's default here, not the
    // application directory that LoadSettingsFrom uses.
    const DiarySettings defaults;
    for (const KeyDef& def : kKeys) {
        for (std::string_view name : names) {
            if (def.file == IniFileId::kSetup && name == def.key)
                LoadKey(def, setup, kind, settings, defaults);
        }
    }
}

}  // namespace

// Sections are matched by name: a second section with the same name is ignored and the first one
// registered wins.
void RegisterSettingsSection(const SettingsSection& section) {
    std::lock_guard lock(g_sections_mutex);
    for (const SettingsSection* known : g_sections) {
        if (std::string_view(known->Name()) == section.Name()) return;
    }
    g_sections.push_back(&section);
}

void LoadDayPageSettingsFrom(DiarySettings& settings, const std::filesystem::path& setup_ini) {
    LoadNamedKeys(settings, setup_ini,
                  {"PREVIEW_CREATE", "PREVIEW_HTML", "PREVIEW_IMAGE_SIZE", "PREVIEW_AUTO_REFLESH",
                   "PREVIEW_AUTO_REFLESH_SECOND", "PREVIEW_SORT"});
}

void LoadIndexPageSettingsFrom(DiarySettings& settings, const std::filesystem::path& setup_ini) {
    LoadNamedKeys(
        settings, setup_ini,
        {"INDEX_CREATE", "INDEX_HTML", "INDEX_PREVIEW", "INDEX_IMAGE_SIZE", "INDEX_IMAGE_MAX",
         "INDEX_AUTO_REFLESH", "INDEX_AUTO_REFLESH_SECOND", "INDEX_CALENDAR", "INDEX_CALENDAR_SORT",
         "INDEX_CALENDAR_MAX", "INDEX_CALENDAR_ROW", "INDEX_CALENDAR_FONT_SIZE"});
}

// Doubles the backslash so a literal backslash-n in the text is not read back as a line break: the
// text "a\n" with a real backslash becomes "a\\n", while a line break becomes "\n".
std::string EscapeMultiline(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string UnescapeMultiline(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A trailing lone backslash and an unknown escape such as "\t" stay as they are, so
        // "C:\temp" reads back unchanged.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '\\' || next == 'n' || next == 'r') {
                out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void LoadSettingsFrom(DiarySettings& settings, const std::filesystem::path& device_ini,
                      const std::filesystem::path& setup_ini, const std::string& app_directory,
                      std::vector<std::string>* remarks) {
    // Both files are read before any key, and each file's kind is fixed once for all its values.
    const IniFile device = IniFile::Load(device_ini);
    const IniFile setup = IniFile::Load(setup_ini);
    const SettingsFileText device_kind = TextOf(device);
    const SettingsFileText setup_kind = TextOf(setup);
    DiarySettings defaults;
    // An absent SAVE_DIRECTORY falls back to the application directory, unlike the other defaults.
    defaults.SAVE_DIRECTORY = app_directory;
    for (const KeyDef& def : kKeys) {
        const bool in_device = def.file == IniFileId::kDevice;
        LoadKey(def, in_device ? device : setup, in_device ? device_kind : setup_kind, settings,
                defaults);
    }
    // Runs the controls and the added sections after the table. The sections read setup.ini only.
    LoadControls(settings, device, remarks);
    for (const SettingsSection* section : AddedSections()) {
        SectionLoader loader(section->Name(), setup, setup_kind, remarks);
        section->VisitKeys(settings, loader);
    }
    // Set last, from the argument; no file key affects it.
    settings.settings_folder = app_directory;
}

void SaveSettingsTo(const DiarySettings& settings, const std::filesystem::path& device_ini,
                    const std::filesystem::path& setup_ini) {
    // The files as they were read are kept next to the converted copies, because KeepsFileBytes
    // must compare against the original bytes.
    const IniFile device_read = IniFile::Load(device_ini);
    const IniFile setup_read = IniFile::Load(setup_ini);
    const SettingsFileText device_kind = TextOf(device_read);
    const SettingsFileText setup_kind = TextOf(setup_read);
    // A file that is not CP932 throughout goes back in CP932.
    IniFile device = TranscodedToCp932(device_read, device_kind);
    IniFile setup = TranscodedToCp932(setup_read, setup_kind);
    // Keys go out in SaveOrder(), so a key missing from the file is added in the order the table
    // gives.
    for (const KeyDef* def : SaveOrder()) {
        const bool in_device = def->file == IniFileId::kDevice;
        const std::string saved = SavedValue(*def, settings);
        if (KeepsFileBytes(*def, in_device ? device_read : setup_read,
                           in_device ? device_kind : setup_kind, settings, saved)) {
            continue;
        }
        (in_device ? device : setup).SetString(def->section, def->key, saved);
    }
    SaveControls(settings, device);
    // The visitors take fields as they are, the loader's to fill them.
    DiarySettings saving = settings;
    for (const SettingsSection* section : AddedSections()) {
        SectionSaver saver(section->Name(), setup);
        section->VisitKeys(saving, saver);
    }
    // Nothing is written until every key is set, and device.ini is written before setup.ini.
    device.Save(device_ini);
    setup.Save(setup_ini);
}

SettingsFileText ClassifySettingsText(std::string_view content) {
    // CP932 is checked first, so a pure ASCII file, which is valid in both encodings, counts as
    // CP932.
    if (IsValidCp932(content)) return SettingsFileText::kCp932;
    if (IsValidUtf8(content)) return SettingsFileText::kUtf8;
    return SettingsFileText::kMixed;
}

SettingsFileText SettingsFileTextOf(const std::filesystem::path& path) {
    return TextOf(IniFile::Load(path));
}

void LoadSettings(DiarySettings& settings, std::vector<std::string>* remarks) {
    const std::string dir = GetAppDirectory();
    // The file names are appended with no separator added, so the application directory text must
    // end in one.
    LoadSettingsFrom(settings, dir + "device.ini", dir + "setup.ini", dir, remarks);
}

void SaveSettings(const DiarySettings& settings) {
    const std::string dir = GetAppDirectory();
    SaveSettingsTo(settings, dir + "device.ini", dir + "setup.ini");
}
