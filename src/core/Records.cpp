#include "Records.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>

namespace kestrum {

namespace {

std::mt19937& recordRandom() {
    static std::mt19937 generator(20130101u);
    return generator;
}

}  // namespace

void reseedRecordRandom(std::uint32_t seed) { recordRandom().seed(seed); }

std::string unusableWeightsReason(const std::vector<CaseRecord>& records) {
    constexpr double Headroom = 1000;
    constexpr double Limit = std::numeric_limits<double>::max() / Headroom;
    long long notFinite = 0;
    double sum = 0;
    for (const CaseRecord& rec : records) {
        if (!std::isfinite(rec.weight)) ++notFinite;
        else sum += rec.weight;
    }
    char buf[256];
    if (notFinite > 0) {
        std::snprintf(buf, sizeof buf, "The weights cannot be used: %lld accepted record(s) have a weight that is not a finite number",
                      notFinite);
        return buf;
    }
    if (!(sum < Limit)) {
        std::snprintf(buf, sizeof buf,
                      "The weights cannot be used: their sum is too large to compute with (it must stay below %.3g); "
                      "divide the weights by a common factor",
                      Limit);
        return buf;
    }
    return {};
}

std::optional<GestationRange> stillBirthGestationsNotInWeeks(const std::vector<CaseRecord>& records) {
    // Weeks of a still birth start here under the widest definition.
    constexpr int FewestWeeks = 20;
    std::optional<GestationRange> range;
    for (const CaseRecord& r : records) {
        if (r.alive != StillBirth || r.ageDeath < 0) continue;
        if (r.ageDeath >= FewestWeeks) return std::nullopt;
        if (!range) range = GestationRange{r.ageDeath, r.ageDeath};
        range->lowest = std::min(range->lowest, r.ageDeath);
        range->highest = std::max(range->highest, r.ageDeath);
    }
    return range;
}

CaseRecord::CaseRecord(double weight, double replicw, int tof, int cluster, int stratum, int dob, int alive,
             int agedeath, int /*curage*/, int womage, int deadb, int deadg, int birthb,
             int birthg, int factor, double dWealth, double decBirth, double decAgeD)
    : weight(weight), replicateWeight(replicw), tof(tof), cluster(cluster), stratum(stratum),
      dob(dob), factor(factor), alive(alive), ageDeath(agedeath), womanAge(womage),
      deadBoys(deadb), deadGirls(deadg), birthsBoys(birthb), birthsGirls(birthg), dwealth(dWealth),
      decimalBirth(decBirth), decimalAgeAtDeath(decAgeD) {
    static std::uniform_int_distribution<std::int32_t> below(0, 2147483646);
    random = below(recordRandom());
}

FileVariable::FileVariable(std::string varname, std::string varlabel, bool isString,
                                   int MisVal1, int MisVal2, int MisVal3, int Missformat,
                                   const std::vector<std::pair<int, std::string>>& ValList)
    : varName(std::move(varname)), varLabel(std::move(varlabel)), isString(isString),
      misVal1(MisVal1), misVal2(MisVal2), misVal3(MisVal3), missFormat(Missformat) {
    valList.reserve(ValList.size());
    for (const auto& [value, label] : ValList) {
        valList.emplace_back(value, label);
        if (value == numValues + 1) ++numValues;
    }
}

}  // namespace kestrum
