// The reference workbook is read whole at start-up: the package's relationships lead from the
// workbook part to each worksheet, whose cells are kept as numbers or texts (shared, inline and
// formula strings). Element names are compared by their local part, since writers are free to
// use prefixes; part names without regard to case, as Excel does. The row readers follow the
// reference workbook's fixed columns; a missing sheet reads as one without rows.
#include "ExtraData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>

#include <pugixml.hpp>
#include <zip.h>

namespace kestrum::output {

namespace {

/// No part of the reference workbook comes near this; a larger one means a damaged package.
constexpr std::size_t MaxPartBytes = std::size_t{1} << 28;
/// The largest sheet a workbook can hold.
constexpr long MaxRows = 1048576;
constexpr long MaxColumns = 16384;

const ExtraCell EmptyCell{};

std::string_view localName(const char* qualified) {
    std::string_view n(qualified);
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node childNamed(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && localName(n.name()) == local) return n;
    return {};
}

/// The attribute with this local name; with prefixed set, only one in some namespace (r:id).
const char* attributeNamed(pugi::xml_node node, std::string_view local, bool prefixed = false) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        if (localName(a.name()) == local && (!prefixed || name.size() > local.size())) return a.value();
    }
    return nullptr;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

/// Blanks as the reference rows are trimmed: every character up to the space.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

std::optional<double> parseNumber(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    if (s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

struct XmlPart {
    std::string bytes;
    pugi::xml_document doc;
};

/// The zip package, held open while its parts are read.
class Package {
public:
    Package(const std::string& name, std::string_view bytes) : name_(name) {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        if (src != nullptr) {
            zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
            if (zip_ == nullptr) zip_source_free(src);
        }
        if (zip_ == nullptr) {
            const std::string why = zip_error_strerror(&err);
            zip_error_fini(&err);
            fail("not an XLSX workbook (" + why + ")");
        }
        zip_error_fini(&err);
    }
    ~Package() {
        if (zip_ != nullptr) zip_discard(zip_);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    /// The part parsed in place; false when the package has no such part.
    bool xml(const std::string& partName, XmlPart& out) {
        const zip_int64_t index = zip_name_locate(zip_, partName.c_str(), ZIP_FL_NOCASE);
        if (index < 0) return false;
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (f == nullptr) fail("cannot read part " + partName + " (" + zip_strerror(zip_) + ")");
        out.bytes.clear();
        char buf[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                const std::string why = zip_file_strerror(f);
                zip_fclose(f);
                fail("cannot read part " + partName + " (" + why + ")");
            }
            if (n == 0) break;
            out.bytes.append(buf, static_cast<std::size_t>(n));
            if (out.bytes.size() > MaxPartBytes) {
                zip_fclose(f);
                fail("part " + partName + " is too large");
            }
        }
        zip_fclose(f);
        const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
        const pugi::xml_parse_result r = out.doc.load_buffer_inplace(out.bytes.data(), out.bytes.size(), options);
        if (!r) fail("part " + partName + " is not well-formed XML (" + r.description() + ")");
        return true;
    }

    [[noreturn]] void fail(const std::string& reason) const { throw ExtraDataError(name_ + ": " + reason); }

private:
    std::string name_;
    zip_t* zip_ = nullptr;
};

/// A relationship target as a part name, relative to the folder of the part that holds it.
std::string resolveTarget(std::string_view sourceFolder, std::string_view target) {
    const std::string joined =
        target.starts_with('/') ? std::string(target.substr(1)) : std::string(sourceFolder) + std::string(target);
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (pos <= joined.size()) {
        std::size_t slash = joined.find('/', pos);
        if (slash == std::string::npos) slash = joined.size();
        const std::string seg = joined.substr(pos, slash - pos);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string folderOf(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

std::string relsOf(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    const std::string file = slash == std::string::npos ? partName : partName.substr(slash + 1);
    return folderOf(partName) + "_rels/" + file + ".rels";
}

/// The text of a shared or inline string: its <t>, or the <t> of every rich-text run.
void appendStringItem(pugi::xml_node item, std::string& out) {
    for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const std::string_view ln = localName(n.name());
        if (ln == "t") {
            out += n.text().get();
        } else if (ln == "r") {
            for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
                if (t.type() == pugi::node_element && localName(t.name()) == "t") out += t.text().get();
        }
    }
}

/// "AB12" as a zero-based row and column; false for anything else.
bool parseCellRef(std::string_view ref, int& row, int& col) {
    std::size_t i = 0;
    long c = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + ((ref[i] | 0x20) - 'a' + 1);
        if (c > MaxColumns) return false;
        ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    long r = 0;
    const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (ec != std::errc() || end != ref.data() + ref.size() || r < 1 || r > MaxRows) return false;
    row = static_cast<int>(r - 1);
    col = static_cast<int>(c - 1);
    return true;
}

ExtraSheet readSheet(Package& pkg, const std::string& sheetName, const std::string& partName,
                     const std::vector<std::string>& shared) {
    XmlPart ws;
    if (!pkg.xml(partName, ws)) pkg.fail("the part of sheet \"" + sheetName + "\" (" + partName + ") is missing");
    const pugi::xml_node worksheet = childNamed(ws.doc, "worksheet");
    if (!worksheet) pkg.fail("sheet \"" + sheetName + "\" is not a worksheet");
    ExtraSheet sheet;
    int row = -1;
    for (pugi::xml_node r = childNamed(worksheet, "sheetData").first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || localName(r.name()) != "row") continue;
        if (const char* rr = attributeNamed(r, "r")) {
            long n = 0;
            const std::string_view s(rr);
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (ec != std::errc() || end != s.data() + s.size() || n < 1 || n > MaxRows)
                pkg.fail("row number \"" + std::string(s) + "\" of sheet \"" + sheetName + "\" is not valid");
            row = static_cast<int>(n - 1);
        } else {
            if (row + 1 >= MaxRows) pkg.fail("sheet \"" + sheetName + "\" has more rows than a workbook can hold");
            ++row;
        }
        int col = -1;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || localName(c.name()) != "c") continue;
            int cellRow = row;
            if (const char* ref = attributeNamed(c, "r")) {
                if (!parseCellRef(ref, cellRow, col))
                    pkg.fail("cell reference \"" + std::string(ref) + "\" of sheet \"" + sheetName + "\" is not valid");
            } else {
                if (col + 1 >= MaxColumns) pkg.fail("a row of sheet \"" + sheetName + "\" has too many cells");
                ++col;
            }
            const char* t = attributeNamed(c, "t");
            const std::string_view type = t != nullptr ? t : "n";
            ExtraCell cell;
            if (type == "inlineStr") {
                const pugi::xml_node is = childNamed(c, "is");
                if (!is) continue;
                cell.kind = ExtraCell::Text;
                appendStringItem(is, cell.text);
            } else {
                const pugi::xml_node v = childNamed(c, "v");
                if (!v) continue;
                const std::string_view value = v.text().get();
                if (type == "s") {
                    const std::optional<double> index = parseNumber(value);
                    if (!index || *index < 0 || *index >= static_cast<double>(shared.size()) ||
                        *index != std::floor(*index))
                        pkg.fail("a cell of sheet \"" + sheetName + "\" refers to shared string \"" +
                                 std::string(value) + "\", which the workbook does not have");
                    cell.kind = ExtraCell::Text;
                    cell.text = shared[static_cast<std::size_t>(*index)];
                } else if (type == "n" || type == "b") {
                    if (const std::optional<double> d = parseNumber(value)) {
                        cell.kind = ExtraCell::Number;
                        cell.number = *d;
                    } else {
                        cell.kind = ExtraCell::Text;
                        cell.text = value;
                    }
                } else {
                    cell.kind = ExtraCell::Text;  // formula text, error value, date as text
                    cell.text = value;
                }
            }
            sheet.set(cellRow, col, std::move(cell));
        }
    }
    return sheet;
}

const ExtraSheet* sheetOf(const ExtraDataBook& holder, std::string_view name) { return holder.sheet(name); }

/// Whether the data of the sheet end at this row (column A, trimmed, is empty).
bool atEnd(const ExtraSheet& s, int row) { return trimmed(s.text(row, 0)).empty(); }

/// a..z to A..Z; every other character as it is.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

constexpr const char* FullBirthHistories = "Survey/Census with Full Birth Histories";

/// Whether an "IGME" row is one the charts take: both sexes, all wealth groups, a full birth
/// history, and an infant and a child rate.
bool usableIGMERow(const ExtraSheet& s, int row) {
    return s.text(row, 2) == "Total" && s.text(row, 3) == "Total" && s.text(row, 17) == FullBirthHistories &&
           s.number(row, 9) != 0 && s.number(row, 10) != 0;
}

void readIGMEValues(const ExtraSheet& s, int row, RateData& record) {
    record.IMR = s.number(row, 9);
    record.CHILD = s.number(row, 10);
    record.NEO = s.number(row, 8);
    record.U5MR = s.number(row, 11);
    record.IncNEO = s.integer(row, 12) != 0;
    record.IncIMR = s.integer(row, 13) != 0;
    record.IncCHILD = s.integer(row, 14) != 0;
    record.IncU5MR = s.integer(row, 15) != 0;
    record.Refdate = s.number(row, 5);
}

/// The row of country in "Classification", or -1: the search stops at the first name that does
/// not order before it, so the sheet must be sorted by character codes.
int classificationRow(const ExtraSheet& s, const std::string& country) {
    int r = 1;
    for (;;) {
        const std::string text = s.text(r, 0);
        const std::string_view a = trimmed(text);
        if (a.empty() || !(a < std::string_view(country))) break;
        ++r;
    }
    return trimmed(s.text(r, 0)) == country ? r : -1;
}

}  // namespace

// --- ExtraSheet ---------------------------------------------------------------------------------

const ExtraCell& ExtraSheet::cell(int row, int col) const {
    if (row < 0 || col < 0 || row >= static_cast<int>(rows_.size())) return EmptyCell;
    const auto& r = rows_[static_cast<std::size_t>(row)];
    return col < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(col)] : EmptyCell;
}

std::string ExtraSheet::text(int row, int col) const {
    const ExtraCell& c = cell(row, col);
    if (c.kind == ExtraCell::Text) return c.text;
    if (c.kind == ExtraCell::Empty) return {};
    char buf[32];
    // The shortest decimal that reads back as the same number, as a cell shows it.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, c.number);
        if (std::strtod(buf, nullptr) == c.number) break;
    }
    return buf;
}

double ExtraSheet::number(int row, int col) const {
    const ExtraCell& c = cell(row, col);
    if (c.kind == ExtraCell::Number) return c.number;
    if (c.kind == ExtraCell::Text) return parseNumber(c.text).value_or(0.0);
    return 0;
}

long long ExtraSheet::integer(int row, int col) const {
    const double v = number(row, col);
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
    return static_cast<long long>(v);
}

void ExtraSheet::set(int row, int col, ExtraCell value) {
    if (row < 0 || col < 0) return;
    if (row >= static_cast<int>(rows_.size())) rows_.resize(static_cast<std::size_t>(row) + 1);
    auto& r = rows_[static_cast<std::size_t>(row)];
    if (col >= static_cast<int>(r.size())) r.resize(static_cast<std::size_t>(col) + 1);
    r[static_cast<std::size_t>(col)] = std::move(value);
}

// --- ExtraDataBook ------------------------------------------------------------------------------

const ExtraSheet* ExtraDataBook::sheet(std::string_view name) const {
    const auto it = sheets_.find(name);
    return it == sheets_.end() ? nullptr : &it->second;
}

void ExtraDataBook::assign(std::string fileName, std::map<std::string, ExtraSheet, std::less<>> sheets) {
    sheets_ = std::move(sheets);
    fileName_ = std::move(fileName);
    error_.clear();
    open_ = true;
}

void ExtraDataBook::fail(std::string fileName, std::string error) {
    sheets_.clear();
    fileName_ = std::move(fileName);
    error_ = std::move(error);
    open_ = false;
}

ExtraDataBook& TheExtraDataBook() {
    static ExtraDataBook book;
    return book;
}

namespace ExtraData {

std::string ExtraDataPath(const std::string& cdataFolder) {
    std::string path = cdataFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "ExtraData.xlsx";
}

std::map<std::string, ExtraSheet, std::less<>> ReadWorkbookSheets(const std::string& name, std::string_view bytes) {
    Package pkg(name, bytes);

    std::string workbookPart = "xl/workbook.xml";
    {
        XmlPart rels;
        if (pkg.xml("_rels/.rels", rels))
            for (pugi::xml_node r = childNamed(rels.doc, "Relationships").first_child(); r; r = r.next_sibling()) {
                const char* type = attributeNamed(r, "Type");
                const char* target = attributeNamed(r, "Target");
                if (type != nullptr && target != nullptr && endsWith(type, "/officeDocument")) {
                    workbookPart = resolveTarget("", target);
                    break;
                }
            }
    }

    std::vector<std::pair<std::string, std::string>> sheetIds;  // sheet name, relationship id
    {
        XmlPart wb;
        if (!pkg.xml(workbookPart, wb)) pkg.fail("not an XLSX workbook (it has no workbook part)");
        const pugi::xml_node sheets = childNamed(childNamed(wb.doc, "workbook"), "sheets");
        for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
            if (s.type() != pugi::node_element || localName(s.name()) != "sheet") continue;
            const char* name = attributeNamed(s, "name");
            const char* id = attributeNamed(s, "id", true);
            if (name != nullptr && id != nullptr) sheetIds.emplace_back(name, id);
        }
    }

    std::map<std::string, std::string> targets;  // relationship id -> sheet part (worksheets only)
    std::string sharedPart;
    {
        XmlPart rels;
        if (!pkg.xml(relsOf(workbookPart), rels)) pkg.fail("the workbook has no relationships part");
        for (pugi::xml_node r = childNamed(rels.doc, "Relationships").first_child(); r; r = r.next_sibling()) {
            const char* type = attributeNamed(r, "Type");
            const char* target = attributeNamed(r, "Target");
            const char* id = attributeNamed(r, "Id");
            if (type == nullptr || target == nullptr) continue;
            if (endsWith(type, "/worksheet") && id != nullptr)
                targets[id] = resolveTarget(folderOf(workbookPart), target);
            else if (endsWith(type, "/sharedStrings") && sharedPart.empty())
                sharedPart = resolveTarget(folderOf(workbookPart), target);
        }
    }

    std::vector<std::string> shared;
    if (!sharedPart.empty()) {
        XmlPart sst;
        if (pkg.xml(sharedPart, sst))
            for (pugi::xml_node si = childNamed(sst.doc, "sst").first_child(); si; si = si.next_sibling())
                if (si.type() == pugi::node_element && localName(si.name()) == "si")
                    appendStringItem(si, shared.emplace_back());
    }

    std::map<std::string, ExtraSheet, std::less<>> out;
    for (const auto& [sheetName, id] : sheetIds) {
        const auto it = targets.find(id);
        if (it == targets.end()) continue;  // a chart sheet or a dangling entry holds no cells
        out[sheetName] = readSheet(pkg, sheetName, it->second, shared);
    }
    return out;
}

bool OpenExtraDataFile(ExtraDataBook& holder, const std::string& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ExtraDataError(path + ": the file cannot be opened");
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw ExtraDataError(path + ": the file cannot be read");
        holder.assign(path, ReadWorkbookSheets(path, bytes));
        return true;
    } catch (const std::exception& e) {
        holder.fail(path, e.what());
        return false;
    }
}

bool OpenExtraData(ExtraDataBook& holder, const std::string& cdataFolder) {
    return OpenExtraDataFile(holder, ExtraDataPath(cdataFolder));
}

bool ReadHMDRow(const ExtraDataBook& holder, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "HMD");
    if (s == nullptr || atEnd(*s, row)) return false;
    record.IMR = s->number(row, 1);
    record.CHILD = s->number(row, 2);
    record.U5MR = s->number(row, 3);
    record.DataLabel = s->text(row, 4) + " " + s->text(row, 0);
    record.Country = s->text(row, 0);
    ++row;
    return true;
}

bool ReadDHSRow(const ExtraDataBook& holder, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "DHS");
    if (s == nullptr || atEnd(*s, row)) return false;
    record.NEO = s->number(row, 2);
    record.IMR = s->number(row, 3);
    record.CHILD = s->number(row, 4);
    record.U5MR = s->number(row, 5);
    record.DataLabel = s->text(row, 0) + " " + s->text(row, 1);
    record.Country = s->text(row, 0);
    ++row;
    return true;
}

bool ReadLTFullRow(const ExtraDataBook& holder, int& row, int key, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "LTFULL");
    if (s == nullptr || atEnd(*s, row)) return false;
    if (s->integer(row, 0) != key) return false;
    record.IMR = s->number(row, 2);
    record.U5MR = s->number(row, 3);
    record.CHILD = s->number(row, 4);
    ++row;
    return true;
}

bool ReadIGMECountryRow(const ExtraDataBook& holder, const std::string& country, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "IGME");
    if (s == nullptr) return false;
    const std::string wanted = upperAscii(country);
    for (; !atEnd(*s, row); ++row) {
        if (upperAscii(s->text(row, 0)) != wanted || !usableIGMERow(*s, row)) continue;
        readIGMEValues(*s, row, record);
        record.DataLabel = std::string(trimmed(s->text(row, 1)));
        record.Time = std::string(trimmed(s->text(row, 4)));
        record.Country = std::string(trimmed(s->text(row, 0)));
        ++row;
        return true;
    }
    return false;
}

bool ReadIGMERow(const ExtraDataBook& holder, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "IGME");
    if (s == nullptr) return false;
    for (; !atEnd(*s, row); ++row) {
        if (!usableIGMERow(*s, row)) continue;
        readIGMEValues(*s, row, record);
        record.DataLabel = s->text(row, 0) + " " + s->text(row, 1);
        record.Country = s->text(row, 0);
        ++row;
        return true;
    }
    return false;
}

std::string RegionOfCountry(const ExtraDataBook& holder, const std::string& country, int classification) {
    const ExtraSheet* s = sheetOf(holder, "Classification");
    if (s == nullptr) return "country not found";
    const int r = classificationRow(*s, country);
    if (r < 0) return "country not found";
    return std::string(trimmed(s->text(r, 6 + classification)));
}

int RegionDiffers(const ExtraDataBook& holder, const std::string& country, int classification,
                  const std::string& region) {
    const ExtraSheet* s = sheetOf(holder, "Classification");
    if (s == nullptr) return 1;
    const int r = classificationRow(*s, country);
    if (r < 0) return 1;
    return trimmed(s->text(r, 6 + classification)) == region ? 0 : 1;
}

tEsttype EstimateTypeIndex(std::string_view text) {
    static constexpr std::pair<std::string_view, tEsttype> Texts[] = {
        {"HMIS", teHMIS},
        {"Others", teOthers},
        {"Population Based Study", tePopbased},
        {"Survey with Full Pregnancy History", teFullPregnacy},
        {"Survey with Reproductive Calendar", teRepCal},
        {"Survey/Census with Full Birth Histories", teFull},
        {"Survey/Census with Household deaths", teHouse},
        {"Survey/Census with Sibling Survival Histories", teSibling},
        {"Survey/Census with Summary Birth Histories", teSummary},
        {"Vital Registration", teVital},
        {"Estimate", teNone},
    };
    for (const auto& [t, member] : Texts)
        if (t == text) return member;
    return teNone;
}

}  // namespace ExtraData

}  // namespace kestrum::output
