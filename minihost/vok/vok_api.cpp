// The extension library's error service.
#include "host/vok.h"
#include "minihost/ka/request_context.h"

extern "C" void vokErrMsgIdAndTxt(const char* identifier, const char* message) {
    minihost::abortRequest(identifier, message);
}
