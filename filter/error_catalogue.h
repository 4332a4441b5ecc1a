// Every error that the module reports, in one list: a stable name, the
// identifier, the message, and the sentence that the Python front adds to it.
//
// - A message that names an operand is a printf format: %s is the operand's
//   name (A, B, C, D, X or ZI), and for the class error the second %s the
//   class's name.
// - The hint is a str.format template over the sizes of the operands as the
//   front passed them ({A_size} "2×3", {A_rows} "2 rows", {A_columns},
//   {X_channels}, {ZI_states}, {operand_count}; the same for every operand).
//   It is empty where the message already names everything it is about.
//
// CMake reads this file to write the Python front's table
// (cmake/error_table.cmake): keep every string one plain literal, without
// backslashes, double quotes or semicolons inside.
#ifndef FILTER_ERROR_CATALOGUE_H
#define FILTER_ERROR_CATALOGUE_H

#include <cstdio>

#include "host/vok.h"

// IDENTIFIER(name, text)
#define PILQUAY_ERROR_IDENTIFIERS(IDENTIFIER)                                       \
    IDENTIFIER(kEntryErrorId, "quensel:dorvane:VokErr")                             \
    IDENTIFIER(kShapeErrorId, "vantor:dorvane:VokErr")

// ERROR(name, identifier, message, hint), in the order the module tests them.
#define PILQUAY_ERRORS(ERROR)                                                       \
    /* The entry point's count tests. */                                           \
    ERROR(kTooFewInputs, kEntryErrorId, "Incorrect number of inputs.",              \
          "The module takes 6 operands, got {operand_count}.")                      \
    ERROR(kTooManyOutputs, kEntryErrorId, "Too many outputs.",                      \
          "The module returns at most 2 results.")                                  \
    /* The operand survey: operands outside the module's data model. */            \
    ERROR(kOperandNotDouble, kEntryErrorId,                                         \
          "pilquay: %s must be a double array, not %s.", "")                       \
    ERROR(kOperandExtentTooLarge, kEntryErrorId,                                    \
          "pilquay: %s is too large: every extent must be below 2^31.", "")        \
    ERROR(kOperandCountsTooLarge, kEntryErrorId,                                    \
          "pilquay: %s is too large: its column and element counts must be below 2^31.", "") \
    /* The entry point's one test of the operands. */                              \
    ERROR(kColumnsOfXAndZI, kEntryErrorId, "Dimensions of X and ZI must match.",    \
          "X has {X_channels}, zi has {ZI_columns}.")                               \
    /* The shape checks that every column kernel runs first. */                    \
    ERROR(kStatesOfA, kShapeErrorId,                                                \
          "pilquay: length(zi) must be equal to the number of columns of A.",       \
          "zi has {ZI_states} per channel, A has {A_columns}.")                     \
    ERROR(kSquareA, kShapeErrorId, "pilquay: A must be square.", "A is {A_size}.")  \
    ERROR(kScalarD, kShapeErrorId, "pilquay: D must be one-dimensional.",           \
          "D is {D_size}, it must be 1×1.")                                         \
    ERROR(kRowsOfB, kShapeErrorId, "pilquay: A and B must have the same number of rows.", \
          "A has {A_rows}, B has {B_rows}.")                                        \
    ERROR(kColumnB, kShapeErrorId, "pilquay: B must be a column vector.",           \
          "B is {B_size}, it must have one column.")                                \
    ERROR(kRowC, kShapeErrorId, "pilquay: C must be a row vector.",                 \
          "C is {C_size}, it must have one row.")                                   \
    ERROR(kColumnsOfC, kShapeErrorId,                                               \
          "pilquay: C must have the same number of columns as A.",                  \
          "C has {C_columns}, A has {A_columns}.")                                  \
    /* Shapes the seven checks pass that hold no coefficients to read. */          \
    ERROR(kColumnOfB, kShapeErrorId,                                                \
          "pilquay: B must have one column when the system has states.",            \
          "B is {B_size}, it must have one column.")                                \
    ERROR(kRowOfC, kShapeErrorId,                                                   \
          "pilquay: C must have one row when the system has states.",               \
          "C is {C_size}, it must have one row.")

// One error as the module reports it through the host's error service.
struct ModuleError {
    const char* name;        // the stable name below, for tests and reports
    const char* identifier;
    const char* message;     // or a format, see above
};

namespace module_errors {

#define PILQUAY_ERROR_IDENTIFIER_TEXT(name, text) inline constexpr char name[] = text;
PILQUAY_ERROR_IDENTIFIERS(PILQUAY_ERROR_IDENTIFIER_TEXT)
#undef PILQUAY_ERROR_IDENTIFIER_TEXT

#define PILQUAY_ERROR_ENTRY(name, identifier, message, hint) \
    inline constexpr ModuleError name{#name, identifier, message};
PILQUAY_ERRORS(PILQUAY_ERROR_ENTRY)
#undef PILQUAY_ERROR_ENTRY

// Every entry, in the order of the list.
#define PILQUAY_ERROR_ELEMENT(name, identifier, message, hint) &name,
inline constexpr const ModuleError* kAll[] = {PILQUAY_ERRORS(PILQUAY_ERROR_ELEMENT)};
#undef PILQUAY_ERROR_ELEMENT

}  // namespace module_errors

// Ends the request with the error, through the host's error service.
[[noreturn]] inline void reportError(const ModuleError& error) {
    vokErrMsgIdAndTxt(error.identifier, error.message);
}

// The same for an error whose message is a format over an operand's name and
// a class name. The message lives on the stack: nothing is left allocated
// when the service does not return.
[[noreturn]] inline void reportError(const ModuleError& error, const char* operand,
                                     const char* className = "") {
    char message[160];
    std::snprintf(message, sizeof message, error.message, operand, className);
    vokErrMsgIdAndTxt(error.identifier, message);
}

#endif
