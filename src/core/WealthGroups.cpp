/*
 * Tells wealth scores from group codes, then cuts the scored births of a period into weighted
 * n-tiles. detectDecimalWealth feeds every non-missing factor value to a FactorValueTally and
 * stores its decision in the survey facts. generatedWealthGroups works out which groups remain
 * after the recode; makeNtileLabels and assignWealthNtilesInWindow both build on it, so labels and
 * factor values agree as long as both use the same n and recode settings. assignWealthNtiles only
 * turns a start year and period count into a window and passes it on.
 */
#include "WealthGroups.h"

#include <algorithm>
#include <cmath>

#include "Measures.h"

namespace kestrum {

bool isWealthScore(double value) { return std::fabs(value - std::trunc(value)) > 0.001 || value < 0; }

void FactorValueTally::add(double value) {
    ++values_;
    if (isWealthScore(value)) {
        ++scoreLike_;
    } else if (wholeValues_.size() <= static_cast<std::size_t>(MaxFactorValues) &&
               std::fabs(value) < 2147483648.0) {
        // The size test lets the set reach 256 entries, one past the limit, which is all
        // holdsScores needs to know. The magnitude test keeps the cast to int defined; a larger
        // whole value is counted in values_ only.
        wholeValues_.insert(static_cast<int>(std::trunc(value)));
    }
}

bool FactorValueTally::holdsScores() const {
    // Multiplying by 10 keeps the tenth exact in integers: 3 of 30 values make scores, 2 of 30 do
    // not. Without the values_ > 0 test an empty tally would pass, as 0 >= 0.
    return values_ > 0 && (scoreLike_ * 10 >= values_ || wholeValues_.size() > static_cast<std::size_t>(MaxFactorValues));
}

std::string FactorValueTally::verdict(const std::string& factorName) const {
    const std::string lead = "    Factor " + factorName + " ";
    if (values_ == 0) return lead + "has no value in any case read: no groups";
    const std::string share = std::to_string(scoreLike_) + " of its " + std::to_string(values_) + " values " +
                              (scoreLike_ == 1 ? "has decimals or is negative" : "have decimals or are negative");
    // The tests run in the order of holdsScores, so the branch after this one is reached only
    // through the number of different whole values.
    if (scoreLike_ * 10 >= values_) return lead + "read as wealth scores: " + share + " (a tenth or more make a score)";
    if (holdsScores())
        return lead + "read as wealth scores: it has more than " + std::to_string(MaxFactorValues) +
               " different whole values, more than a factor can have groups";
    return lead + "read as group codes: " + share + " (a score needs a tenth), and " +
           std::to_string(wholeValues_.size()) + " different whole values";
}

void detectDecimalWealth(SurveyFacts& survey, const AnalysisSettings& cs, const CaseRecords& records) {
    survey.hasWealth = cs.varTranslation[roleFactor] < NotMapped;
    // Every record counts, and no single one decides: a file whose first records are whole, or
    // missing, is no less a file of scores, and one damaged code makes no file of scores.
    FactorValueTally tally;
    if (survey.hasWealth)
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records.hasScore(i)) tally.add(records.score(i));
    survey.decimalWealth = survey.hasWealth && tally.holdsScores();
}

WealthGroupMap generatedWealthGroups(const AnalysisSettings& cs, int n) {
    WealthGroupMap map;
    // A recode value of 0 or less gives the n-tile no group. With n = 5 and recodes 1, 1, 2, 2, 4,
    // codes becomes {1, 2, 4} and groupOf {0, 1, 1, 2, 2, 3}.
    for (int g = 1; g <= n; ++g)
        if (const int code = recodeWealthGroup(cs, g); code > 0) map.codes.push_back(code);
    std::sort(map.codes.begin(), map.codes.end());
    map.codes.erase(std::unique(map.codes.begin(), map.codes.end()), map.codes.end());
    // Collapsed groups are numbered over those that exist, so that the first and the last
    // group, which the inequity measures compare, are never empty by construction.
    map.groupOf.assign(static_cast<std::size_t>(std::max(n, 1)) + 1, 0);
    for (int g = 1; g <= n; ++g) {
        const auto at = std::find(map.codes.begin(), map.codes.end(), recodeWealthGroup(cs, g));
        if (at != map.codes.end()) map.groupOf[static_cast<std::size_t>(g)] = static_cast<int>(at - map.codes.begin()) + 1;
    }
    return map;
}

void makeNtileLabels(AnalysisSettings& cs) {
    const std::vector<int> codes = generatedWealthGroups(cs, cs.numCreatedWealthGroups).codes;
    const int n = static_cast<int>(codes.size());
    cs.thisValueList.clear();
    // The value is the consecutive group number that is written into the factor, the text shows
    // the recode value: with codes {1, 2, 4}, value 3 is labelled "Ntile 4".
    for (int i = 1; i <= n; ++i)
        cs.thisValueList.push_back(
            {std::to_string(i), i, "Ntile " + std::to_string(codes[static_cast<std::size_t>(i - 1)]), false});
    cs.maxValueLabels = n;
    cs.subGroupVarName = "WIND";
    cs.subGroupVarLabel = "Generated wealth index";
}

namespace {

bool isBirthInSegments(int dob, int outcome, int ageDeath, int L, int U, int interviewDate) {
    // The age the child reached: age at death, or months from birth to interview.
    const int a = outcome == Dead ? ageDeath : interviewDate - dob;
    for (int k = 1; k <= 8; ++k) {
        const int t = SegmentLower[static_cast<std::size_t>(k)];
        const int m = SegmentUpper[static_cast<std::size_t>(k)];
        // Together the three zones cover births from L - m up to, but not including, U - t. For L
        // = 1200, U = 1260, t = 12 and m = 24 these are months 1176 to 1247. The age test then
        // drops a child who never reached age t.
        const bool inZone = (L - t <= dob && dob < U - m) || (L - m <= dob && dob < L - t) ||
                            (U - m <= dob && dob < U - t);
        if (inZone && a >= t) return true;
    }
    return false;
}

}  // namespace

bool isBirthInPeriodSegments(const CaseRecord& rec, int L, int U, int interviewDate) {
    return isBirthInSegments(rec.dob, rec.outcome, rec.ageDeath, L, U, interviewDate);
}

bool isBirthInPeriodSegments(const CompactRecord& rec, int L, int U, int interviewDate) {
    return isBirthInSegments(rec.dob, rec.outcome, rec.ageDeath, L, U, interviewDate);
}

int recodeWealthGroup(const AnalysisSettings& cs, int g) {
    if (cs.isWealthRecoded && g >= 1 && g <= 10) return cs.recodeWealth[static_cast<std::size_t>(g - 1)];
    return g;
}

void assignWealthNtiles(CaseRecords& records, const AnalysisSettings& cs, int year, int interval, int periodsToDo,
                        bool dhsYears, int n) {
    const int width = 12 * interval;
    // For year 2010, interval 5 and two periods the window starts at month 1321 (January 2010),
    // the width is 60 and the offset 60.
    assignWealthNtilesInWindow(records, cs, dhsYears, (year - 1900) * 12 + 1, width * (periodsToDo - 1), width, n);
}

void assignWealthNtilesInWindow(CaseRecords& records, const AnalysisSettings& cs, bool dhs, int calendarL, int offsetMonths,
                                int width, int n) {
    struct ABirth {
        int id;
        double weight;
        double wc;
    };
    const std::vector<int> groupOf = generatedWealthGroups(cs, n).groupOf;
    std::vector<ABirth> births;
    // Clears all records first, because the last loop writes only the births that were ranked.
    records.setEveryFactor(0);
    records.forEach([&](const CompactRecord& rec, std::size_t i) {
        // With dhs each record has its own window: interview 1400, offset 60 and width 60 give
        // months 1280 to 1339.
        const int L = dhs ? rec.interviewDate - offsetMonths - width : calendarL;
        // A birth without a score counts for the total only; it takes no place in the ranking.
        if (records.hasScore(i) && isBirthInPeriodSegments(rec, L, L + width, rec.interviewDate))
            births.push_back({static_cast<int>(i), rec.weight, records.score(i)});
    });
    // Ties keep file order, so the groups do not depend on the sort's whims.
    std::stable_sort(births.begin(), births.end(),
                     [](const ABirth& x, const ABirth& y) { return x.wc < y.wc; });
    double total = 0;
    for (const ABirth& b : births) total += b.weight;
    const double step = total / n;
    double limit = step, running = 0;
    int group = 1;
    for (const ABirth& b : births) {
        running += b.weight;
        // The birth that crosses the limit already belongs to the next group: five births of
        // weight 1 in two groups have limit 2.5 and fall 1, 1, 2, 2, 2. The test group < n keeps
        // rounding in the running sum from opening a group n + 1.
        if (!(running <= limit) && group < n) {
            limit += step;
            ++group;
        }
        records.setFactor(static_cast<std::size_t>(b.id), groupOf.at(static_cast<std::size_t>(group)));
    }
}

}  // namespace kestrum
