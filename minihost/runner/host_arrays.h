// Between the runner's operands and results and the host's arrays: .npy
// arrays and literals become host arrays; result arrays become .npy images.
#ifndef MINIHOST_RUNNER_HOST_ARRAYS_H
#define MINIHOST_RUNNER_HOST_ARRAYS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "literal.h"
#include "minihost/vokhost.h"
#include "minihost/vokhost_outputs.h"
#include "npy.h"

namespace vokhost {

struct ArrayDeleter {
    void operator()(kaArray* array) const { vhArrayDestroy(array); }
};
using HostArrayPtr = std::unique_ptr<kaArray, ArrayDeleter>;

// A host array of the .npy array's class: <f8 double, <c16 complex double
// (split into real and imaginary blocks), <f4 and <c8 single, the integer
// types their integer classes, |b1 logical. Shape () gives 1x1 and (n,) gives
// nx1; other shapes keep their extents. Throws std::runtime_error naming
// `name` when the host cannot make the array.
HostArrayPtr arrayFromNpy(const npyio::Array& npy, const std::string& name);
// The same, read from a file straight into the host array's blocks: no
// buffer beyond a small one, C-order data transposed band by band. Throws
// npyio::Error naming the file.
HostArrayPtr arrayFromNpyFile(const std::string& path);
HostArrayPtr arrayFromLiteral(const Literal& literal, const std::string& name);

// The .npy image of a host array, in Fortran order with the array's own
// extents: <f8 for a real double array, <c16 for a complex one (and the
// matching types for other classes).
std::vector<unsigned char> npyImage(const kaArray* array);
// Writes the same image to output `index` of a set straight from the
// array's blocks, in chunks. Throws std::runtime_error naming the output.
void writeNpy(vhOutputs* outputs, std::int32_t index, const kaArray* array);

}  // namespace vokhost

#endif
