#include "records.h"

#include <random>

namespace kestrum {

namespace {

std::mt19937& recordRandom() {
    static std::mt19937 generator(20130101u);
    return generator;
}

}  // namespace

void ReseedRecordRandom(std::uint32_t seed) { recordRandom().seed(seed); }

child::child(double weight, double replicw, int tof, int cluster, int stratum, int dob, int alive,
             int agedeath, int /*curage*/, int womage, int deadb, int deadg, int birthb,
             int birthg, int Factor, double dWealth, double decBirth, double decAgeD)
    : pweight(weight), preplicw(replicw), ptof(tof), pcluster(cluster), pstratum(stratum),
      pdob(dob), pfactor(Factor), palive(alive), pagedeath(agedeath), pwomage(womage),
      pdeadb(deadb), pdeadg(deadg), pbirthb(birthb), pbirthg(birthg), pDwealth(dWealth),
      pdecBirth(decBirth), pdecAgeD(decAgeD) {
    static std::uniform_int_distribution<std::int32_t> below(0, 2147483646);
    pRandom = below(recordRandom());
}

VariableListItem::VariableListItem(std::string varname, std::string varlabel, bool isString,
                                   int MisVal1, int MisVal2, int MisVal3, int Missformat,
                                   const std::vector<std::pair<int, std::string>>& ValList)
    : pvarname(std::move(varname)), pvarlabel(std::move(varlabel)), pIsString(isString),
      pMisVal1(MisVal1), pMisVal2(MisVal2), pMisVal3(MisVal3), pMissFormat(Missformat) {
    pValList.reserve(ValList.size());
    for (const auto& [value, label] : ValList) {
        pValList.emplace_back(value, label);
        if (value == pNumValues + 1) ++pNumValues;
    }
}

}  // namespace kestrum
