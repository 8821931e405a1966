// NumPy arrays <-> images of the workbench for the korvane module, and the
// translation of result codes into Python exceptions.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <tuple>

#include "platform/imglib/imglib.h"

namespace kvpy {

// (left, top, right, bottom), inclusive.
using Area = std::tuple<long, long, long, long>;

// A result the skeleton gives for an area of three levels or more; the
// command shows "This is not a binary image" for it.
enum { NOT_BINARY = 1 };

// An image of the workbench holding a copy of a uint8 array: H x W becomes
// 8-bit grayscale, H x W x 3 (R, G, B) becomes 24-bit (B, G, R in storage).
// Any strides are accepted; other dtypes, shapes and empty arrays raise
// TypeError or ValueError before anything is allocated.
struct Image8 {
    imgdes des{};
    int channels = 1;
    Image8(pybind11::array in, const std::optional<Area>& area);
    // Takes over a loaded image (any depth): see to_array.
    explicit Image8(const imgdes& loaded);
    ~Image8();
    Image8(const Image8&) = delete;
    Image8& operator=(const Image8&) = delete;
    // A new array of the whole image: gray 8-bit as H x W, 24-bit as
    // H x W x 3 RGB; palette images (1, 4, 8 bits) through their palette, as
    // H x W when every entry is a gray, else H x W x 3.
    pybind11::array to_array() const;
};

// The program's message of a code (string 65536 + code), placeholders
// filled with `arg` (%s) or left empty.
std::string message(int code, const std::string& arg = "");
// Raises the exception of a non-zero code: MemoryError for -14, OSError for
// the file codes, ValueError for the rest.
void raise_for(int code, const std::string& arg = "");

void register_files(pybind11::module_& m);

}  // namespace kvpy
