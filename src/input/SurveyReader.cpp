#include "SurveyReader.h"

#include <exception>

namespace kestrum::input {

std::unique_ptr<SurveyReader> MakeReader(const std::string& path, tDataIfile kind) {
    switch (kind) {
        case ifSPSS: return MakeSpssReader(path);
        case ifExcel: return MakeExcelReader(path);
        default: return MakeCsvReader(path);
    }
}

void ReadFileVariables(RunState& state) {
    state.FileVariables.clear();
    const std::string& path = state.GlobalControlSet.currentfileName;
    auto reader = MakeReader(path, state.GlobalControlSet.FiletypeRead());
    state.FileVariables = reader->ReadInitial(state.GlobalControlSet);
}

void ReadDataFile(RunState& state) {
    const std::string path = state.GlobalControlSet.currentfileName;
    try {
        const tDataIfile kind = state.GlobalControlSet.FiletypeRead();
        auto reader = MakeReader(path, kind);
        CasePipeline pipeline(state, kind == ifSPSS);
        reader->ReadData(pipeline, state.FileVariables);
        pipeline.commit(state);
    } catch (const ReadError& e) {
        DiscardFailedRead(state, e.what());
        throw;
    } catch (const std::exception& e) {
        DiscardFailedRead(state, path + ": " + e.what());
        throw ReadError(path, e.what());
    }
}

}  // namespace kestrum::input
