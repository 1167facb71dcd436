// The survey's country as the reference data name it: the charts look a country up in the
// comparison database and the reference workbook by the names tools/make_extradata wrote, so a
// survey label's "kenya", "Côte d'Ivoire" or a country code must first be turned into that name.
// Reads the "Classification" sheet (column A the name, B the ISO3 code) and the country table.
// No run state, no Qt.
#pragma once

#include <string>
#include <string_view>

#include "core/ReferenceWorkbook.h"

namespace kestrum::charts {

/// name for comparison: ASCII letters in lower case and digits only, accented Latin letters
/// (UTF-8 or Latin-1) as their base letters; blanks, punctuation and other characters dropped.
std::string foldCountryName(std::string_view name);

/// The ISO 3166-1 alpha-3 code of a survey's country: the country table's row of the name (its
/// own search key), else of the name folded, else of code (alpha-3, alpha-2 or M49 numeric, as
/// the survey label's lookup may have set it); empty when none is found.
std::string surveyCountryIso3(const std::string& country, const std::string& code);

struct ReferenceCountry {
    /// The name to look the country up by: the reference data's when matched, else country as given.
    std::string name;
    bool matched = false;
};

/// Matches the survey's country to the reference data: by its ISO3 code (surveyCountryIso3)
/// against column B of "Classification", else by its folded name against the folded names of
/// column A. Without a "Classification" sheet a country with a code takes the country table's
/// name, which is the name the shipped data use.
ReferenceCountry matchReferenceCountry(const ReferenceWorkbook& book, const std::string& country, const std::string& code);

}  // namespace kestrum::charts
