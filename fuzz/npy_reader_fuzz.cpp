// Feeds the fuzzer's bytes to the .npy reader, both from memory and as a
// file, and checks what must hold for every input:
//   - it is rejected with an Error, or accepted as an array whose data size
//     is exactly its element count times its element size, no more than the
//     input holds, with the element count the product of its extents;
//   - both readers give the same verdict: the same message (after the name)
//     or the same array;
//   - an accepted array written back and read again is the same array.
// The address sanitizer sees any read past the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "minihost/runner/npy.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "npy_reader_fuzz: %s\n", what);
        std::abort();
    }
}

struct Verdict {
    bool accepted = false;
    std::string message;  // after the name, when rejected
    npyio::Array array;
};

template <typename Read>
Verdict judge(const std::string& name, Read read) {
    Verdict v;
    try {
        v.array = read();
        v.accepted = true;
    } catch (const npyio::Error& e) {
        const std::string m = e.what();
        require(m.compare(0, name.size() + 2, name + ": ") == 0, "an error does not name the input");
        v.message = m.substr(name.size() + 2);
    }
    return v;
}

bool sameArray(const npyio::Array& a, const npyio::Array& b) {
    return a.dtype == b.dtype && a.fortranOrder == b.fortranOrder && a.shape == b.shape &&
           a.elements == b.elements && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Verdict memory = judge("fuzz.npy", [&] { return npyio::readMemory(data, size, "fuzz.npy"); });

    // The same bytes as a file, read through the file reader.
    const int fd = memfd_create("npy_reader_fuzz", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create failed");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        require(put > 0, "write to memfd failed");
        done += static_cast<std::size_t>(put);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const Verdict file = judge(path, [&] { return npyio::readFile(path); });
    close(fd);

    require(memory.accepted == file.accepted, "the two readers disagree");
    if (!memory.accepted) {
        require(memory.message == file.message, "the two readers reject differently");
        return 0;
    }
    const npyio::Array& a = memory.array;
    require(sameArray(a, file.array), "the two readers give different arrays");

    std::uint64_t elements = 1;
    bool empty = false;
    for (std::int64_t e : a.shape) {
        require(e >= 0, "negative extent accepted");
        empty = empty || e == 0;
    }
    if (empty) {
        elements = 0;
    } else {
        for (std::int64_t e : a.shape)
            require(!__builtin_mul_overflow(elements, static_cast<std::uint64_t>(e), &elements),
                    "element count overflows");
    }
    require(a.elements == elements, "element count is not the product of the extents");
    require(a.data.size() == a.elements * a.dtype.size, "data size does not match the header");
    require(a.data.size() <= size, "more data than input");

    const std::vector<unsigned char> again =
        npyio::encode(a.dtype, a.fortranOrder, a.shape, a.data.data(), a.data.size());
    const npyio::Array b = npyio::readMemory(again.data(), again.size(), "again.npy");
    require(sameArray(a, b), "a written array reads back differently");
    return 0;
}
