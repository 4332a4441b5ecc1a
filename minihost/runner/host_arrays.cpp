#include "host_arrays.h"

#include <stdexcept>

namespace vokhost {

namespace {

// Element types and host classes, both ways. For complex types the class is
// that of each part.
const struct {
    npyio::Kind kind;
    std::size_t size;
    kaClassID classID;
} kTypes[] = {
    {npyio::Kind::Float, 8, kaDOUBLE_CLASS},     {npyio::Kind::Complex, 16, kaDOUBLE_CLASS},
    {npyio::Kind::Float, 4, kaSINGLE_CLASS},     {npyio::Kind::Complex, 8, kaSINGLE_CLASS},
    {npyio::Kind::Bool, 1, kaLOGICAL_CLASS},     {npyio::Kind::Signed, 1, kaINT8_CLASS},
    {npyio::Kind::Unsigned, 1, kaUINT8_CLASS},   {npyio::Kind::Signed, 2, kaINT16_CLASS},
    {npyio::Kind::Unsigned, 2, kaUINT16_CLASS},  {npyio::Kind::Signed, 4, kaINT32_CLASS},
    {npyio::Kind::Unsigned, 4, kaUINT32_CLASS},  {npyio::Kind::Signed, 8, kaINT64_CLASS},
    {npyio::Kind::Unsigned, 8, kaUINT64_CLASS},
};

HostArrayPtr create(kaClassID classID, bool complex, const std::vector<std::int64_t>& dims,
                    const std::string& name) {
    kaArray* array = vhArrayCreate(classID, complex ? 1 : 0, static_cast<std::int32_t>(dims.size()), dims.data());
    if (array == nullptr) throw std::runtime_error(name + ": cannot make a host array: " + vhLastError());
    return HostArrayPtr(array);
}

}  // namespace

HostArrayPtr arrayFromNpy(const npyio::Array& npy, const std::string& name) {
    kaClassID classID = kaUNKNOWN_CLASS;
    for (const auto& t : kTypes)
        if (t.kind == npy.dtype.kind && t.size == npy.dtype.size) classID = t.classID;
    const bool complex = npy.dtype.kind == npyio::Kind::Complex;

    std::vector<std::int64_t> dims = npy.shape;
    if (dims.empty()) dims = {1, 1};
    if (dims.size() == 1) dims.push_back(1);
    HostArrayPtr array = create(classID, complex, dims, name);
    // The file interleaves (re, im) pairs; the host splits them into its
    // two blocks.
    const int order = npy.fortranOrder ? 0 : 1;
    if (complex) vhArrayCopyInInterleaved(array.get(), npy.data.data(), order);
    else vhArrayCopyIn(array.get(), npy.data.data(), nullptr, order);
    return array;
}

HostArrayPtr arrayFromLiteral(const Literal& literal, const std::string& name) {
    HostArrayPtr array = create(kaDOUBLE_CLASS, literal.complex, {literal.rows, literal.cols}, name);
    vhArrayCopyIn(array.get(), literal.re.data(), literal.complex ? literal.im.data() : nullptr, 0);
    return array;
}

std::vector<unsigned char> npyImage(const kaArray* array) {
    const kaClassID classID = static_cast<kaClassID>(vhArrayClass(array));
    const bool complex = vhArrayIsComplex(array) != 0;
    npyio::Dtype dtype;
    bool known = false;
    for (const auto& t : kTypes) {
        const bool complexType = t.kind == npyio::Kind::Complex;
        if (t.classID == classID && complexType == complex) {
            dtype = {t.kind, t.size};
            known = true;
            break;
        }
    }
    if (!known) throw std::runtime_error("the result has class " + std::to_string(classID) +
                                         ", which has no .npy type");
    const std::int32_t ndim = vhArrayNumberOfDimensions(array);
    const std::int64_t* dims = vhArrayDimensions(array);
    const std::vector<std::int64_t> shape(dims, dims + ndim);
    std::size_t n = 1;
    for (std::int64_t e : shape) n *= static_cast<std::size_t>(e);

    std::vector<unsigned char> data(n * dtype.size);
    if (complex) vhArrayCopyOutInterleaved(array, data.data(), 0);
    else vhArrayCopyOut(array, data.data(), nullptr, 0);
    return npyio::encode(dtype, true, shape, data.data(), data.size());
}

}  // namespace vokhost
