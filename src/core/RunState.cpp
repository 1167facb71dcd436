#include "RunState.h"

#include "commonStuff.h"

namespace kestrum {

RunState::RunState() {
    commonStuff::ResetRunState(*this);
    commonStuff::ResetVarTranslation(GlobalControlSet);
}

RunState& TheRunState() {
    static RunState state;
    return state;
}

}  // namespace kestrum
