/*
 * Returns the version macro of the build, or 0.0.0 without one.
 */
#include "ProgramVersion.h"

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.0.0"
#endif

namespace kestrum {

std::string programVersion() { return KESTRUM_VERSION; }

}  // namespace kestrum
