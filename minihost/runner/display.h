// Shows a host array as text, as an interactive host shows a result:
//
//   Y =
//      1.5     2
//     -0.25  NaN
//
// Each number is written with the fewest digits that read back to the same
// double (so nothing is lost), complex numbers as a+bi, pages of an
// N-dimensional array one after the other as Y(:,:,k) =. An array of more
// than kSummaryThreshold elements is summarised unless `full`: of each
// dimension (rows, columns, pages) longer than six only the first and last
// three are shown, with "..." for the rest.
#ifndef MINIHOST_RUNNER_DISPLAY_H
#define MINIHOST_RUNNER_DISPLAY_H

#include <string>

#include "minihost/vokhost.h"

namespace vokhost {

constexpr unsigned long kSummaryThreshold = 1000;

std::string formatDouble(double value);
std::string displayArray(const std::string& name, const kaArray* array, bool full = false);

}  // namespace vokhost

#endif
