// How results name the factor, its groups and the ratios of its first two groups: by the
// factor's own label and its value labels, and by the sexes only where the two groups are the
// child's sexes, so that estimates by residence or wealth are never filed as estimates by sex.
// Reads the run settings only. No Qt.
#pragma once

#include <string>

#include "core/AnalysisSettings.h"

namespace kestrum {

/// The sex a value label names: the whole label, blanks aside, in any letter case, is a word
/// for males ("male", "Boys", "HOMMES", ...) or for females ("female", "girls", "femmes", ...).
enum class LabelSex { None, Male, Female };
LabelSex sexOfLabel(const std::string& label);

/// True when the factor has exactly two groups and one is labelled male, the other female.
bool factorGroupsAreSexes(const AnalysisSettings& cs);

/// The factor as results name it: its label, or its variable name when it has no label.
std::string factorLabel(const AnalysisSettings& cs);

/// The factor as the log and the documentation name it: its variable name, then its label when
/// it has one that is not the name again ("v025 Type of place of residence", "v025_code").
std::string factorNameAndLabel(const AnalysisSettings& cs);

/// Group v of the factor (1..maxValueLabels) as results name it: its value label, or its code
/// when the label is empty. Throws std::out_of_range beyond the value list.
std::string groupLabel(const AnalysisSettings& cs, int v);

/// True when the ratios of group 1 over group 2 are named for the factor and its groups: a
/// factor of two or more groups that are not the sexes. The sexes keep the sex-ratio names,
/// and without two groups there is nothing to name.
bool namesRatiosByGroups(const AnalysisSettings& cs);

/// The two groups a ratio measure compares, group 1 over group 2: "urban/rural". Empty when
/// the factor has fewer than two groups.
std::string ratioGroupsLabel(const AnalysisSettings& cs);

}  // namespace kestrum
