#include "CasePipeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "core/CheckedInt.h"
#include "core/RunState.h"
#include "core/Text.h"
#include "core/WealthGroups.h"
#include "InputText.h"

namespace kestrum::input {

namespace {

bool hasFraction(double v) { return std::fabs(v - std::trunc(v)) > 0.001; }

bool isPlausibleDate(int cmc) { return cmc >= FirstPlausibleMonth && cmc <= LastPlausibleMonth; }

/// A raw value as the checks see it: the file's missing value as -99.
double checkedValue(double raw, double systemMissing) { return raw == systemMissing ? -99.0 : raw; }

/// The whole part of v, when it fits a 32-bit integer (not for a value that is not finite).
bool wholePart(double v, int& out) {
    const double t = std::trunc(v);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return false;
    out = static_cast<int>(t);
    return true;
}

/// A whole factor value that no group can take: the results hold a column per code up to
/// MaxFactorValues, so a larger one (an identifier, a damaged value) stays out of the groups.
bool isCodeBeyondGroups(const CaseFields& r) { return !r.factorMissing && !r.factorIsScore && r.factor > MaxFactorValues; }

/// The counter of numErrorsFound that a role's messages count under (9 and 10 share one).
int counterOfRole(int role) {
    static constexpr int counters[NumVariableRoles + 1] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 10, 11, 12, 13, 14};
    return counters[role];
}

}  // namespace

AnalysisKind analysisFromTranslation(const RoleColumns& trans) {
    if (trans[roleBirthDate] != NotMapped) return FBH;
    if (trans[roleAgeOfWoman] != NotMapped) return AOW;
    return TSFB;
}

CasePipeline::CasePipeline(const RunState& program, bool isSpssFile)
    : kind_(analysisFromTranslation(program.settings.varTranslation)), isSpss_(isSpssFile) {
    scratch_.settings = program.settings;
    scratch_.diagnostics = program.diagnostics;
    scratch_.diagnostics.sumInterviewDates = 0;
    scratch_.clusterStrata.resetVars(scratch_.settings);
    resetRunState(scratch_);
    scratch_.diagnostics.numMissingsFound.fill(0);
    scratch_.diagnostics.numErrorsFound.fill(0);
    scratch_.diagnostics.firstErrorMessage.fill({});
    scratch_.diagnostics.stopProcessing = false;
    scratch_.diagnostics.factorKindNote.clear();
    seed_ = scratch_.diagnostics;
    for (int role = 1; role <= NumVariableRoles; ++role) {
        if (!isMapped(role)) continue;
        const auto index = static_cast<std::size_t>(variableIndex(role));
        variableNames_[static_cast<std::size_t>(role)] = index < program.fileVariables.size()
                                                              ? program.fileVariables[index].varName
                                                              : "variable " + std::to_string(index + 1);
    }
}

std::string CasePipeline::placeText(int place) const {
    switch (places_) {
        case RecordPlace::TextLine: return formatInts("Line %d of the file", place);
        case RecordPlace::SheetRow: return formatInts("Row %d of the sheet", place);
        case RecordPlace::SpssCase: break;
    }
    return formatInts("Case %d", place);
}

namespace {

/// A number as a spreadsheet shows it: whole numbers in full, others in the shortest text that
/// reads back as the number.
std::string shownNumber(double v) {
    char buf[64];
    const auto out = std::fabs(v) < 1e15 && v == std::trunc(v)
                         ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0)
                         : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, out.ptr);
}

}  // namespace

std::string CasePipeline::valueText(int role) const {
    const auto r = static_cast<std::size_t>(role);
    std::string text = variableNames_[r] + " = ";
    if (!writtenValues_[r].empty()) return text.append(writtenValues_[r]);
    return text + shownNumber(rawValues_[r]);
}

std::string CasePipeline::heldValue(int role) const {
    const auto r = static_cast<std::size_t>(role);
    if (!writtenValues_[r].empty()) return std::string(writtenValues_[r]);
    const double v = rawValues_[r];
    if (v == MissingNumber || v == settings().spssSystemMissingVal || std::isnan(v)) return "missing";
    return shownNumber(v);
}

bool CasePipeline::isMapped(int role) const {
    return settings().varTranslation.at(static_cast<std::size_t>(role - 1)) != NotMapped;
}

int CasePipeline::variableIndex(int role) const {
    return settings().varTranslation.at(static_cast<std::size_t>(role - 1));
}

void CasePipeline::storeCaseValue(int role, double raw, std::string_view written) {
    RunSettings& cs = scratch_.settings;
    if (role < 1 || role > NumVariableRoles) throw std::out_of_range("variable role " + std::to_string(role));
    rawValues_[static_cast<std::size_t>(role)] = raw;
    writtenValues_[static_cast<std::size_t>(role)] = written;
    const double v = checkedValue(raw, cs.spssSystemMissingVal);
    if (role == 1) {
        rec_.weight = v;
        return;
    }
    int i = 0;
    if (!wholePart(v, i)) {
        // One damaged value is an error of its case, as any other, not of the whole file. The
        // role's field reads as missing, and its own checks stay silent about it.
        unfitRoles_ |= 1u << role;
        i = -99;
    }
    switch (role) {
        case 2: rec_.stratum = i; break;
        case 3: rec_.cluster = i; break;
        case 4: rec_.interviewDate = i; break;
        case 5:
            rec_.dob = i;
            rec_.dobValue = v;
            if (hasFraction(v)) scratch_.diagnostics.hasFractionalBirthDates = true;
            break;
        case 6: rec_.status = i; break;
        case 7:
            rec_.agedeath = i;
            rec_.agedeathValue = v;
            if (hasFraction(v)) scratch_.diagnostics.hasDayData = true;
            break;
        case 8: rec_.curage = i; break;
        case 9:
        case 10: rec_.group = i; break;
        case 11: rec_.deadb = i; break;
        case 12: rec_.deadg = i; break;
        case 13: rec_.birthb = i; break;
        case 14: rec_.birthg = i; break;
        case 15:
            // Every case carries its own value, so a whole-numbered one never keeps the score of
            // the case before it, and a missing one is no score at all.
            rec_.factorMissing = v == -99.0 || isUnfit(role);
            rec_.factorIsScore = !rec_.factorMissing && isWealthScore(v);
            rec_.factorValue = rec_.factorMissing ? std::numeric_limits<double>::quiet_NaN() : v;
            if (rec_.factorMissing)
                rec_.factor = -99;
            else if (rec_.factorIsScore)
                rec_.factor = std::max(i, 0);  // the groups come later; a negative part would read as missing
            else
                rec_.factor = recodeWealthGroup(cs, i);
            break;
        default: throw std::out_of_range("variable role " + std::to_string(role));
    }
}

void CasePipeline::applyGenderless() {
    switch (scratch_.settings.cebsisGenderLess) {
        case TotalInBoys: rec_.deadg = rec_.birthg = 0; break;
        case TotalInGirls: rec_.deadb = rec_.birthb = 0; break;
        case BothSexes: break;
    }
}

void CasePipeline::addCaseMessage(const std::string& text, int counter, bool missing, CaseResult& result) {
    FileDiagnostics& dg = scratch_.diagnostics;
    scratch_.messageList.push_back(text);
    const auto c = static_cast<std::size_t>(counter);
    if (missing) {
        dg.missing = checkedAdd(dg.missing, 1);
        dg.numMissingsFound.at(c) = checkedAdd(dg.numMissingsFound.at(c), 1);
        if (result == CaseAccepted) result = CaseAcceptedWithMissing;
    } else {
        dg.errorsFound = checkedAdd(dg.errorsFound, 1);
        dg.numErrorsFound.at(c) = checkedAdd(dg.numErrorsFound.at(c), 1);
        if (dg.firstErrorMessage.at(c).empty()) dg.firstErrorMessage.at(c) = text;
        result = CaseRejected;
    }
}

CaseResult CasePipeline::checkCase(int n) {
    const RunSettings& cs = scratch_.settings;
    FileDiagnostics& dg = scratch_.diagnostics;
    CaseResult result = CaseAccepted;
    const CaseFields& r = rec_;
    for (int role = 2; role <= NumVariableRoles; ++role)
        if (isUnfit(role))
            addCaseMessage(placeText(place_) + ": " + valueText(role) + " does not fit a whole number (-2147483648 to 2147483647)",
                           counterOfRole(role), false, result);
    if (!(r.weight > 0)) addCaseMessage(formatInts("Line %d: Missing or negative weight.", n), 0, false, result);
    if (isUnfit(4)) {
    } else if (r.interviewDate == -99) {
        addCaseMessage(formatInts("Line %d : Time of interview is missing", n), 3, false, result);
    } else if (isMapped(4) && !isPlausibleDate(r.interviewDate)) {
        addCaseMessage(formatInts("Line %d : Time of interview is out of range %d", n, r.interviewDate), 3, false, result);
    }
    if (r.cluster == -99 && !isUnfit(3)) addCaseMessage(formatInts("Line %d : Cluster is missing", n), 2, false, result);
    if (r.stratum == -99 && !isUnfit(2)) addCaseMessage(formatInts("Line %d : Stratum is missing", n), 1, false, result);
    if (kind_ == FBH) {
        if (isUnfit(5)) {
        } else if (r.dob == -99) {
            addCaseMessage(formatInts("  --> Error: Missing date of birth. Case: %d", n), 4, false, result);
        } else if (!isPlausibleDate(r.dob)) {
            addCaseMessage(formatInts("  --> Error: Date of birth out of range. Case: %d, value %d", n, r.dob), 4, false, result);
        }
        if (!isUnfit(6) && (r.status == -99 || r.status < 0 || r.status > 4))
            addCaseMessage(formatInts("  --> Error: Missing or wrong status (alive/dead) of child. Case: %d, value ", n) +
                               heldValue(6),
                           5, false, result);
        if (isUnfit(7)) {
        } else if (r.status == 0 && r.agedeath == -99) {
            addCaseMessage(formatInts("  --> Error: Missing age at death for dead child. Case: %d", n), 6,
                           !cs.periodsBeforeSurvey, result);
            dg.numMissingDateDeath = checkedAdd(dg.numMissingDateDeath, 1);
        } else if (r.status >= 2 && r.status <= 4) {
            dg.hasPregnancy = true;
            int& count = r.status == 2 ? dg.numStillBirths : r.status == 3 ? dg.numMiscarriages : dg.numAbortions;
            count = checkedAdd(count, 1);
            if (r.agedeath == -99 && !isUnfit(7)) {
                static const char* const texts[3] = {"  --> Error: Missing age at death for stillborn. Case: %d",
                                                     "  --> Error: Missing age at death for miscarriage. Case: %d",
                                                     "  --> Error: Missing age at death for abortion. Case: %d"};
                addCaseMessage(formatInts(texts[r.status - 2], n), 6, true, result);
            }
        }
        if (r.status == 1 && r.curage == -99 && !isUnfit(8))
            addCaseMessage(formatInts("  --> Error: Missing current age for living person. Case: %d", n), 7, true, result);
        checkBirthAndDeathDates(result);
    } else {
        const bool noChildren = kind_ == TSFB && r.birthb + r.birthg == 0;
        if (noChildren) {
            result = CaseRejected;
        } else {
            const int top = kind_ == AOW ? 7 : 5;
            if (isUnfit(9) || isUnfit(10)) {
            } else if (r.group < 0)
                addCaseMessage(formatInts("Line %d : Age of woman is missing or too high value %d", n, r.group), 8, false, result);
            else if (r.group < 1 || r.group > top)
                addCaseMessage(formatInts("Line %d : Age of woman is out of range %d", n, r.group), 8, false, result);
            struct Count {
                int role;
                int value;
                const char* missing;
                const char* range;
                int counter;
            } counts[] = {
                {11, r.deadb, "Line %d : Number of dead boys is missing", "Line %d: Value for number of dead boys is out of range: %d", 10},
                {12, r.deadg, "Line %d : Number of dead girls is missing", "Line %d: Value for number of dead girls is out of range: %d", 11},
                {13, r.birthb, "Line %d : Number of live boys is missing", "Line %d: Value for number of live boys is out of range: %d", 12},
                {14, r.birthg, "Line %d : Number of live girls is missing", "Line %d: Value for number of live girls is out of range: %d", 13},
            };
            for (const Count& c : counts) {
                if (isUnfit(c.role))
                    continue;
                if (c.value < 0)
                    addCaseMessage(formatInts(c.missing, n), c.counter, false, result);
                else if (c.value > 20)
                    addCaseMessage(formatInts(c.range, n, c.value), c.counter, false, result);
            }
        }
    }
    if (isMapped(15) && !isUnfit(15)) {
        const char* const text = "Line %d : Factor variable is missing or has too high value %d";
        if (r.factorMissing) {
            addCaseMessage(formatInts(text, n, r.factor), 14, true, result);
        } else if (!r.factorIsScore && !dg.decimalWealth &&
                   (r.factor < 1 || isCodeBeyondGroups(r) ||
                    // An SPSS factor without value labels gets its groups as a text file's does,
                    // from its largest code, once all cases are read.
                    (isSpss_ && cs.maxValueLabels > 0 && r.factor > cs.maxValueLabels))) {
            codeMessages_.push_back(scratch_.messageList.size());
            addCaseMessage(formatInts(text, n, r.factor), 14, true, result);
        }
    }
    return result;
}

void CasePipeline::checkBirthAndDeathDates(CaseResult& result) {
    // A birth or a death after the interview, or a death before the birth, cannot be true; taken
    // as they stand they add deaths or exposure outside every period, or take deaths away.
    const CaseFields& r = rec_;
    const bool birthDated = !isUnfit(5) && r.dob != -99 && isPlausibleDate(r.dob);
    const bool interviewDated = isMapped(4) && !isUnfit(4) && r.interviewDate != -99 && isPlausibleDate(r.interviewDate);
    // The place is written only into a message: most cases have none, and every case passes here.
    const auto place = [this] { return placeText(place_); };
    if (birthDated && interviewDated && r.dob > r.interviewDate) {
        addCaseMessage(place() + ": birth after the interview: " + valueText(5) + ", " + valueText(4), 4, false, result);
        return;
    }
    if (r.status != Dead || isUnfit(7) || r.agedeath == -99) return;
    if (rec_.agedeathValue < 0) {
        addCaseMessage(place() + ": negative age at death: " + valueText(7), 6, false, result);
    } else if (birthDated && interviewDated) {
        const std::int64_t died = static_cast<std::int64_t>(r.dob) + r.agedeath;
        if (died > r.interviewDate)
            addCaseMessage(place() + ": death after the interview: " + valueText(5) + " and " + valueText(7) +
                               " give the month " + std::to_string(died) + ", " + valueText(4),
                           6, false, result);
    }
}

void CasePipeline::takeFactorAsScores() {
    // A file of scores has no groups to be outside of: what looked like a code outside them was
    // a score after all.
    scratch_.diagnostics.decimalWealth = true;
    FileDiagnostics& dg = scratch_.diagnostics;
    std::vector<std::string>& messages = scratch_.messageList;
    std::size_t kept = 0, next = 0;  // codeMessages_ ascends: one pass keeps the others in order
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (next < codeMessages_.size() && codeMessages_[next] == i) {
            ++next;
            continue;
        }
        if (kept != i) messages[kept] = std::move(messages[i]);
        ++kept;
    }
    messages.resize(kept);
    const int withdrawn = static_cast<int>(codeMessages_.size());
    dg.missing -= withdrawn;
    dg.numMissingsFound[14] -= withdrawn;
    codeMessages_.clear();
}

void CasePipeline::reportProgress() {
    // Often enough for the window's pace of a tenth of a second, seldom enough to cost nothing.
    constexpr long ProgressEvery = 256;
    if (++finished_ % ProgressEvery == 0) {
        if (progress_) progress_(finished_, std::max(expected_, finished_));
        pageTaker_.reached(static_cast<std::size_t>(finished_) * sizeof(CompactRecord));
    }
}

CaseResult CasePipeline::finishCase(int caseNr, int place) {
    reportProgress();
    applyGenderless();
    place_ = place;
    const CaseResult result = checkCase(caseNr);
    unfitRoles_ = 0;
    if (result == CaseRejected) {
        writtenValues_.fill({});
        return result;
    }
    // Only accepted cases form clusters and strata: a rejected case's cluster or stratum may be
    // the very value that was missing, and a cluster without records would still count in k.
    const int entry = scratch_.clusterStrata.addcluster(rec_.stratum, rec_.cluster);

    FileDiagnostics& dg = scratch_.diagnostics;
    if (!isMapped(15)) rec_.factor = 0;
    CaseRecord c{.weight = rec_.weight,
                 .interviewDate = rec_.interviewDate,
                 .cluster = rec_.cluster,
                 .stratum = rec_.stratum,
                 .dob = rec_.dob,
                 .factor = rec_.factor,
                 .outcome = rec_.status,
                 .ageDeath = rec_.agedeath,
                 .womanAge = rec_.group,
                 .deadBoys = rec_.deadb,
                 .deadGirls = rec_.deadg,
                 .birthsBoys = rec_.birthb,
                 .birthsGirls = rec_.birthg,
                 .score = rec_.factorValue,
                 .decimalBirth = rec_.dobValue,
                 .decimalAgeAtDeath = rec_.agedeathValue};
    c.clusterEntry = entry;
    if (isMapped(15) && !rec_.factorMissing) {
        // What the factor holds is decided once all its values are known (finishCases); a
        // score-like value is kept until then, and stays only when the factor holds scores.
        factorTally_.add(rec_.factorValue);
        if (rec_.factorIsScore) {
            const std::string value = valueText(15);
            pendingScores_.push_back({scratch_.records.size(), scratch_.messageList.size(), place_, pendingTexts_.size(),
                                      value.size()});
            pendingTexts_ += value;
        }
    }
    // The reader's bytes may change once the case is finished.
    writtenValues_.fill({});
    scratch_.records.push_back(c);
    countAcceptedCase(scratch_.records.record(scratch_.records.size() - 1));
    dg.numCases = static_cast<int>(scratch_.records.size());
    if (isCodeBeyondGroups(rec_)) {
        smallestBeyond_ = smallestBeyond_ == 0 ? rec_.factor : std::min(smallestBeyond_, rec_.factor);
        largestBeyond_ = std::max(largestBeyond_, rec_.factor);
    } else if (!rec_.factorMissing && !rec_.factorIsScore) {
        largestFactor_ = std::max(largestFactor_, rec_.factor);
        smallestFactor_ = std::min(smallestFactor_, rec_.factor);
    }
    return result;
}

void CasePipeline::finishPlainCase(CompactRecord record) {
    reportProgress();
    record.clusterEntry = scratch_.clusterStrata.addcluster(record.stratum, record.cluster);
    if (isMapped(15)) factorTally_.add(record.factor);
    scratch_.records.pushRecord(record);
    countAcceptedCase(record);
    scratch_.diagnostics.numCases = static_cast<int>(scratch_.records.size());
    largestFactor_ = std::max(largestFactor_, record.factor);
    smallestFactor_ = std::min(smallestFactor_, record.factor);
}

PlainCases::PlainCases(const CasePipeline& pipeline, const std::vector<int>& roles)
    : roles_(roles),
      systemMissing_(pipeline.settings().spssSystemMissingVal),
      interviewMapped_(pipeline.isMapped(4)),
      factorMapped_(pipeline.isMapped(15)),
      factorChecked_(!pipeline.diagnostics().decimalWealth),
      largestLabel_(pipeline.isSpss_ ? pipeline.settings().maxValueLabels : 0),
      settings_(&pipeline.settings()) {
    possible_ = pipeline.kind() == FBH;
    // The counts of a woman go into records of their own kind.
    for (int role = 9; role <= 14; ++role) possible_ = possible_ && !pipeline.isMapped(role);
}

bool PlainCases::record(const double* numbers, CompactRecord& out) const {
    // The values as storeCaseValue takes them: the file's missing value as -99, a role without a
    // variable at 0.
    std::array<double, NumVariableRoles + 1> v{};
    std::array<int, NumVariableRoles + 1> i{};
    for (std::size_t k = 0; k < roles_.size(); ++k) {
        const auto role = static_cast<std::size_t>(roles_[k]);
        v[role] = checkedValue(numbers[k], systemMissing_);
        if (role == 1) continue;  // a weight is no whole number
        if (!wholePart(v[role], i[role])) return false;  // a message of its case
    }
    const int stratum = i[2], cluster = i[3], interview = i[4], dob = i[5], status = i[6], ageDeath = i[7];
    if (!(v[1] > 0) || cluster == -99 || stratum == -99) return false;
    if (interviewMapped_ && !isPlausibleDate(interview)) return false;  // also a missing one
    // A fraction of a month is kept beside the records, and is a note of the file.
    if (!isPlausibleDate(dob) || v[5] != dob || v[7] != ageDeath) return false;
    // Still births, miscarriages and abortions are counted apart.
    if (status != Dead && status != Alive) return false;
    if (status == Alive && i[8] == -99) return false;
    if (interviewMapped_ && dob > interview) return false;
    if (status == Dead) {
        if (ageDeath == -99 || ageDeath < 0 || ageDeath > std::numeric_limits<std::int16_t>::max()) return false;
        if (interviewMapped_ && static_cast<std::int64_t>(dob) + ageDeath > interview) return false;
    } else if (ageDeath < std::numeric_limits<std::int16_t>::min() || ageDeath > std::numeric_limits<std::int16_t>::max()) {
        return false;
    }
    int factor = 0;
    if (factorMapped_) {
        const double value = v[15];
        if (value == -99.0 || isWealthScore(value)) return false;
        factor = recodeWealthGroup(*settings_, i[15]);
        // A recoded group keeps its value as read beside the records.
        if (value != factor || factor > MaxFactorValues) return false;
        if (factorChecked_ && (factor < 1 || (largestLabel_ > 0 && factor > largestLabel_))) return false;
    }
    out = CompactRecord{};
    out.weight = v[1];
    out.factor = factor;
    out.cluster = cluster;
    out.stratum = stratum;
    out.interviewDate = static_cast<std::int16_t>(interview);
    out.dob = static_cast<std::int16_t>(dob);
    out.ageDeath = static_cast<std::int16_t>(ageDeath);
    out.outcome = static_cast<std::int8_t>(status);
    return true;
}

void CasePipeline::countAcceptedCase(const CompactRecord& c) {
    FileDiagnostics& dg = scratch_.diagnostics;
    if (kind_ == FBH) {
        if (c.dob > dg.latestBirth) dg.latestBirth = c.dob;
        if (c.dob > 0 && c.dob < dg.earliestBirth) dg.earliestBirth = c.dob;
        if (c.outcome == Dead) dg.numDeaths = checkedAdd(dg.numDeaths, 1);
    }
    dg.sumInterviewDates += c.interviewDate;
    if (c.interviewDate > dg.lastSurveyDate) dg.lastSurveyDate = c.interviewDate;
    if (c.interviewDate < dg.firstSurveyDate) dg.firstSurveyDate = c.interviewDate;
}

void CasePipeline::finishCases() {
    if (casesFinished_) return;
    casesFinished_ = true;
    pageTaker_.stop();
    if (!isMapped(15)) return;
    // A factor without a value gets its one line from the open road, which says what that means
    // for the results.
    if (factorTally_.values() > 0) scratch_.diagnostics.factorKindNote = factorTally_.verdict(variableNames_[15]);
    if (factorTally_.holdsScores())
        takeFactorAsScores();
    else
        rejectScoresAmongCodes();
    pendingScores_ = {};
    pendingTexts_ = {};
}

void CasePipeline::rejectScoresAmongCodes() {
    if (pendingScores_.empty()) return;
    FileDiagnostics& dg = scratch_.diagnostics;
    // Each message goes where its case left the list, so the messages keep the order of the file.
    std::vector<std::string>& messages = scratch_.messageList;
    std::vector<std::string> merged;
    merged.reserve(messages.size() + pendingScores_.size());
    std::size_t next = 0;
    const auto addPending = [&](const PendingScore& p) {
        std::string text = placeText(p.place) + ": " + pendingTexts_.substr(p.textAt, p.textSize) +
                           " is no group code, and the factor holds group codes";
        dg.errorsFound = checkedAdd(dg.errorsFound, 1);
        dg.numErrorsFound[14] = checkedAdd(dg.numErrorsFound[14], 1);
        if (dg.firstErrorMessage[14].empty()) dg.firstErrorMessage[14] = text;
        merged.push_back(std::move(text));
    };
    for (std::size_t i = 0; i <= messages.size(); ++i) {
        while (next < pendingScores_.size() && pendingScores_[next].messagesBefore == i) addPending(pendingScores_[next++]);
        if (i < messages.size()) merged.push_back(std::move(messages[i]));
    }
    messages = std::move(merged);
    codeMessages_.clear();

    // The cases leave the records, and what the accepted cases count is counted again without
    // them, the clusters too: a cluster of only such cases would still count in k.
    CaseRecords& records = scratch_.records;
    std::vector<std::size_t> dropped;
    dropped.reserve(pendingScores_.size());
    for (const PendingScore& p : pendingScores_) dropped.push_back(p.record);
    records.erase(dropped);
    dg.latestBirth = seed_.latestBirth;
    dg.earliestBirth = seed_.earliestBirth;
    dg.numDeaths = seed_.numDeaths;
    dg.sumInterviewDates = seed_.sumInterviewDates;
    dg.lastSurveyDate = seed_.lastSurveyDate;
    dg.firstSurveyDate = seed_.firstSurveyDate;
    scratch_.clusterStrata.resetVars(scratch_.settings);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CompactRecord& c = records.record(i);
        records.setClusterEntry(i, scratch_.clusterStrata.addcluster(c.stratum, c.cluster));
        countAcceptedCase(c);
    }
    dg.numCases = static_cast<int>(records.size());
}

void CasePipeline::reserveCases(long cases) {
    if (cases <= 0) return;
    expected_ = cases;
    // A count that cannot be had (a damaged header's) gets no room: the records then grow
    // block by block as they come.
    scratch_.records.reserve(static_cast<std::size_t>(cases));
    pageTaker_.start(scratch_.records.roomData(), scratch_.records.room() * sizeof(CompactRecord));
}

void CasePipeline::commit(RunState& program) {
    finishCases();  // which stops the page taker
    program.settings = std::move(scratch_.settings);
    program.diagnostics = scratch_.diagnostics;
    program.records = std::move(scratch_.records);
    program.messageList = std::move(scratch_.messageList);
    program.clusterStrata = std::move(scratch_.clusterStrata);
}

void discardFailedRead(RunState& program, const std::string& message) {
    program.records.clear();
    resetRunState(program);
    program.clusterStrata.resetVars(program.settings);
    program.diagnostics.stopProcessing = true;
    program.messageList = {message};
}

}  // namespace kestrum::input
