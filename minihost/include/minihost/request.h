// The project's own host: how a request is run, abandoned and reclaimed, and
// how many arrays and blocks are alive.
//
// A request is one call of a module. Every array the host creates and every
// block kaCalloc hands out while it runs belongs to it. When it ends, finished
// or abandoned, the host keeps only the arrays that stand in the result slots
// of a finished request and reclaims everything else.
#ifndef MINIHOST_REQUEST_H
#define MINIHOST_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/ka.h"

#if defined(__GNUC__)
#define MINIHOST_API __attribute__((visibility("default")))
#else
#define MINIHOST_API
#endif

namespace minihost {

// The text of an error report: one of the host's own static texts, held as
// a pointer, so that reporting a want of memory allocates nothing; or a copy
// of a module's text (which may live on the module's stack, gone once the
// report unwinds), shared by the report's copies.
class MINIHOST_API ReportText {
public:
    ReportText() noexcept = default;
    ReportText(const ReportText&) noexcept = default;
    ReportText& operator=(const ReportText&) noexcept = default;
    // A moved-from text reads "", never the text it handed on.
    ReportText(ReportText&& other) noexcept : text_(other.text_), own_(std::move(other.own_)) {
        other.text_ = "";
    }
    ReportText& operator=(ReportText&& other) noexcept {
        if (this != &other) {
            text_ = other.text_;
            own_ = std::move(other.own_);
            other.text_ = "";
        }
        return *this;
    }
    // A text in static storage: not copied.
    static ReportText fixed(const char* text) noexcept {
        ReportText t;
        t.text_ = text ? text : "";
        return t;
    }
    // A copy of text (null reads as ""); throws std::bad_alloc when the
    // copy cannot be made.
    static ReportText copy(const char* text) {
        ReportText t;
        t.own_ = std::make_shared<const std::string>(text ? text : "");
        t.text_ = t.own_->c_str();
        return t;
    }
    const char* c_str() const noexcept { return text_; }
    std::string_view view() const noexcept { return text_; }
    bool empty() const noexcept { return *text_ == '\0'; }

    friend bool operator==(const ReportText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator!=(const ReportText& a, std::string_view b) noexcept { return a.view() != b; }
    friend bool operator==(std::string_view a, const ReportText& b) noexcept { return a == b.view(); }
    friend bool operator!=(std::string_view a, const ReportText& b) noexcept { return a != b.view(); }
    friend std::ostream& operator<<(std::ostream& out, const ReportText& t) { return out << t.text_; }
    friend std::string operator+(std::string a, const ReportText& b) { return a += b.text_; }
    friend std::string operator+(const ReportText& a, std::string_view b) {
        return std::string(a.text_).append(b);
    }

private:
    const char* text_ = "";
    std::shared_ptr<const std::string> own_;
};

// Thrown by the host's error service and by allocation failures, caught where
// the request began: this is how an error report unwinds to the host's call.
// The one exception the host throws through a module's frames; it never
// leaves the host's C interface.
struct MINIHOST_API RequestAbort {
    ReportText identifier;
    ReportText message;
};

struct MINIHOST_API Outcome {
    bool failed = false;
    ReportText identifier;
    ReportText message;
    std::vector<kaArray*> results;  // one per slot, owned by the caller; none when failed
    std::size_t arraysReclaimed = 0;
    std::size_t blocksReclaimed = 0;
};

// Runs body as one request with slotCount result slots. body sees the slot
// list; whatever stands in it when body returns is the request's result.
// The host copies none of the slot list per host operation, so a long list
// that the module leaves alone costs nothing but its address space.
// Throws nothing: whatever body throws, and a want of memory of the host's
// own, fails the request (VH_OUT_OF_MEMORY for std::bad_alloc), and every
// array and block of a failed request is reclaimed.
MINIHOST_API Outcome runRequest(std::size_t slotCount,
                                const std::function<void(kaArray** slots)>& body) noexcept;

// Number of host arrays and blocks alive in the process (caller-owned ones
// included): a test compares it before and after to prove nothing leaked.
MINIHOST_API std::size_t liveArrays();
MINIHOST_API std::size_t liveBlocks();

}  // namespace minihost

#endif
