/*
 * Estimates under-five mortality and its jackknife error from the bytes of a CSV file. The bytes
 * are cut into lines; the first line maps columns to roles, and each later one is parsed, checked
 * and assigned to a cluster entry. Its birth then goes into that entry's sums at once, or is held
 * until finish() makes the sums period by period. finish() adds the entries up, computes the rate,
 * and repeats it with each cluster left out in turn. It has to come after the last piece, and only
 * once, because held births would be added again.
 */
#include "FloorEstimate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestrum::bench {

namespace {

constexpr int Width = 60;         // months of a five-year period
constexpr int Segments = 8;       // 0-1, 1-3, 3-6, 6-12, 12-24, 24-36, 36-48, 48-60 months
constexpr int Cells = 2 * Segments;
// Slot 0 is padding: segments are counted from 1 here, so segment k runs from Lower[k] up to but
// not including Upper[k]. The sums count from 0, hence the k - 1 in addBirth.
constexpr std::array<int, Segments + 1> Lower = {0, 0, 1, 3, 6, 12, 24, 36, 48};
constexpr std::array<int, Segments + 1> Upper = {0, 1, 3, 6, 12, 24, 36, 48, 60};
constexpr double Missing = -99;
constexpr double TextMissing = -999999999.0;  // the program's missing value of a text file
constexpr double NoValue = 9999;
// The order matters: header() lists the column names in the same order, and caseLine() converts
// everything from Stratum onwards to whole numbers, which leaves out Weight because it stands
// first.
enum Role : signed char { Weight, Stratum, Cluster, Interview, Birth, Alive, AgeAtDeath, NumRoles };

// Month 1 is January 1900. Month 1200 gives 1199 / 12 = 99, so 1999, and month 1201 gives 2000.
int yearOfMonth(int cmc) { return (cmc - 1) / 12 + 1900; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

double parseValue(std::string_view s) {
    // Plain whole numbers first: nearly every field is one.
    if (!s.empty() && s.size() <= 15) {
        // Fifteen digits stay below 2^53, so the conversion to double is exact. Anything but
        // digits after the sign, or a lone minus, falls through to the general path.
        std::size_t k = s[0] == '-' ? 1 : 0;
        std::uint64_t whole = 0;
        if (k < s.size()) {
            for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) whole = whole * 10 + static_cast<std::uint64_t>(s[k] - '0');
            if (k == s.size()) return s[0] == '-' ? -static_cast<double>(whole) : static_cast<double>(whole);
        }
    }
    s = trim(s);
    // std::from_chars accepts a minus but no leading plus.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return Missing;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole field: 12x is missing, not 12.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return Missing;
    return v == TextMissing ? Missing : v;
}

/// Survival through the eight segments from deaths and exposure, as the direct estimator
/// multiplies it: segment by segment from the first, an empty segment surviving whole.
double underFiveMortality(const double* cells) {
    double p = 1;
    for (int k = 0; k < Segments; ++k) {
        // Deaths and exposure alternate in cells. Deaths of 2 in 100 and then 1 in 50, with the
        // other segments empty, give 0.98 * 0.98 = 0.9604 and a result of 0.0396.
        const double den = cells[2 * k + 1];
        // Taking a cluster out of a total can leave a rounding remainder instead of zero, so
        // exposure this small counts as none.
        const double survive = std::fabs(den) <= 1e-12 ? 1.0 : 1.0 - cells[2 * k] / den;
        p = k == 0 ? survive : p * survive;
    }
    return 1 - p;
}

}  // namespace

FloorEstimator::FloorEstimator(FloorRoles roles, bool stratified, FloorMode mode)
    : roles_(std::move(roles)), stratified_(stratified), mode_(mode) {}

void FloorEstimator::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
        if (nl == nullptr) {
            carry_.append(bytes);
            return;
        }
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data());
        if (carry_.empty()) {
            headerDone_ ? caseLine(bytes.substr(0, n)) : header(bytes.substr(0, n));
        } else {
            carry_.append(bytes.substr(0, n));
            headerDone_ ? caseLine(carry_) : header(carry_);
            carry_.clear();
        }
        bytes.remove_prefix(n + 1);
    }
}

void FloorEstimator::header(std::string_view line) {
    const std::array<const std::string*, NumRoles> names = {&roles_.weight,    &roles_.stratum, &roles_.cluster,
                                                            &roles_.interview, &roles_.birth,   &roles_.alive,
                                                            &roles_.ageAtDeath};
    std::array<bool, NumRoles> found{};
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // a byte-order mark
    std::size_t column = 0;
    for (std::size_t start = 0;; ++column) {
        const std::size_t comma = line.find(',', start);
        std::string_view name = trim(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        // Every column gets an entry, so roleOf_ can be indexed by column number.
        roleOf_.push_back(-1);
        for (int r = 0; r < NumRoles; ++r) {
            const std::string& want = *names[static_cast<std::size_t>(r)];
            // The first column with a matching name takes the role, and a column serves one role
            // only. If two roles ask for the same name, the second needs another column of that
            // name further right.
            if (!found[static_cast<std::size_t>(r)] && want.size() == name.size() &&
                std::equal(want.begin(), want.end(), name.begin(),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
                roleOf_.back() = static_cast<signed char>(r);
                found[static_cast<std::size_t>(r)] = true;
                // Columns are visited from left to right, so this ends as the rightmost one
                // needed, and caseLine() can stop there.
                lastRoleColumn_ = column;
                break;
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (int r = 0; r < NumRoles; ++r)
        if (!found[static_cast<std::size_t>(r)])
            throw std::runtime_error("the header has no column " + *names[static_cast<std::size_t>(r)]);
    headerDone_ = true;
}

void FloorEstimator::caseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    ++lines_;
    std::array<double, NumRoles> v;
    // Columns that a short line does not reach stay missing and are judged by the checks below.
    v.fill(Missing);
    const char* p = line.data();
    const char* const end = p + line.size();
    // p may equal end: after a trailing comma there is still one empty field to read.
    for (std::size_t column = 0; column <= lastRoleColumn_ && p <= end; ++column) {
        const char* fieldEnd;
        std::string_view field;
        if (p < end && *p == '"') {
            // A quoted field may hold the separator; a doubled quote is a quote.
            const char* q = p + 1;
            while (q < end && !(*q == '"' && (q + 1 == end || q[1] != '"'))) q += *q == '"' ? 2 : 1;
            // Doubled quotes are not reduced to one here; a field that contains them is no number
            // and becomes missing.
            field = std::string_view(p + 1, static_cast<std::size_t>(std::min(q, end) - p - 1));
            fieldEnd = static_cast<const char*>(std::memchr(std::min(q, end), ',', static_cast<std::size_t>(end - std::min(q, end))));
        } else {
            fieldEnd = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
            field = std::string_view(p, static_cast<std::size_t>((fieldEnd ? fieldEnd : end) - p));
        }
        if (const signed char role = roleOf_[column]; role >= 0) v[static_cast<std::size_t>(role)] = parseValue(field);
        if (fieldEnd == nullptr) break;
        p = fieldEnd + 1;
    }

    // The program's checks of a birth: a case that fails one is not counted at all.
    const double weight = v[Weight];
    // Refuses zero and negative weights, and with them a missing one, which is -99.
    if (!(weight > 0)) return;
    std::array<int, NumRoles> n{};
    for (int r = Stratum; r < NumRoles; ++r) {
        const double t = std::trunc(v[static_cast<std::size_t>(r)]);
        // Converting a double outside the range of int is undefined, so the range is tested before
        // the cast.
        if (!(t >= -2147483648.0 && t <= 2147483647.0)) return;
        n[static_cast<std::size_t>(r)] = static_cast<int>(t);
    }
    const int interview = n[Interview], birth = n[Birth], status = n[Alive], age = n[AgeAtDeath];
    // Month 2412 is December 2100. The bound also lets interview and birth fit the 16-bit fields
    // of a held birth.
    auto plausible = [](int cmc) { return cmc >= 1 && cmc <= 2412; };
    if (!plausible(interview) || n[Cluster] == -99 || n[Stratum] == -99 || !plausible(birth)) return;
    if (status < 0 || status > 4) return;
    if (status == 0 && age == -99) return;  // a death without its age, in years before the survey
    if (birth > interview) return;
    // The age is tested before truncation, since -0.5 would pass as 0. The sum is taken in 64 bits
    // because a large age could overflow an int.
    if (status == 0 && (v[AgeAtDeath] < 0 || static_cast<std::int64_t>(birth) + age > interview)) return;
    ++accepted_;

    int entry = lastEntry_;
    // Neighbouring lines of the same cluster reuse the last entry and skip the hash lookup.
    if (entry < 0 || n[Stratum] != lastStratum_ || n[Cluster] != lastCluster_) {
        // The stratum fills the upper 32 bits and the cluster the lower: stratum 2 with cluster 5
        // gives 2 * 2^32 + 5 = 8589934597. Going through uint32_t keeps the sign of a negative
        // cluster number out of the stratum's half.
        const unsigned long long key = (static_cast<unsigned long long>(static_cast<std::uint32_t>(n[Stratum])) << 32) |
                                       static_cast<std::uint32_t>(n[Cluster]);
        // The next free index is offered as the new number. sums_ and groupOfEntry_ must therefore
        // grow together, one element per new entry. The same cluster number in another stratum is
        // an entry of its own.
        const auto [at, added] = entryOf_.try_emplace(key, static_cast<int>(sums_.size()));
        entry = at->second;
        if (added) {
            const auto [g, newGroup] = groupOf_.try_emplace(n[Stratum], static_cast<int>(groupSize_.size()));
            if (newGroup) groupSize_.push_back(0);
            // Counts the clusters of the stratum, not its births; the jackknife factors rest on
            // this number.
            ++groupSize_[static_cast<std::size_t>(g->second)];
            groupOfEntry_.push_back(g->second);
            sums_.emplace_back();
        }
        lastEntry_ = entry;
        lastStratum_ = n[Stratum];
        lastCluster_ = n[Cluster];
    }
    earliestBirth_ = std::min(earliestBirth_, birth);
    firstInterview_ = std::min(firstInterview_, interview);
    lastInterview_ = std::max(lastInterview_, interview);
    // Status 2 to 4 is accepted and has already counted towards clusters and the span of months,
    // but adds neither deaths nor exposure.
    if (status > 1) return;
    // For a living child the age may be any value, even one that 16 bits cannot hold; addBirth()
    // reads it only for the dead.
    if (mode_ == FloorMode::Held)
        held_.push_back({weight, entry, static_cast<std::int16_t>(interview), static_cast<std::int16_t>(birth),
                         static_cast<std::int16_t>(age), status == 0});
    else
        addBirth(entry, weight, interview, birth, status == 0, age, -1);
}

void FloorEstimator::addBirth(int entry, double w, int interview, int dob, bool dead, int ageDeath, int onlyBack) {
    // Age in months at death, or at the interview for a living child.
    const int a = dead ? ageDeath : interview - dob;
    std::vector<double>& sums = sums_[static_cast<std::size_t>(entry)];
    // Period b (b years x 5 back) is the window [interview - 60 (b + 1), interview - 60 b); a
    // birth up to 60 months before its start still lives in it.
    const int since = interview - dob;
    // A child born in the month of the interview has no exposure yet.
    if (since <= 0) return;
    int lastBack = (since - 1) / Width;
    // Born 130 months before the interview: lastBack is 129 / 60 = 2 and firstBack is (130 - 120 +
    // 59) / 60 = 1, so periods 1 and 2 are visited. By the start of period 0 the child would be
    // past 60 months.
    int firstBack = since <= 2 * Width ? 0 : (since - 2 * Width + Width - 1) / Width;
    if (onlyBack >= 0) {
        if (onlyBack < firstBack || onlyBack > lastBack) return;
        firstBack = lastBack = onlyBack;
    }
    // Grows only as far back as this entry's births require, so entries differ in length; finish()
    // reads zeros beyond the end.
    if (sums.size() < static_cast<std::size_t>(lastBack + 1) * Cells) sums.resize(static_cast<std::size_t>(lastBack + 1) * Cells, 0);
    for (int b = firstBack; b <= lastBack; ++b) {
        const int L = interview - Width * b - Width, U = L + Width;
        // True for period 0 alone, whose window ends at the interview.
        const bool recent = interview - 1 <= U;
        double* cells = sums.data() + static_cast<std::size_t>(b) * Cells;
        for (int k = 1; k <= Segments; ++k) {
            const int t = Lower[static_cast<std::size_t>(k)], m = Upper[static_cast<std::size_t>(k)];
            // Segments rise with age, so a child who did not reach this one reaches none of the
            // later ones.
            if (a < t) break;
            double num, den;
            // Full weight when the whole segment falls inside the window, half when it straddles
            // one end. With interview 1300, period 0 is 1240 to 1300: a living child born in 1295
            // counts fully in 0-1 and 1-3, half in 3-6, and stops before 6-12. No segment is
            // longer than the window, so at most one case applies.
            if (L - t <= dob && dob < U - m) {
                num = w;
                den = w;
            } else if (L - m <= dob && dob < L - t) {
                num = w / 2;
                den = w / 2;
            } else if (U - m <= dob && dob < U - t) {
                // At the end of the latest period a death counts whole while exposure stays at
                // half; in earlier periods both are halved.
                num = w * (0.5 + (recent ? 0.5 : 0.0));
                den = w / 2;
            } else {
                continue;
            }
            // The break above ensures a >= t, so a death falls into the one segment that holds its
            // age.
            if (dead && a < m) cells[2 * (k - 1)] += num;
            cells[2 * (k - 1) + 1] += den;
        }
    }
}

FloorResult FloorEstimator::finish() {
    // The last line may lack its line end and is then still waiting in carry_.
    if (!carry_.empty()) {
        const std::string last = std::move(carry_);
        carry_.clear();
        headerDone_ ? caseLine(last) : header(last);
    }
    if (!headerDone_) throw std::runtime_error("the file has no header line");
    FloorResult out;
    out.lines = lines_;
    out.accepted = accepted_;
    out.clusters = static_cast<int>(sums_.size());
    out.strata = static_cast<int>(groupSize_.size());
    // Without an accepted case there is no span of years to divide into periods.
    if (accepted_ == 0) return out;

    // The periods the program estimates: whole five-year steps back from the last interview's
    // year that reach the year of the earliest birth.
    const int endYear = yearOfMonth(lastInterview_);
    const int whole = ((endYear - yearOfMonth(earliestBirth_)) / 5) * 5;
    // Last interview in 2015 and earliest birth in 1978 give whole = 35, so labels run from 1985
    // to 2015 and count is 7. If whole is 0 or 5, e is not before endYear and the start is endYear
    // - whole, giving one or two periods.
    const int e = endYear - whole + 5;
    const int startYear = e < endYear ? e : endYear - whole;
    const int count = (endYear - startYear) / 5 + 1;
    // Held births: one pass over them per period, as the program passes over its records.
    for (int back = 0; back < count && mode_ == FloorMode::Held; ++back)
        for (const HeldBirth& h : held_) addBirth(h.entry, h.weight, h.interview, h.birth, h.dead, h.ageDeath, back);

    const int E = out.clusters;
    std::vector<double> adjustment(static_cast<std::size_t>(E)), factor(static_cast<std::size_t>(E));
    for (int i = 0; i < E; ++i) {
        // For a stratum of k = 4 clusters, the three that remain are scaled by 4/3 and the squared
        // difference is weighted by 3/4. A cluster alone in its stratum gets factor 0 and adds
        // nothing to the variance.
        const int k = groupSize_[static_cast<std::size_t>(groupOfEntry_[static_cast<std::size_t>(i)])];
        const auto at = static_cast<std::size_t>(i);
        if (k >= 2) {
            adjustment[at] = static_cast<double>(k) / (k - 1);
            // As the program's cluster list has it: the last entry's factor is computed directly.
            factor[at] = i + 1 == E ? static_cast<double>(k - 1) / k : 1 / adjustment[at];
        } else {
            adjustment[at] = 1;
            factor[at] = 0;
        }
        if (!stratified_) factor[at] = E > 1 ? static_cast<double>(E - 1) / E : 0;
    }
    // With as many strata as entries, every stratum has a single cluster and there is nothing to
    // compare.
    const bool varianceDefined = E >= 2 && !(stratified_ && E <= out.strata);

    const double zeros[Cells] = {};
    auto cellsOf = [&](int entry, int back) {
        const std::vector<double>& s = sums_[static_cast<std::size_t>(entry)];
        const std::size_t at = static_cast<std::size_t>(back) * Cells;
        return at < s.size() ? s.data() + at : zeros;
    };
    for (int back = 0; back < count; ++back) {
        double total[Cells] = {};
        std::vector<double> group(groupSize_.size() * Cells, 0);
        for (int i = 0; i < E; ++i) {
            const double* c = cellsOf(i, back);
            double* g = group.data() + static_cast<std::size_t>(groupOfEntry_[static_cast<std::size_t>(i)]) * Cells;
            for (int j = 0; j < Cells; ++j) {
                total[j] += c[j];
                g[j] += c[j];
            }
        }
        const double q0 = underFiveMortality(total);
        double sum = 0;
        for (int i = 0; i < E; ++i) {
            const double* c = cellsOf(i, back);
            const double* g = group.data() + static_cast<std::size_t>(groupOfEntry_[static_cast<std::size_t>(i)]) * Cells;
            const double a = stratified_ ? adjustment[static_cast<std::size_t>(i)] - 1 : 0;
            double replicate[Cells];
            // Leaves cluster i out and scales up the rest of its stratum. With a total of 100, a
            // stratum sum of 40 from 4 clusters and 10 in this one, it is 100 - 10 + 1/3 * 30 =
            // 100. The plain jackknife has a = 0; a common scale would cancel in deaths over
            // exposure anyway.
            for (int j = 0; j < Cells; ++j) replicate[j] = total[j] - c[j] + a * (g[j] - c[j]);
            const double d = q0 - underFiveMortality(replicate);
            sum += factor[static_cast<std::size_t>(i)] * (d * d);
        }
        // back counts into the past and labels count forward, so back = 0 gets the latest year.
        out.periods.push_back({back, startYear + 5 * (count - 1 - back), q0, varianceDefined ? std::sqrt(sum) : NoValue});
    }
    return out;
}

FloorResult floorEstimateFile(const std::string& path, const FloorRoles& roles, bool stratified, FloorMode mode) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    // If the size is unknown it is taken as 0, and the held mode then reads nearly everything in
    // the loop after this one.
    const std::size_t size = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    FloorEstimator estimator(roles, stratified, mode);
    // Held: the whole file in one buffer, as the program reads it; else pieces of 4 MB.
    const std::size_t piece = mode == FloorMode::Held ? std::max<std::size_t>(size, 1) : std::size_t{4} << 20;
    // Left uninitialized, so no time goes into clearing bytes that read() overwrites.
    const auto buffer = std::make_unique_for_overwrite<char[]>(piece);
    std::size_t filled = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get() + filled, piece - filled);
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        filled += static_cast<std::size_t>(got);
        // read() may return less than asked for, so the buffer is filled up before it is fed; got
        // == 0 marks the end of the file.
        if (got > 0 && filled < piece) continue;
        const std::string_view bytes(buffer.get(), filled);
        if (mode == FloorMode::Held) {
            // The header's line end is counted too, which makes up for a last line without one, so
            // held_ never has to grow while this buffer is fed.
            std::size_t lines = 0;
            for (const char* p = bytes.data(), *end = p + bytes.size();
                 (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
                ++lines;
            estimator.reserve(lines);
        }
        estimator.feed(bytes);
        filled = 0;
        if (got == 0 || mode == FloorMode::Held) break;
    }
    if (mode == FloorMode::Held) {
        // A file that grew since fstat: the rest in pieces.
        char more[1 << 16];
        for (ssize_t got; (got = ::read(fd, more, sizeof more)) > 0;) estimator.feed(std::string_view(more, static_cast<std::size_t>(got)));
    }
    ::close(fd);
    return estimator.finish();
}

}  // namespace kestrum::bench
