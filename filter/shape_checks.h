#ifndef FILTER_SHAPE_CHECKS_H
#define FILTER_SHAPE_CHECKS_H

#include <cstdint>

// The shape checks that every column kernel runs before it allocates or
// writes anything. The first failing check ends the request through the
// host's error service, which does not return.
void checkSystemShapes(std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,
                       std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC,
                       std::int32_t rowsD, std::int32_t colsD, std::int32_t states);

#endif
