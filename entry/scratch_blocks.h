#ifndef ENTRY_SCRATCH_BLOCKS_H
#define ENTRY_SCRATCH_BLOCKS_H

// The scratch blocks of a complex path, stated once: which blocks it
// requests, in which order, and how many pairs each holds. The path requests
// its blocks by walking this list (entry/paths.cpp), and the engine
// adds up the same list for its memory estimate (pilquayCallBytes), so the
// two cannot drift apart. The real path requests none.
#include <cstdint>
#include <initializer_list>

#include "filter/complex_pair.h"

enum class ScratchBlock { kA, kB, kC, kD, kInput, kState, kOutput };

// A complex system's four matrices (each converted from its own rows and
// cols), X where it is complex, ZI, then the output block.
template <class Visit>
void forEachScratchBlock(bool complexSystem, bool complexInput, Visit visit) {
    if (complexSystem) {
        for (ScratchBlock b : {ScratchBlock::kA, ScratchBlock::kB, ScratchBlock::kC, ScratchBlock::kD})
            visit(b);
    }
    if (complexInput) visit(ScratchBlock::kInput);
    visit(ScratchBlock::kState);
    visit(ScratchBlock::kOutput);
}

// The counts a complex path's blocks are sized by: the system's matrices'
// elements (A, B, C, D), X's rows, ZI's rows (the states) and X's columns.
struct ScratchCounts {
    std::int64_t system[4];
    std::int64_t rowsX, states, columns;
};

// Pairs of one block: the input and output blocks hold X's elements, the
// state block ZI's rows for every column of X.
inline std::int64_t scratchPairs(ScratchBlock block, const ScratchCounts& c) {
    switch (block) {
        case ScratchBlock::kInput:
        case ScratchBlock::kOutput: return c.rowsX * c.columns;
        case ScratchBlock::kState: return c.states * c.columns;
        default: return c.system[static_cast<int>(block)];
    }
}

// Bytes of all the scratch blocks a complex path requests.
inline std::int64_t complexPathScratchBytes(bool complexSystem, bool complexInput,
                                            const ScratchCounts& counts) {
    std::int64_t pairs = 0;
    forEachScratchBlock(complexSystem, complexInput,
                        [&](ScratchBlock b) { pairs += scratchPairs(b, counts); });
    return pairs * static_cast<std::int64_t>(sizeof(ComplexPair));
}

#endif
