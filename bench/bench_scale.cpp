// The batch road at the sizes of pooled surveys: the program kestrum, from start to exit, on
// generated full birth histories of 0.1, 1, 2.5, 5 and 20 million births (1,500-3,000
// clusters in 100 strata) with jackknife standard errors for every five-year period, beside the
// floor program floor_u5mr (FloorEstimate.h: read, parse the role columns, one pass, the
// jackknife), streaming and holding the file, run on the same file in the same benchmark; and at 1 million births the program
// on XLSX copies of the survey, one with shared strings and one with inline strings, beside
// the CSV. Each iteration runs every program once, in turn, so that programs compared side by
// side meet the same machine load. Counters and a closing table: wall time, processor time
// and peak memory (ru_maxrss of the child) of each program, bytes and seconds per birth, and
// the ratios to the floor and between the programs.
//
//   bench_scale [--program=NAME=PATH]... [--data=DIR] [--runs=N] [--settle=SECONDS] [benchmark options]
//
// --program times another build beside this one (e.g. --program=before=/tmp/b/src/app/kestrum).
// --settle waits that long before every run. On a virtual machine that hands freed memory back
// to its host after a moment, the first touch of a page taken back costs some 20 times more
// than of one freed a moment ago; so a run that follows a smaller run of the same size meets
// "warm" memory, and a 20 M run, which needs more than any run freed, meets "cold" memory.
// Waiting (3 s is enough here) lets every run meet cold memory, as a user's single run does.
// The surveys are written once into the data folder (--data, else KESTRUM_BENCH_DATA_DIR in the
// environment, else the build's bench/data) as births_<size>.csv, births_1m_shared.xlsx and
// births_1m_inline.xlsx, and reused. A file of 20 million births is 1.2 GB and its run needs
// several GB of memory: --benchmark_filter picks the sizes (ctest runs "smoke" only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <xlsxwriter.h>

#include "ChildProcess.h"
#include "surveygen.h"

namespace {

namespace fs = std::filesystem;

/// A generated survey: --seed 2030 --strata 100 --clusters C --births-per-cluster B of
/// tools/make_survey gives the same file.
struct SurveySize {
    const char* name;
    int clusters;
    int strata;
    double birthsPerCluster;
    int runs;  // iterations unless --runs says
};

constexpr SurveySize Sizes[] = {
    {"smoke", 120, 30, 40, 1},          {"0.1m", 1500, 100, 66.6667, 5},    {"1m", 2000, 100, 500, 3},
    {"2.5m", 2500, 100, 1000, 3},       {"5m", 3000, 100, 1666.6667, 2},    {"20m", 3000, 100, 6666.6667, 1},
};
constexpr const char* XlsxSizes[] = {"smoke", "1m"};

fs::path gData, gScratch;
int gRuns = 0;
double gSettleSeconds = 0;  // --settle
std::vector<std::pair<std::string, std::string>> gPrograms;  // label, path of a kestrum

struct ChildRun {
    int status = -1;
    double wall = 0, cpu = 0, peakMB = 0;
};

/// Runs program with args without a display, its settings in the scratch folder and its output
/// discarded; the peak memory is the child's own (wait4).
ChildRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    const kestrum::bench::ChildRun child = kestrum::bench::runHeadless(program, args, gScratch / "config");
    return {child.status, child.wallSeconds, child.cpuSeconds, static_cast<double>(child.peakKilobytes) * 1024 / 1e6};
}

std::vector<std::string> kestrumOptions(const std::string& file) {
    return {"--Savfile:" + file, "--Outfile:" + (gScratch / "scale.xlsx").string(), "--Analysis:FBH",
            "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3",
            "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5", "--Time:BEF", "--Variance:STR",
            "--SurveyCountry:Zedland", "--SurveyYear:2015", "--PrintTypes:204"};
}

const SurveySize& sizeNamed(const std::string& name) {
    for (const SurveySize& s : Sizes)
        if (name == s.name) return s;
    throw std::invalid_argument("no survey size " + name);
}

fs::path csvPath(const std::string& size) { return gData / ("births_" + size + ".csv"); }
fs::path xlsxPath(const std::string& size, bool shared) {
    return gData / ("births_" + size + (shared ? "_shared.xlsx" : "_inline.xlsx"));
}

// --- the surveys, written by a child process so that this one stays small: a child is charged
// the peak memory of its parent too ------------------------------------------------------------

int writeCsv(const std::string& size) {
    const SurveySize& s = sizeNamed(size);
    kestrum::surveygen::SurveyDesign spec;
    spec.seed = 2030;
    spec.clusters = s.clusters;
    spec.strata = s.strata;
    spec.birthsPerCluster = s.birthsPerCluster;
    const fs::path path = csvPath(size), part = path.string() + ".part";
    kestrum::surveygen::writeCsv(kestrum::surveygen::generateSurvey(spec), part.string());
    fs::rename(part, path);
    return 0;
}

/// The CSV as a workbook of one sheet: names in row 1, a field that reads as a number as a
/// number, other fields as text, empty fields without a cell. libxlsxwriter keeps texts in the
/// shared strings, or, writing row by row in constant memory, inline in the sheet.
int writeXlsx(const std::string& size, bool shared) {
    const fs::path path = xlsxPath(size, shared), part = path.string() + ".part.xlsx";
    lxw_workbook_options options = {};
    options.constant_memory = shared ? LXW_FALSE : LXW_TRUE;
    const std::string tmp = gData.string();
    options.tmpdir = const_cast<char*>(tmp.c_str());
    lxw_workbook* book = workbook_new_opt(part.c_str(), &options);
    if (book == nullptr) return 1;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "births");
    std::ifstream in(csvPath(size));
    std::string line, field;
    for (lxw_row_t row = 0; std::getline(in, line); ++row) {
        lxw_col_t col = 0;
        for (std::size_t start = 0;; ++col) {
            const std::size_t comma = line.find(',', start);
            field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            double v = 0;
            const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
            if (field.empty()) {
            } else if (ec == std::errc() && end == field.data() + field.size()) {
                worksheet_write_number(sheet, row, col, v, nullptr);
            } else {
                worksheet_write_string(sheet, row, col, field.c_str(), nullptr);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR) return 1;
    fs::rename(part, path);
    return 0;
}

/// Writes what is missing of a survey (the CSV first) through a child; false when it fails.
bool ensureSurvey(const std::string& size, const char* kind) {
    const std::string k = kind;
    const fs::path csv = csvPath(size);
    const std::string data = "--data=" + gData.string();
    if (!fs::exists(csv) && runProgram("/proc/self/exe", {data, "--write-csv", size}).status != 0) return false;
    if (k == "csv") return true;
    const fs::path xlsx = xlsxPath(size, k == "shared");
    return fs::exists(xlsx) || runProgram("/proc/self/exe", {data, "--write-xlsx", size, k}).status == 0;
}

long countBirths(const fs::path& csv) {
    std::ifstream in(csv, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    long lines = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        lines += std::count(buffer.data(), buffer.data() + in.gcount(), '\n');
    }
    return lines - 1;  // the header
}

// --- the runs and the closing table -------------------------------------------------------

struct Sample {
    std::vector<double> wall, cpu, peakMB;
};

struct CaseResults {
    std::string name, size;
    bool xlsx = false;
    long births = 0;
    double fileMB = 0;
    std::map<std::string, Sample> byProgram;  // "floor", a program label, or label + " csv"
    std::vector<std::string> order;
};
std::vector<CaseResults> gResults;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void timeCase(benchmark::State& bs, std::size_t slot, const std::string& size, const char* kind) {
    CaseResults& results = gResults[slot];
    if (!ensureSurvey(size, kind)) {
        bs.SkipWithError(("the survey could not be written into " + gData.string()).c_str());
        return;
    }
    const std::string csv = csvPath(size).string();
    const bool xlsx = std::string(kind) != "csv";
    const std::string file = xlsx ? xlsxPath(size, std::string(kind) == "shared").string() : csv;
    results.births = countBirths(csv);
    results.fileMB = static_cast<double>(fs::file_size(file)) / 1e6;

    struct Run {
        std::string label, program;
        std::vector<std::string> args;
    };
    std::vector<Run> runs;
    if (!xlsx) {
        runs.push_back({"floor", KESTRUM_FLOOR_PROGRAM, {csv}});
        runs.push_back({"floor held", KESTRUM_FLOOR_PROGRAM, {"--held", csv}});
    }
    for (const auto& [label, program] : gPrograms) {
        runs.push_back({label, program, kestrumOptions(file)});
        if (xlsx) runs.push_back({label + " csv", program, kestrumOptions(csv)});
    }
    if (results.order.empty())
        for (const Run& r : runs) results.order.push_back(r.label);
    std::size_t turn = 0;
    for (auto _ : bs) {
        double thisWall = 0;
        // The first program of an iteration changes, so that none always runs on a cold cache.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Run& r = runs[(i + turn) % runs.size()];
            if (gSettleSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(gSettleSeconds));
            const ChildRun c = runProgram(r.program, r.args);
            if (c.status != 0) {
                bs.SkipWithError((r.label + ": exit status " + std::to_string(c.status)).c_str());
                return;
            }
            Sample& s = results.byProgram[r.label];
            s.wall.push_back(c.wall);
            s.cpu.push_back(c.cpu);
            s.peakMB.push_back(c.peakMB);
            if (r.label == "this") thisWall = c.wall;
        }
        ++turn;
        bs.SetIterationTime(thisWall);
    }
    for (const auto& [label, s] : results.byProgram) {
        bs.counters[label + "_s"] = median(s.wall);
        bs.counters[label + "_MB"] = median(s.peakMB);
    }
    bs.counters["births"] = static_cast<double>(results.births);
}

void registerCases() {
    for (const SurveySize& s : Sizes) {
        gResults.push_back({std::string("Csv/") + s.name, s.name, false, 0, 0, {}, {}});
        for (const char* x : XlsxSizes)
            if (std::string(x) == s.name)
                for (const char* kind : {"shared", "inline"})
                    gResults.push_back({std::string(kind == std::string("shared") ? "XlsxShared/" : "XlsxInline/") + s.name,
                                        s.name, true, 0, 0, {}, {}});
    }
    for (std::size_t i = 0; i < gResults.size(); ++i) {
        const CaseResults& c = gResults[i];
        const char* kind = !c.xlsx ? "csv" : c.name.rfind("XlsxShared", 0) == 0 ? "shared" : "inline";
        const int runs = gRuns > 0 ? gRuns : sizeNamed(c.size).runs;
        benchmark::RegisterBenchmark(("Scale/" + c.name).c_str(),
                                     [i, size = c.size, kind](benchmark::State& bs) { timeCase(bs, i, size, kind); })
            ->Unit(benchmark::kSecond)
            ->UseManualTime()
            ->Iterations(runs);
    }
}

void printTable() {
    bool any = false;
    for (const CaseResults& c : gResults) any = any || !c.byProgram.empty();
    if (!any) return;
    std::printf("\nMedians of each program's runs; MB = 10^6 bytes; peak = ru_maxrss of the child.\n\n");
    std::printf("| case | births | file MB | program | runs | wall s | cpu s | peak MB | bytes / birth | "
                "(peak - file) / birth | s / million births | / floor | / floor held |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CaseResults& c : gResults) {
        if (c.byProgram.empty()) continue;
        auto ratioTo = [&c](const char* floorLabel, const std::string& label, double wall) {
            const auto floor = c.byProgram.find(floorLabel);
            char text[32] = "";
            if (floor != c.byProgram.end() && label.rfind("floor", 0) != 0)
                std::snprintf(text, sizeof text, "%.2f", wall / median(floor->second.wall));
            return std::string(text);
        };
        for (const std::string& label : c.order) {
            const auto found = c.byProgram.find(label);
            if (found == c.byProgram.end()) continue;
            const Sample& s = found->second;
            const double wall = median(s.wall), peak = median(s.peakMB);
            const double n = static_cast<double>(std::max(1L, c.births));
            std::printf("| %s | %ld | %.1f | %s | %zu | %.3f | %.3f | %.1f | %.0f | %.0f | %.3f | %s | %s |\n",
                        c.name.c_str(), c.births, c.fileMB, label.c_str(), s.wall.size(), wall, median(s.cpu), peak,
                        peak * 1e6 / n, (peak - c.fileMB) * 1e6 / n, wall / n * 1e6, ratioTo("floor", label, wall).c_str(),
                        ratioTo("floor held", label, wall).c_str());
        }
    }
    // Each program against the first one given (the build before a change), and XLSX against CSV.
    std::printf("\n| case | ratio | wall | peak |\n|---|---|---|---|\n");
    for (const CaseResults& c : gResults) {
        auto ratioRow = [&c](const std::string& a, const std::string& b) {
            const auto x = c.byProgram.find(a), y = c.byProgram.find(b);
            if (x == c.byProgram.end() || y == c.byProgram.end()) return;
            std::printf("| %s | %s / %s | %.2f | %.2f |\n", c.name.c_str(), a.c_str(), b.c_str(),
                        median(x->second.wall) / median(y->second.wall),
                        median(x->second.peakMB) / median(y->second.peakMB));
        };
        for (std::size_t i = 0; i + 1 < gPrograms.size(); ++i) ratioRow("this", gPrograms[i].first);
        if (c.xlsx)
            for (const auto& p : gPrograms) ratioRow(p.first, p.first + " csv");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* fromEnv = std::getenv("KESTRUM_BENCH_DATA_DIR");
    gData = fromEnv && *fromEnv ? fromEnv : KESTRUM_BENCH_DATA_DIR;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0) gData = a.substr(7);
        else rest.push_back(argv[i]);
    }
    // The writers of the surveys, run as children.
    try {
        if (rest.size() == 3 && std::string(rest[1]) == "--write-csv") {
            fs::create_directories(gData);
            return writeCsv(rest[2]);
        }
        if (rest.size() == 4 && std::string(rest[1]) == "--write-xlsx") return writeXlsx(rest[2], std::string(rest[3]) == "shared");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale: %s\n", e.what());
        return 1;
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    for (int i = 1; i < n; ++i) {
        const std::string a = rest[static_cast<std::size_t>(i)];
        const std::size_t eq = a.find('=', 10);
        if (a.rfind("--runs=", 0) == 0) {
            gRuns = std::atoi(a.c_str() + 7);
        } else if (a.rfind("--settle=", 0) == 0) {
            gSettleSeconds = std::atof(a.c_str() + 9);
        } else if (a.rfind("--program=", 0) == 0 && eq != std::string::npos) {
            gPrograms.emplace_back(a.substr(10, eq - 10), a.substr(eq + 1));
        } else {
            std::fprintf(stderr, "unknown argument %s (--program=NAME=PATH, --data=DIR, --runs=N, --settle=SECONDS)\n", a.c_str());
            return 1;
        }
    }
    gPrograms.emplace_back("this", KESTRUM_PROGRAM);
    fs::create_directories(gData);
    gScratch = fs::temp_directory_path() / ("kestrum-bench-scale-" + std::to_string(::getpid()));
    fs::create_directories(gScratch / "config");
    registerCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    fs::remove_all(gScratch);
    return 0;
}
