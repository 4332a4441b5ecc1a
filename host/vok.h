// Host extension library (libvok): the error service, and the two functions
// that every extension module exports for the host to call.
#ifndef HOST_VOK_H
#define HOST_VOK_H

#include <cstdint>

#include "ka.h"

#if defined(__GNUC__)
#define VOK_API __attribute__((visibility("default")))
#define VOK_EXPORT __attribute__((visibility("default")))
#else
#define VOK_API
#define VOK_EXPORT
#endif

extern "C" {

// Reports an error with an identifier and a message. The request ends inside
// the host: the call never returns to the module. Outside a request the
// report has nowhere to go: it is written on standard error and the process
// aborts.
[[noreturn]] VOK_API void vokErrMsgIdAndTxt(const char* identifier, const char* message);

// Module exports. The host passes max(outputCount, 1) result slots.
VOK_EXPORT void vokFunction(std::int32_t outputCount, kaArray* outputs[],
                            std::int32_t inputCount, const kaArray* inputs[]);
VOK_EXPORT void vokfilerequiredapiversion(std::uint32_t* first, std::uint32_t* second);

typedef void (*vokFunctionType)(std::int32_t, kaArray*[], std::int32_t, const kaArray*[]);
typedef void (*vokVersionType)(std::uint32_t*, std::uint32_t*);

}  // extern "C"

#endif
