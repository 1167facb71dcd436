// The XLSX emitter: the workbook model written through libxlsxwriter, one lxw_format per
// distinct effective cell format, merges with their top-left value, sizes, panes and native
// column charts. libxlsxwriter writes the file only in workbook_close; every code it returns
// is checked and turned into WriteError with its own text. The library names "Microsoft Excel"
// as the application that made the file; libzip then puts this program and its version there.
#include "Emitters.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <locale.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include <xlsxwriter.h>
#include <zip.h>

#include "EmitterSupport.h"
#include "core/ProgramVersion.h"

namespace kestrum::output {

namespace {

struct ZipDiscarder {
    void operator()(zip_t* z) const { zip_discard(z); }
};

struct SourceFreer {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

[[noreturn]] void propertiesNotWritten(const std::string& path, const std::string& reason) {
    throw WriteError(path, "the document properties could not be written (" + reason + ")");
}

/// The text of a libzip error of this code and system error, as zip_open words it.
std::string zipErrorText(int code, int system) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, system);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return reason;
}

/// The extended properties of a written package with this program as their application. The
/// version goes into the name, as other producers do: Excel refuses a file whose AppVersion is
/// not of its own "XX.YYYY" form, so that element, which only Excel's version fits, is left out.
/// The package is changed in memory and written back in place: a package written to a file of
/// its own would be named by libzip with random bytes, and their first draw starts the system's
/// cryptography library, which costs the save tens of milliseconds and a few MB of memory.
void nameTheApplication(const std::string& file, const std::string& path) {
    const char* const part = "docProps/app.xml";
    std::string package;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) propertiesNotWritten(path, zipErrorText(ZIP_ER_OPEN, errno));
        package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) propertiesNotWritten(path, zipErrorText(ZIP_ER_READ, errno));
    }
    zip_error_t opened;
    zip_error_init(&opened);
    // The source owns a copy of the bytes: writing the archive back replaces and frees them.
    const std::size_t size = package.size();
    void* bytes = std::malloc(std::max<std::size_t>(size, 1));
    if (!bytes) propertiesNotWritten(path, "out of memory");
    std::memcpy(bytes, package.data(), size);
    std::string().swap(package);
    std::unique_ptr<zip_source_t, SourceFreer> source(zip_source_buffer_create(bytes, size, 1, &opened));
    if (!source) std::free(bytes);
    zip_t* archive = nullptr;
    if (source) {
        // The archive takes the source over; kept, it holds the changed package after the close.
        zip_source_keep(source.get());
        archive = zip_open_from_source(source.get(), 0, &opened);
    }
    if (!archive) {
        const std::string reason = zip_error_strerror(&opened);
        zip_error_fini(&opened);
        propertiesNotWritten(path, reason);
    }
    zip_error_fini(&opened);
    std::unique_ptr<zip_t, ZipDiscarder> zip(archive);
    auto fail = [&](zip_error_t* error) { propertiesNotWritten(path, zip_error_strerror(error)); };
    std::string xml;
    {
        zip_file_t* f = zip_fopen(zip.get(), part, 0);
        if (!f) fail(zip_get_error(zip.get()));
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) xml.append(buf, static_cast<std::size_t>(n));
        zip_fclose(f);
        if (n < 0) fail(zip_get_error(zip.get()));
    }
    auto replace = [&xml](const std::string& open, const std::string& close, const std::string& element) {
        const std::size_t from = xml.find(open);
        const std::size_t to = from == std::string::npos ? from : xml.find(close, from);
        if (to != std::string::npos) xml.replace(from, to + close.size() - from, element);
    };
    replace("<Application>", "</Application>", "<Application>Kestrum " + programVersion() + "</Application>");
    replace("<AppVersion>", "</AppVersion>", "");
    // The source owns a copy: the buffer must live until zip_close has read it.
    void* copy = std::malloc(xml.size());
    if (!copy) propertiesNotWritten(path, "out of memory");
    std::memcpy(copy, xml.data(), xml.size());
    zip_source_t* replacement = zip_source_buffer(zip.get(), copy, xml.size(), 1);
    if (!replacement) {
        std::free(copy);
        fail(zip_get_error(zip.get()));
    }
    const zip_int64_t index = zip_name_locate(zip.get(), part, 0);
    if (index < 0 || zip_file_replace(zip.get(), static_cast<zip_uint64_t>(index), replacement, 0) < 0) {
        zip_source_free(replacement);
        fail(zip_get_error(zip.get()));
    }
    if (zip_close(zip.get()) < 0) fail(zip_get_error(zip.get()));
    zip.release();  // zip_close freed it
    // The changed package, from the source, over the file's bytes.
    std::string changed;
    if (zip_source_open(source.get()) < 0) fail(zip_source_error(source.get()));
    char buf[1 << 16];
    zip_int64_t n;
    while ((n = zip_source_read(source.get(), buf, sizeof buf)) > 0) changed.append(buf, static_cast<std::size_t>(n));
    zip_source_close(source.get());
    if (n < 0) fail(zip_source_error(source.get()));
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(changed.data(), static_cast<std::streamsize>(changed.size()));
    if (out) out.close();
    if (!out) propertiesNotWritten(path, zipErrorText(ZIP_ER_WRITE, errno));
}

using detail::FormatTable;
using detail::PlacedCell;

struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

/// libxlsxwriter reads a colour of 0 as "not set", so black has its own value.
lxw_color_t lxwColor(std::uint32_t rgb) {
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb & 0xFFFFFF);
}

uint8_t lxwBorder(BorderStyle b) {
    switch (b) {
    case BorderStyle::None: return LXW_BORDER_NONE;
    case BorderStyle::Thin: return LXW_BORDER_THIN;
    case BorderStyle::Medium: return LXW_BORDER_MEDIUM;
    case BorderStyle::Thick: return LXW_BORDER_THICK;
    case BorderStyle::Double: return LXW_BORDER_DOUBLE;
    }
    return LXW_BORDER_NONE;
}

/// Column width in characters and row height in points to pixels, as Excel (and
/// libxlsxwriter's drawing anchors) count them with the default font.
int columnPixels(double width) {
    return width < 1 ? static_cast<int>(width * 12 + 0.5) : static_cast<int>(width * 7 + 0.5) + 5;
}
int rowPixels(double height) { return static_cast<int>(4.0 / 3.0 * height); }

class XlsxWriter {
public:
    /// The book for `path`, written into `file` (the temporary file that stands for it).
    XlsxWriter(const Workbook& book, const std::string& path, const std::string& file, std::vector<std::string>& log)
        : book_(book), path_(path), file_(file), log_(log) {}

    void write() {
        wb_.reset(workbook_new(file_.c_str()));
        if (!wb_) throw WriteError(path_, "the workbook could not be created");
        const std::vector<std::string> names = detail::fileSheetNames(book_, log_);
        if (book_.sheetCount() == 0) {
            // libxlsxwriter would add "Sheet1" on its own; a workbook needs one sheet.
            addWorksheet("Sheet1");
            log_.push_back("The workbook had no sheets; an empty sheet \"Sheet1\" was written to " + path_);
        }
        for (int i = 0; i < book_.sheetCount(); ++i) writeSheet(book_.sheet(i), names[static_cast<std::size_t>(i)]);
        errno = 0;
        const lxw_error closed = workbook_close(wb_.release());
        const int system = errno;
        // The library's text of a file error names no cause ("Zip generic error"); the
        // system's reason (a full disk, no permission) is in errno.
        const bool fileError = closed == LXW_ERROR_CREATING_XLSX_FILE || closed == LXW_ERROR_CREATING_TMPFILE ||
                               closed == LXW_ERROR_READING_TMPFILE || closed == LXW_ERROR_ZIP_FILE_OPERATION ||
                               closed == LXW_ERROR_ZIP_FILE_ADD || closed == LXW_ERROR_ZIP_CLOSE;
        if (closed != LXW_NO_ERROR && fileError && system != 0)
            throw WriteError(path_, std::string(lxw_strerror(closed)) + " (" + std::strerror(system) + ")");
        check(closed);
        nameTheApplication(file_, path_);
    }

private:
    void check(lxw_error e) const {
        if (e != LXW_NO_ERROR) throw WriteError(path_, lxw_strerror(e));
    }

    lxw_worksheet* addWorksheet(const std::string& name) {
        lxw_worksheet* ws = workbook_add_worksheet(wb_.get(), name.c_str());
        if (!ws) throw WriteError(path_, "the sheet \"" + name + "\" could not be added");
        return ws;
    }

    lxw_format* format(int id) {
        if (id == 0) return nullptr;
        if (static_cast<std::size_t>(id) >= lxw_.size()) lxw_.resize(static_cast<std::size_t>(id) + 1, nullptr);
        lxw_format*& f = lxw_[static_cast<std::size_t>(id)];
        if (f) return f;
        f = workbook_add_format(wb_.get());
        if (!f) throw WriteError(path_, "a cell format could not be added");
        const CellFormat& c = formats_.at(id);
        if (c.numberFormat && *c.numberFormat != "General") format_set_num_format(f, c.numberFormat->c_str());
        if (c.hAlign) {
            switch (*c.hAlign) {
            case HAlign::General: break;
            case HAlign::Left: format_set_align(f, LXW_ALIGN_LEFT); break;
            case HAlign::Center: format_set_align(f, LXW_ALIGN_CENTER); break;
            case HAlign::Right: format_set_align(f, LXW_ALIGN_RIGHT); break;
            }
        }
        if (c.vAlign) {
            switch (*c.vAlign) {
            case VAlign::Bottom: break;
            case VAlign::Center: format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
            case VAlign::Top: format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
            }
        }
        if (c.wrap.value_or(false)) format_set_text_wrap(f);
        if (c.fontName) format_set_font_name(f, c.fontName->c_str());
        if (c.fontSize) format_set_font_size(f, *c.fontSize);
        if (c.bold.value_or(false)) format_set_bold(f);
        if (c.italic.value_or(false)) format_set_italic(f);
        if (c.underline.value_or(false)) format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (c.fontColor) format_set_font_color(f, lxwColor(*c.fontColor));
        if (c.fillColor) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, lxwColor(*c.fillColor));
        }
        if (c.borderLeft) format_set_left(f, lxwBorder(*c.borderLeft));
        if (c.borderRight) format_set_right(f, lxwBorder(*c.borderRight));
        if (c.borderTop) format_set_top(f, lxwBorder(*c.borderTop));
        if (c.borderBottom) format_set_bottom(f, lxwBorder(*c.borderBottom));
        return f;
    }

    std::string text(const Sheet& sheet, int row, int col, const std::string& s) {
        detail::CellText t = detail::cellText(s);
        if (t.cut)
            log_.push_back("Sheet \"" + sheet.name() + "\", cell " + detail::cellName(row, col) +
                           ": the text was cut to the 32,767 characters a cell holds");
        return std::move(t.text);
    }

    void writeValue(lxw_worksheet* ws, const Sheet& sheet, int row, int col, const Cell* cell, lxw_format* fmt) {
        const auto r = static_cast<lxw_row_t>(row);
        const auto c = static_cast<lxw_col_t>(col);
        if (!cell) {
            check(worksheet_write_blank(ws, r, c, fmt));
            return;
        }
        switch (cell->kind) {
        case CellKind::Empty: check(worksheet_write_blank(ws, r, c, fmt)); break;
        case CellKind::Text: check(worksheet_write_string(ws, r, c, text(sheet, row, col, cell->text).c_str(), fmt)); break;
        case CellKind::Integer:
        case CellKind::Number:
            // Excel has no not-a-number or infinite values: they are written as their text.
            if (std::isfinite(cell->number)) check(worksheet_write_number(ws, r, c, cell->number, fmt));
            else check(worksheet_write_string(ws, r, c, formatNumber(cell->number, "General").c_str(), fmt));
            break;
        }
    }

    void writeSheet(const Sheet& sheet, const std::string& name) {
        lxw_worksheet* ws = addWorksheet(name);
        for (const auto& [col, width] : sheet.columnWidths())
            check(worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width, nullptr));
        for (const auto& [row, height] : sheet.rowHeights())
            check(worksheet_set_row(ws, static_cast<lxw_row_t>(row), height, nullptr));
        if (sheet.frozen() != std::pair<int, int>{0, 0})
            worksheet_freeze_panes(ws, static_cast<lxw_row_t>(sheet.frozen().first),
                                   static_cast<lxw_col_t>(sheet.frozen().second));

        const std::vector<PlacedCell> placed = detail::placeCells(sheet, formats_);
        std::map<std::pair<int, int>, int> formatOf;
        for (const PlacedCell& p : placed) formatOf[{p.row, p.col}] = p.formatId;

        // A merge writes its top-left value with the top-left format (and blanks of that
        // format over the rest); the top-left cell is then not written again.
        std::set<std::pair<int, int>> done;
        for (const Range& m : sheet.merges()) {
            const auto it = formatOf.find({m.row1, m.col1});
            lxw_format* fmt = format(it == formatOf.end() ? 0 : it->second);
            const Cell& tl = sheet.cell(m.row1, m.col1);
            const std::string s = tl.kind == CellKind::Text ? text(sheet, m.row1, m.col1, tl.text) : std::string();
            check(worksheet_merge_range(ws, static_cast<lxw_row_t>(m.row1), static_cast<lxw_col_t>(m.col1),
                                        static_cast<lxw_row_t>(m.row2), static_cast<lxw_col_t>(m.col2), s.c_str(), fmt));
            if (tl.kind == CellKind::Integer || tl.kind == CellKind::Number)
                writeValue(ws, sheet, m.row1, m.col1, &tl, fmt);
            done.insert({m.row1, m.col1});
        }
        for (const PlacedCell& p : placed)
            if (!done.count({p.row, p.col})) writeValue(ws, sheet, p.row, p.col, p.cell, format(p.formatId));

        for (const BarChart& chart : sheet.charts()) writeChart(ws, sheet, name, chart);
    }

    void writeChart(lxw_worksheet* ws, const Sheet& sheet, const std::string& name, const BarChart& bc) {
        if (bc.series.empty()) {
            log_.push_back("Sheet \"" + sheet.name() + "\": a bar chart without series was left out");
            return;
        }
        // A "bar chart" here has vertical bars, which Excel calls a column chart.
        lxw_chart* chart = workbook_add_chart(wb_.get(), LXW_CHART_COLUMN);
        if (!chart) throw WriteError(path_, "a chart could not be added");
        for (const BarChart::Series& s : bc.series) {
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            if (!series) throw WriteError(path_, "a chart series could not be added");
            // The row/column forms build "='Sheet name'!$A$1:$A$5", quoting the name as needed.
            chart_series_set_categories(series, name.c_str(), static_cast<lxw_row_t>(bc.categories.row1),
                                        static_cast<lxw_col_t>(bc.categories.col1),
                                        static_cast<lxw_row_t>(bc.categories.row2),
                                        static_cast<lxw_col_t>(bc.categories.col2));
            chart_series_set_values(series, name.c_str(), static_cast<lxw_row_t>(s.values.row1),
                                    static_cast<lxw_col_t>(s.values.col1), static_cast<lxw_row_t>(s.values.row2),
                                    static_cast<lxw_col_t>(s.values.col2));
            if (s.nameCell)
                chart_series_set_name_range(series, name.c_str(), static_cast<lxw_row_t>(s.nameCell->first),
                                            static_cast<lxw_col_t>(s.nameCell->second));
            else if (!s.name.empty())
                chart_series_set_name(series, detail::cellText(s.name).text.c_str());
        }
        lxw_chart_font titleFont{};
        titleFont.size = bc.titleFontSize;
        if (bc.titleCell) {
            chart_title_set_name_range(chart, name.c_str(), static_cast<lxw_row_t>(bc.titleCell->first),
                                       static_cast<lxw_col_t>(bc.titleCell->second));
            chart_title_set_name_font(chart, &titleFont);
        } else if (!bc.title.empty()) {
            chart_title_set_name(chart, detail::cellText(bc.title).text.c_str());
            chart_title_set_name_font(chart, &titleFont);
        } else {
            chart_title_off(chart);  // Excel would title a one-series chart after the series
        }
        if (bc.axisMin) chart_axis_set_min(chart->y_axis, *bc.axisMin);
        if (bc.axisMax) chart_axis_set_max(chart->y_axis, *bc.axisMax);
        // Bars start where the category axis crosses the value axis: at the axis's own value
        // when it has one, as Excel's "Axis value" setting writes it.
        if (bc.barsFromAxisMin) {
            if (bc.axisMin) chart_axis_set_crossing(chart->y_axis, *bc.axisMin);
            else chart_axis_set_crossing_min(chart->y_axis);
        }
        if (!bc.axisNumberFormat.empty()) chart_axis_set_num_format(chart->y_axis, bc.axisNumberFormat.c_str());
        if (!bc.majorGridlines) chart_axis_major_gridlines_set_visible(chart->y_axis, LXW_FALSE);
        if (bc.legendAtBottom) chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);

        // The chart is sized to cover the placement's cells, whatever their widths and heights.
        int width = 0, height = 0;
        for (int c = bc.placement.col1; c <= bc.placement.col2; ++c)
            width += columnPixels(sheet.columnWidth(c).value_or(LXW_DEF_COL_WIDTH));
        for (int r = bc.placement.row1; r <= bc.placement.row2; ++r)
            height += rowPixels(sheet.rowHeight(r).value_or(LXW_DEF_ROW_HEIGHT));
        lxw_chart_options options{};
        options.x_scale = width / 480.0;   // libxlsxwriter's default chart is 480 x 288 pixels
        options.y_scale = height / 288.0;
        check(worksheet_insert_chart_opt(ws, static_cast<lxw_row_t>(bc.placement.row1),
                                         static_cast<lxw_col_t>(bc.placement.col1), chart, &options));
    }

    const Workbook& book_;
    const std::string& path_;
    const std::string& file_;
    std::vector<std::string>& log_;
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb_;
    FormatTable formats_;
    std::vector<lxw_format*> lxw_;
};

/// libxlsxwriter prints numbers with the C library, which follows the user's locale: under a
/// comma-decimal locale every number in the sheet XML would be damaged. The thread uses the C
/// numeric conventions while the workbook is written.
class CNumericLocale {
public:
    CNumericLocale() : c_(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE))) {
        if (c_) previous_ = uselocale(c_);
    }
    ~CNumericLocale() {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

}  // namespace

void writeXlsx(const Workbook& book, const std::string& path, std::vector<std::string>& log, StagedFiles* staged) {
    CNumericLocale cNumbers;
    StagedFiles::writeFile(path, staged,
                           [&](const std::string& file) { XlsxWriter(book, path, file, log).write(); });
}

}  // namespace kestrum::output
