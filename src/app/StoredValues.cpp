// The stored texts read into the run settings, and the text forms of the values that are not one
// number. No Qt: the window's store and the batch road's reader both load through here.
#include "StoredValues.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/StoredSettings.h"
#include "core/Text.h"

namespace kestrum::app {

namespace {

std::optional<int> parseInt(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The INI file keeps no kinds: every value comes back as text, so a kind is "the text parses".
// A value that does not parse, or parses but lies outside what the program can use, keeps the
// default and leaves one note for the log: the settings dialog never writes such a value, but a
// hand-edited or damaged file can hold one, and a group count of -1 or a loess degree of 1000
// would reach the estimators as a size.
class StoredValues {
public:
    StoredValues(const StoredText& stored, std::vector<std::string>& notes) : stored_(stored), notes_(notes) {}

    std::optional<std::string> text(const char* name) const { return stored_(name); }
    /// The stored whole number; nothing when none is stored, or (with a note that `taken` is
    /// used) when the stored text is not one.
    std::optional<int> integer(const char* name, const std::string& taken) const {
        const auto t = text(name);
        if (!t) return std::nullopt;
        const auto n = parseInt(trimWhitespace(*t));
        if (!n) unreadable(name, *t, "a whole number", taken);
        return n;
    }

    /// A flag: a whole number (not 0 is true), "true" or "false".
    void flag(const StoredSetting& row, RunSettings& cs) const {
        const auto t = text(row.key);
        if (!t) return;
        const std::string v = trimWhitespace(*t);
        if (const auto n = parseInt(v)) row.set(cs, *n != 0);
        else if (v == "true") row.set(cs, 1);
        else if (v == "false") row.set(cs, 0);
        else unreadable(row.key, *t, "a whole number, true or false", std::to_string(row.get(cs)));
    }
    /// A whole number in the row's range, the range the settings dialog accepts. A member
    /// outside an enumeration would reach switches that do not expect it.
    void number(const StoredSetting& row, RunSettings& cs) const {
        const auto n = integer(row.key, std::to_string(row.get(cs)));
        if (!n) return;
        if (*n >= row.lowest && *n <= row.highest) row.set(cs, *n);
        else outOfRange(row.key, *n, std::to_string(row.lowest) + ".." + std::to_string(row.highest), std::to_string(row.get(cs)));
    }

    void outOfRange(const char* name, int value, const std::string& range, const std::string& taken) const {
        notes_.push_back(std::string("Stored setting \"") + name + "\" = " + std::to_string(value) + " is outside " +
                         range + ": " + taken + " is used");
    }
    void unreadable(const char* name, const std::string& value, const std::string& kind, const std::string& taken) const {
        unusable(name, value, "is not " + kind, taken);
    }
    /// A stored value that reads but cannot be used, and why.
    void unusable(const char* name, const std::string& value, const std::string& why, const std::string& taken) const {
        notes_.push_back(std::string("Stored setting \"") + name + "\" = " + value + " " + why + ": " + taken +
                         " is used");
    }

private:
    const StoredText& stored_;
    std::vector<std::string>& notes_;
};

constexpr const char* kIdentityRecode = "123456789A";

/// True for the text writePeriods writes: whole numbers, one blank between two (or no text).
bool isPeriodsText(const std::string& text) {
    if (text.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        if (!parseInt(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start))) return false;
        if (blank == std::string::npos) return true;
        start = blank + 1;
    }
}

bool isRecodeText(const std::string& text) {
    const auto valid = [](char c) { return (c >= '0' && c <= '9') || c == 'A'; };
    return text.size() >= 10 && std::all_of(text.begin(), text.begin() + 10, valid);
}

void readWealthRecode(const StoredValues& stored, const char* key, RunSettings& cs) {
    const std::optional<std::string> recode = stored.text(key);
    if (recode && !isRecodeText(*recode)) stored.unreadable(key, *recode, "ten recode characters 0 to 9 or A", kIdentityRecode);
    cs.recodeWealth = wealthRecodeFromText(recode.value_or(""));
}

/// A recode that sends every one of the wealth groups to 0 leaves a score factor no group at
/// all, and the run then fails on an empty table; each group keeps its number instead.
void keepAWealthGroup(const StoredValues& stored, RunSettings& cs) {
    const int groups = std::clamp(cs.numCreatedWealthGroups, 1, 10);
    if (std::any_of(cs.recodeWealth.begin(), cs.recodeWealth.begin() + groups, [](std::int16_t v) { return v > 0; })) return;
    stored.unusable("WealthConversion", wealthRecodeText(cs.recodeWealth),
                    "leaves none of the " + std::to_string(groups) + " wealth groups", kIdentityRecode);
    cs.recodeWealth = wealthRecodeFromText(kIdentityRecode);
}

void readStoredSetting(const StoredValues& stored, const StoredSetting& row, RunSettings& cs) {
    switch (row.form) {
        case StoredForm::Flag: stored.flag(row, cs); return;
        case StoredForm::Whole: stored.number(row, cs); return;
        case StoredForm::WealthGroupCount:
            stored.number(row, cs);
            if (cs.isWealthRecoded) keepAWealthGroup(stored, cs);
            return;
        case StoredForm::Clamped:
            if (const auto n = stored.integer(row.key, std::to_string(row.get(cs)))) {
                const int inRange = std::clamp(*n, row.lowest, row.highest);
                if (inRange != *n)
                    stored.outOfRange(row.key, *n, std::to_string(row.lowest) + ".." + std::to_string(row.highest),
                                      std::to_string(inRange));
                row.set(cs, inRange);
            }
            return;
        case StoredForm::IntervalLength:
            if (const auto n = stored.integer(row.key, std::to_string(row.get(cs)))) {
                if (isIntervalLength(*n)) row.set(cs, *n);
                else stored.outOfRange(row.key, *n, "1, 2, 3, 4, 5 or 10", std::to_string(row.get(cs)));
            }
            return;
        case StoredForm::Text: cs.*row.text = stored.text(row.key).value_or(""); return;
        case StoredForm::TrimmedText: cs.*row.text = trimWhitespace(stored.text(row.key).value_or("")); return;
        case StoredForm::Periods:
            if (const auto period = stored.text(row.key)) {
                cs.periods = periodsFromText(*period);
                if (cs.periods.empty()) cs.periods = PeriodSettings{row.defaultValue};
                if (!isPeriodsText(*period))
                    stored.unreadable(row.key, *period, "whole numbers each after one blank", periodsText(cs.periods));
            }
            return;
        case StoredForm::WealthRecode:
            if (cs.isWealthRecoded) readWealthRecode(stored, row.key, cs);
            return;
        case StoredForm::WealthLabels:
            if (cs.isWealthRecoded) cs.wealthLabels = wealthLabelsFromText(stored.text(row.key).value_or(""));
            return;
    }
}

}  // namespace

std::vector<std::string> loadStoredSettings(RunSettings& cs, const StoredText& text) {
    // The first-start values are the fallback of every read: a value that is missing or cannot
    // be read leaves them, a stored one replaces them.
    applyStoredDefaults(cs);
    applyWindowDisplayDefaults(cs);
    std::vector<std::string> notes;
    const StoredValues stored(text, notes);
    for (const StoredSetting& row : storedSettings()) readStoredSetting(stored, row, cs);
    return notes;
}

std::string periodsText(const PeriodSettings& periods) {
    std::string out;
    for (int m : periods.members()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(m);
    }
    return out;
}

PeriodSettings periodsFromText(const std::string& text) {
    PeriodSettings out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        const std::string piece = text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        const int n = parseInt(piece).value_or(0);
        out.include(static_cast<std::uint8_t>(static_cast<unsigned>(n) & 0xFFu));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return out;
}

std::string wealthRecodeText(const std::array<std::int16_t, 10>& recode) {
    // One character per group: a value the text cannot hold in one character would shift every
    // later group, so such a recode is stored as the identity the reader would fall back to.
    std::string out;
    for (std::int16_t v : recode) {
        if (v < 0 || v > 10) return kIdentityRecode;
        out += v == 10 ? 'A' : static_cast<char>('0' + v);
    }
    return out;
}

std::array<std::int16_t, 10> wealthRecodeFromText(const std::string& text) {
    const std::string use = isRecodeText(text) ? text.substr(0, 10) : kIdentityRecode;
    std::array<std::int16_t, 10> out{};
    for (std::size_t k = 0; k < 10; ++k) out[k] = static_cast<std::int16_t>(use[k] == 'A' ? 10 : use[k] - '0');
    return out;
}

std::string wealthLabelsText(const std::array<std::string, 10>& labels) {
    std::string out;
    for (const std::string& label : labels) {
        // A backslash ends a label: one inside it would move every later label.
        std::string safe = label;
        std::replace(safe.begin(), safe.end(), '\\', '/');
        out += safe + '\\';
    }
    return out;
}

std::array<std::string, 10> wealthLabelsFromText(const std::string& text) {
    std::array<std::string, 10> out;
    std::size_t k = 0;
    for (char c : text) {
        if (k >= 10) break;
        if (c == '\\') ++k;
        else out[k] += c;
    }
    return out;
}

std::string commaText(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        const std::string& e = entries[i];
        if (!e.empty() && e.find_first_of(" ,\"") == std::string::npos) {
            out += e;
            continue;
        }
        out += '"';
        for (char c : e) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> fromCommaText(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t i = 0;
    while (true) {
        std::string entry;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        entry += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
            // Anything between the closing quote and the next comma belongs to the entry.
            while (i < text.size() && text[i] != ',') entry += text[i++];
        } else {
            while (i < text.size() && text[i] != ',') entry += text[i++];
        }
        out.push_back(entry);
        if (i >= text.size()) break;
        ++i;  // the comma
    }
    return out;
}

void applyWindowDisplayDefaults(RunSettings& cs) {
    for (const StoredSetting& row : storedSettings())
        if (row.firstStart) row.set(cs, *row.firstStart);
    cs.defaultSaveType = XlsxOutput;
}

}  // namespace kestrum::app
