#pragma once

#include <cstdint>
#include <string>

namespace Platform {

constexpr int MaxStackFrames = 100;

// Loads what the lookup needs, so that a crash does not have to.
bool initSymbols();

// Fills frames with an address inside each active call of the calling thread, innermost first.
int captureStackBackTrace(void **frames, int maxFrames);

struct SymbolInfo
{
    std::string name;
    std::uint64_t address = 0;
};

// The symbol containing the address; false when none is known.
bool symbolFromAddress(void *address, SymbolInfo *symbol);

} // namespace Platform
