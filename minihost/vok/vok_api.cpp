// The extension library's error service.
#include <cstdio>
#include <cstdlib>

#include "host/vok.h"
#include "minihost/ka/entry_guard.h"
#include "minihost/ka/request_context.h"

extern "C" void vokErrMsgIdAndTxt(const char* identifier, const char* message) {
    minihost::guardOperation([&] { minihost::abortRequest(identifier, message); },
                             [&](const minihost::Failure&) noexcept {
                                 // No request to end: the report has nowhere to go.
                                 std::fprintf(stderr, "error reported outside a request (%s): %s\n",
                                              identifier ? identifier : "", message ? message : "");
                                 std::abort();
                             });
    std::abort();  // an error report never returns
}
