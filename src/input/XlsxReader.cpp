// The first sheet of an XLSX package: _rels/.rels names the workbook part, the workbook's first
// <sheet> names a relationship, and that relationship the sheet part. Element and attribute
// names are compared by their local part, since writers are free to use prefixes ("x:c").
// Part names are looked up without regard to case, as Excel itself does.
#include "XlsxReader.h"

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <pugixml.hpp>
#include <zip.h>

#include "CasePipeline.h"
#include "InputText.h"

namespace kestrum::input {

namespace {

/// No part of a real workbook comes near this; a larger one is a damaged or hostile package.
constexpr std::size_t MaxPartBytes = std::size_t{1} << 30;

std::string_view localName(const char* qualified) {
    std::string_view n(qualified);
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && localName(n.name()) == local) return n;
    return {};
}

/// The attribute with this local name; with prefixed set, only one in some namespace (r:id, not
/// a plain id).
const char* attribute(pugi::xml_node node, std::string_view local, bool prefixed = false) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        if (localName(a.name()) == local && (!prefixed || name.size() > local.size())) return a.value();
    }
    return nullptr;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

/// An XML part and the parsed document that points into its bytes; never moved once filled.
struct XmlPart {
    std::string bytes;
    pugi::xml_document doc;
};

class Package {
public:
    Package(const std::string& name, std::string_view bytes) : name_(name) {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        if (src == nullptr) fail(err);
        zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
        if (zip_ == nullptr) {
            zip_source_free(src);
            fail(err);
        }
        zip_error_fini(&err);
    }
    ~Package() {
        if (zip_ != nullptr) zip_discard(zip_);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    /// The bytes of a part, or nothing when the package has no such part.
    std::optional<std::string> part(const std::string& partName) {
        const zip_int64_t index = zip_name_locate(zip_, partName.c_str(), ZIP_FL_NOCASE);
        if (index < 0) return std::nullopt;
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (f == nullptr) throw ReadError(name_, "cannot read part " + partName + " (" + zip_strerror(zip_) + ")");
        std::string out;
        char buf[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                const std::string why = zip_file_strerror(f);
                zip_fclose(f);
                throw ReadError(name_, "cannot read part " + partName + " (" + why + ")");
            }
            if (n == 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            if (out.size() > MaxPartBytes) {
                zip_fclose(f);
                throw ReadError(name_, "part " + partName + " is too large");
            }
        }
        zip_fclose(f);
        return out;
    }

    /// The part parsed in place, so a large sheet is held once; false when it is absent.
    bool xml(const std::string& partName, XmlPart& out) {
        std::optional<std::string> bytes = part(partName);
        if (!bytes) return false;
        out.bytes = std::move(*bytes);
        const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
        const pugi::xml_parse_result r = out.doc.load_buffer_inplace(out.bytes.data(), out.bytes.size(), options);
        if (!r) throw ReadError(name_, "part " + partName + " is not well-formed XML (" + r.description() + ")");
        return true;
    }

    [[noreturn]] void fail(std::string_view reason) const { throw ReadError(name_, std::string(reason)); }

private:
    [[noreturn]] void fail(zip_error_t& err) const {
        const std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw ReadError(name_, "not an XLSX workbook (" + why + ")");
    }

    std::string name_;
    zip_t* zip_ = nullptr;
};

/// A relationship target as a part name: absolute targets start at the package root, others
/// at the folder of the part that holds the relationship.
std::string resolveTarget(std::string_view sourceFolder, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(sourceFolder) + std::string(target);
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
    for (const std::string& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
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

/// The text of a shared or inline string: its plain <t>, or the <t> of every rich-text run;
/// phonetic runs (<rPh>) are readings, not text.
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
        if (c > XlsxMaxColumns) return false;
        ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    long r = 0;
    const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (ec != std::errc() || end != ref.data() + ref.size() || r < 1 || r > XlsxMaxRows) return false;
    row = static_cast<int>(r - 1);
    col = static_cast<int>(c - 1);
    return true;
}

/// What the workbook part and its relationships say: where the workbook part is, the sheets in workbook order, the
/// relationships by id, and the shared strings.
struct WorkbookLayout {
    struct SheetEntry {
        std::string name;
        const char* relId = nullptr;  // points into the workbook part's document
    };
    struct Relationship {
        std::string type, part;
    };
    std::string workbookPart = "xl/workbook.xml";
    XmlPart workbook;
    std::vector<SheetEntry> sheets;
    std::map<std::string, Relationship, std::less<>> relationships;
    std::vector<std::string> shared;
};

/// The workbook part and its list of sheets.
void readSheets(Package& pkg, WorkbookLayout& layout) {
    std::string& workbookPart = layout.workbookPart;
    {
        XmlPart rels;
        if (pkg.xml("_rels/.rels", rels)) {
            for (pugi::xml_node r = child(rels.doc, "Relationships").first_child(); r; r = r.next_sibling()) {
                const char* type = attribute(r, "Type");
                const char* target = attribute(r, "Target");
                if (type != nullptr && target != nullptr && endsWith(type, "/officeDocument")) {
                    workbookPart = resolveTarget("", target);
                    break;
                }
            }
        }
    }

    if (!pkg.xml(workbookPart, layout.workbook)) pkg.fail("not an XLSX workbook (it has no workbook part)");
    const pugi::xml_node sheets = child(child(layout.workbook.doc, "workbook"), "sheets");
    for (pugi::xml_node sheet = sheets.first_child(); sheet; sheet = sheet.next_sibling()) {
        if (sheet.type() != pugi::node_element || localName(sheet.name()) != "sheet") continue;
        const char* name = attribute(sheet, "name");
        layout.sheets.push_back({name != nullptr ? name : "", attribute(sheet, "id", true)});
    }
}

/// The workbook's relationships and its shared strings.
void readRelationships(Package& pkg, WorkbookLayout& layout) {
    const std::string& workbookPart = layout.workbookPart;
    std::string sharedPart;
    XmlPart rels;
    if (!pkg.xml(relsOf(workbookPart), rels)) pkg.fail("the workbook has no relationships part");
    for (pugi::xml_node r = child(rels.doc, "Relationships").first_child(); r; r = r.next_sibling()) {
        const char* type = attribute(r, "Type");
        const char* target = attribute(r, "Target");
        const char* id = attribute(r, "Id");
        if (type == nullptr || target == nullptr) continue;
        const std::string part = resolveTarget(folderOf(workbookPart), target);
        if (id != nullptr) layout.relationships.try_emplace(id, WorkbookLayout::Relationship{type, part});
        if (endsWith(type, "/sharedStrings") && sharedPart.empty()) sharedPart = part;
    }

    if (!sharedPart.empty()) {
        XmlPart sst;
        if (pkg.xml(sharedPart, sst)) {
            for (pugi::xml_node si = child(sst.doc, "sst").first_child(); si; si = si.next_sibling()) {
                if (si.type() != pugi::node_element || localName(si.name()) != "si") continue;
                appendStringItem(si, layout.shared.emplace_back());
            }
        }
    }
}

/// The cells of one worksheet part to sink; where names the sheet in messages ("the first
/// sheet", "sheet \"IGME\"").
void readWorksheet(Package& pkg, const std::string& sheetPart, const std::string& where,
                   const std::vector<std::string>& shared, SheetCellSink& sink) {
    XmlPart ws;
    if (!pkg.xml(sheetPart, ws)) pkg.fail("the part of " + where + " (" + sheetPart + ") is missing");
    const pugi::xml_node worksheet = child(ws.doc, "worksheet");
    if (!worksheet) pkg.fail(where + " is not a worksheet");
    const pugi::xml_node sheetData = child(worksheet, "sheetData");

    std::string text;
    int row = -1;
    for (pugi::xml_node r = sheetData.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || localName(r.name()) != "row") continue;
        if (const char* rr = attribute(r, "r")) {
            long n = 0;
            const std::string_view s(rr);
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (ec != std::errc() || end != s.data() + s.size() || n < 1 || n > XlsxMaxRows)
                pkg.fail("row number \"" + std::string(s) + "\" of " + where + " is not valid");
            row = static_cast<int>(n - 1);
        } else {
            if (row + 1 >= XlsxMaxRows) pkg.fail(where + " has more rows than a workbook can hold");
            ++row;
        }
        int col = -1;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || localName(c.name()) != "c") continue;
            int cellRow = row;
            if (const char* ref = attribute(c, "r")) {
                if (!parseCellRef(ref, cellRow, col))
                    pkg.fail("cell reference \"" + std::string(ref) + "\" of " + where + " is not valid");
            } else {
                if (col + 1 >= XlsxMaxColumns) pkg.fail("a row of " + where + " has more cells than a workbook can hold");
                ++col;
            }
            const std::string_view type = attribute(c, "t") ? attribute(c, "t") : "n";
            const pugi::xml_node v = child(c, "v");
            if (type == "inlineStr") {
                const pugi::xml_node is = child(c, "is");
                if (!is) continue;
                text.clear();
                appendStringItem(is, text);
                sink.text(cellRow, col, text);
                continue;
            }
            if (!v) continue;
            const std::string_view value = v.text().get();
            if (type == "s") {
                long index = -1;
                const std::string_view t = TrimBlanks(value);
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), index);
                if (ec != std::errc() || end != t.data() + t.size() || index < 0 ||
                    static_cast<std::size_t>(index) >= shared.size())
                    pkg.fail("a cell of " + where + " refers to shared string \"" + std::string(value) +
                             "\", which the workbook does not have");
                sink.text(cellRow, col, shared[static_cast<std::size_t>(index)]);
            } else if (type == "n" || type == "b") {
                if (const std::optional<double> d = TryParseNumber(value))
                    sink.number(cellRow, col, *d);
                else
                    sink.text(cellRow, col, value);
            } else {
                // str (formula text), e (error value), d (date as text) and unknown kinds.
                sink.text(cellRow, col, value);
            }
        }
    }
}

}  // namespace

void ReadXlsxFirstSheet(const std::string& name, std::string_view bytes, SheetCellSink& sink) {
    Package pkg(name, bytes);
    WorkbookLayout layout;
    readSheets(pkg, layout);
    if (layout.sheets.empty()) pkg.fail("the workbook has no sheets");
    const char* id = layout.sheets.front().relId;
    if (id == nullptr) pkg.fail("the first sheet of the workbook names no part");
    readRelationships(pkg, layout);
    const auto rel = layout.relationships.find(std::string_view(id));
    if (rel == layout.relationships.end())
        pkg.fail("the part of the first sheet is not listed in the workbook's relationships");
    if (endsWith(rel->second.type, "/chartsheet")) pkg.fail("the first sheet is a chart, not a worksheet");
    readWorksheet(pkg, rel->second.part, "the first sheet", layout.shared, sink);
}

void ReadXlsxWorksheets(const std::string& name, std::string_view bytes,
                        const std::function<SheetCellSink*(const std::string& sheetName)>& sinkFor) {
    Package pkg(name, bytes);
    WorkbookLayout layout;
    readSheets(pkg, layout);
    readRelationships(pkg, layout);
    for (const WorkbookLayout::SheetEntry& sheet : layout.sheets) {
        if (sheet.relId == nullptr || sheet.name.empty()) continue;
        const auto rel = layout.relationships.find(std::string_view(sheet.relId));
        // A chart sheet or an entry without a part holds no cells.
        if (rel == layout.relationships.end() || !endsWith(rel->second.type, "/worksheet")) continue;
        if (SheetCellSink* sink = sinkFor(sheet.name))
            readWorksheet(pkg, rel->second.part, "sheet \"" + sheet.name + "\"", layout.shared, *sink);
    }
}

}  // namespace kestrum::input
