// Array copies in and out of images, messages and exceptions, and the file
// functions of the korvane module.
#include "python/pyimage.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/errcodes.h"
#include "platform/win/win.h"

namespace py = pybind11;

namespace kvpy {

namespace {

// load_file and save_file share the format table's state (the file type of
// the last load, the busy count): one file call at a time.
std::mutex g_file_lock;

// Decides which codes raise_for turns into OSError. A code not listed here falls through to
// ValueError, so a new file error has to be added to this list. BAD_MEM is absent because
// raise_for tests it separately.
bool is_file_code(int code) {
    switch (code) {
    case BAD_DSK: case BAD_OPN: case BAD_TIFF: case TIFF_NOPAGE: case BAD_BPS: case BAD_CMP: case BAD_CRT:
    case BAD_FTPE: case BAD_DIB: case BAD_PIW: case BAD_PCX: case BAD_GIF: case BAD_TGA: case BAD_BMP:
    case BAD_JPEG: case TOO_CMPLX: case BAD_DATA_IN_FILE: case BAD_PNG: case ERR_PATH_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string message(int code, const std::string& arg) {
    // Tested before the range check, which would otherwise replace this positive code by -167.
    if (code == NOT_BINARY) return "This is not a binary image";
    if (code < -167 || code > 0) code = -167;
    // Codes count down from 65536: -14 reads string 65522, and -167, the lowest accepted, reads
    // 65369.
    const char* fmt = kv_find_string_resource((UINT)(65536 + code));
    if (!fmt) return "Error encountered";
    std::string out;
    // The placeholders are replaced by hand rather than by printf, so a percent sign inside arg is
    // copied as plain text. Every %s receives the same arg, and %d becomes 0 because no number is
    // passed in. Reading p[1] at the last character meets the terminator, so a trailing percent
    // sign is simply copied.
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            out += "0";
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Returns only for code 0; any other code leaves by an exception, and callers rely on that instead
// of returning themselves. It sets Python errors, so the GIL must be held.
void raise_for(int code, const std::string& arg) {
    if (code == 0) return;
    const std::string text = message(code, arg);
    if (code == BAD_MEM || is_file_code(code)) {
        // error_already_set picks up the pending Python error, so the error has to be set before
        // the throw.
        PyErr_SetString(code == BAD_MEM ? PyExc_MemoryError : PyExc_OSError, text.c_str());
        throw py::error_already_set();
    }
    throw py::value_error(text);
}

// The checks that throw stand before allocimage: a constructor that throws does not run its
// destructor, so des would not be freed.
Image8::Image8(py::array in, const std::optional<Area>& area) {
    // No conversion is attempted: a bool, int or float array is refused rather than cast to bytes.
    if (!py::isinstance<py::array_t<uint8_t>>(in) || in.dtype().kind() != 'u' || in.itemsize() != 1)
        throw py::type_error("korvane: the image must be a uint8 array, got dtype " +
                             std::string(py::str(in.dtype())));
    if (in.ndim() == 3) {
        if (in.shape(2) != 3)
            throw py::value_error("korvane: a colour image is H x W x 3 (R, G, B), got " + std::to_string(in.shape(2)) +
                                  " channels");
        channels = 3;
    } else if (in.ndim() != 2) {
        throw py::value_error("korvane: the image must be H x W (gray) or H x W x 3 (RGB), got " +
                              std::to_string(in.ndim()) + " dimensions");
    }
    const py::ssize_t h = in.shape(0), w = in.shape(1);
    if (h <= 0 || w <= 0) throw py::value_error("korvane: the image is empty");
    // Both sizes are cast to int and long below; this limit keeps those casts exact where long has
    // 32 bits.
    if (h > 0x7FFFFFFF || w > 0x7FFFFFFF) raise_for(BAD_MEM);
    // Without an area the whole image is taken. Edges are inclusive, so a width of 640 gives r =
    // 639, and a caller's r of 640 is refused.
    long l = 0, t = 0, r = (long)w - 1, b = (long)h - 1;
    if (area) {
        std::tie(l, t, r, b) = *area;
        if (l < 0 || t < 0 || l > r || t > b || r >= (long)w || b >= (long)h)
            throw py::value_error("korvane: the area (" + std::to_string(l) + ", " + std::to_string(t) + ", " +
                                  std::to_string(r) + ", " + std::to_string(b) + ") does not lie inside the " +
                                  std::to_string(w) + " x " + std::to_string(h) + " image");
    }
    int rc = allocimage(&des, (int)w, (int)h, channels == 1 ? 8 : 24);
    if (rc) raise_for(rc);
    // Strides are read from the array, so any layout is copied exactly.
    const auto* base = static_cast<const uint8_t*>(in.data());
    // Strides are in bytes and may be negative, as in a flipped view, so the offsets stay signed.
    // A packed RGB array 3 pixels wide has sy = 9, sx = 3 and sc = 1.
    const py::ssize_t sy = in.strides(0), sx = in.strides(1), sc = channels == 3 ? in.strides(2) : 0;
    for (py::ssize_t y = 0; y < h; ++y) {
        unsigned char* row = img_row(&des, (unsigned)y);
        const uint8_t* src = base + y * sy;
        if (channels == 1) {
            for (py::ssize_t x = 0; x < w; ++x) row[x] = src[x * sx];
        } else {
            for (py::ssize_t x = 0; x < w; ++x) {
                const uint8_t* p = src + x * sx;
                // Storage order is B, G, R: the pixel (10, 20, 30) is stored as 30, 20, 10.
                row[3 * x] = p[2 * sc];
                row[3 * x + 1] = p[sc];
                row[3 * x + 2] = p[0];
            }
        }
    }
    // The area is only recorded in des; the pixels outside it have been copied as well.
    setimagearea(&des, (unsigned)l, (unsigned)t, (unsigned)r, (unsigned)b);
}

// Copies the descriptor, not the pixels, and the destructor frees them, so the caller must not
// free the same image. A colour palette image counts as one channel here although to_array returns
// three.
Image8::Image8(const imgdes& loaded) : des(loaded) { channels = img_bpp(&des) == 24 ? 3 : 1; }

Image8::~Image8() { freeimage(&des); }

py::array Image8::to_array() const {
    const int w = img_width(&des), h = img_height(&des), bpp = img_bpp(&des);
    if (bpp == 24) {
        py::array_t<uint8_t> out({(py::ssize_t)h, (py::ssize_t)w, (py::ssize_t)3});
        uint8_t* o = out.mutable_data();
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = img_row(&des, (unsigned)y);
            // The offset is computed in size_t, since y * w * 3 can exceed an int in a large
            // image.
            uint8_t* d = o + (size_t)y * w * 3;
            for (int x = 0; x < w; ++x) {
                d[3 * x] = row[3 * x + 2];
                d[3 * x + 1] = row[3 * x + 1];
                d[3 * x + 2] = row[3 * x];
            }
        }
        return std::move(out);
    }
    // Palette depths: the level of every pixel, then its colour.
    auto level = [&](const unsigned char* row, int x) -> int {
        switch (bpp) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        // Even x takes the high half of the byte: 0xA7 holds level 10, then level 7.
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        default: return row[x];
        }
    };
    // Such an image returns its stored bytes and its palette is not consulted.
    const bool gray8 = bpp == 8 && des.imgtype == 1;
    bool grayPal = true;
    for (int i = 0; i < des.colors && des.palette; ++i) {
        const RGBQUAD& q = des.palette[i];
        // One coloured entry is enough to make the result H x W x 3, even if no pixel uses it.
        if (q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue) grayPal = false;
    }
    const int ncolors = des.palette ? des.colors : 0;
    auto colour = [&](int v) -> RGBQUAD {
        // A level beyond the palette becomes black instead of reading past its end.
        if (v < ncolors) return des.palette[v];
        return RGBQUAD{0, 0, 0, 0};
    };
    if (gray8 || grayPal) {
        py::array_t<uint8_t> out({(py::ssize_t)h, (py::ssize_t)w});
        uint8_t* o = out.mutable_data();
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = img_row(&des, (unsigned)y);
            for (int x = 0; x < w; ++x) {
                const int v = level(row, x);
                // In a gray palette the three components are equal, so red alone gives the value.
                o[(size_t)y * w + x] = gray8 ? (uint8_t)v : colour(v).rgbRed;
            }
        }
        return std::move(out);
    }
    py::array_t<uint8_t> out({(py::ssize_t)h, (py::ssize_t)w, (py::ssize_t)3});
    uint8_t* o = out.mutable_data();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = img_row(&des, (unsigned)y);
        for (int x = 0; x < w; ++x) {
            const RGBQUAD q = colour(level(row, x));
            uint8_t* d = o + ((size_t)y * w + x) * 3;
            d[0] = q.rgbRed;
            d[1] = q.rgbGreen;
            d[2] = q.rgbBlue;
        }
    }
    return std::move(out);
}

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// A file type: its number 0..15 or its name ("TIF LZW", "PNG" ...).
int parse_type(const py::object& type) {
    // A number out of range falls through to the error at the end. Python's bool is an int, so
    // True selects type 1.
    if (py::isinstance<py::int_>(type)) {
        const long v = type.cast<long>();
        if (v >= 0 && v < FILE_TYPE_COUNT) return (int)v;
    } else if (py::isinstance<py::str>(type)) {
        const std::string s = lower(type.cast<std::string>());
        for (int t = 0; t < FILE_TYPE_COUNT; ++t) {
            const char* name = kv_find_string_resource((UINT)t);
            if (name && lower(name) == s) return t;
        }
    }
    throw py::value_error("korvane: unknown file type " + std::string(py::repr(type)) +
                          " (a number 0..15 or a name such as \"PNG\" or \"TIF LZW\")");
}

std::string type_name(int t) {
    const char* n = kv_find_string_resource((UINT)t);
    return n ? n : std::to_string(t);
}

py::array load(const std::string& path) {
    imgdes img{};
    int rc;
    {
        // The GIL is released before the mutex is awaited, and on leaving the block the mutex is
        // released before the GIL is taken back. In the other order, a thread holding the GIL
        // could wait for the mutex while its owner waits for the GIL. No Python object may be
        // touched inside the block.
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> held(g_file_lock);
        rc = load_file(path.c_str(), &img);
    }
    if (rc) {
        // Freed by hand because raise_for throws and no Image8 owns the image yet.
        freeimage(&img);
        raise_for(rc, path);
    }
    Image8 owner(img);
    return owner.to_array();
}

void save(const std::string& path, py::array a, const py::object& type) {
    // The pixels are copied while the GIL is held, so the write below no longer depends on the
    // caller's array.
    Image8 img(a, std::nullopt);
    int t;
    if (type.is_none()) {
        const int row = FindFileRow(path.c_str(), FILE_TYPE_COUNT - 1);
        if (row < 0) raise_for(BAD_FTPE, path);
        t = row;
    } else {
        t = parse_type(type);
        const int row = FindFileRow(path.c_str(), FILE_TYPE_COUNT - 1);
        // Extensions are compared instead of row numbers, because several types can share one
        // extension.
        if (row < 0 || std::strcmp(FileList[row].fextn, FileList[t].fextn) != 0)
            throw py::value_error("korvane: the type " + type_name(t) + " writes " + FileList[t].fextn +
                                  " files, not " + path);
    }
    bool allowed = false;
    // The list of types permitted for this depth ends with -1.
    for (const signed char* l = SaveListFor(img_bpp(&img.des)); *l != -1; ++l)
        if (*l == t) allowed = true;
    if (!allowed)
        throw py::value_error("korvane: a " + std::to_string(img_bpp(&img.des)) + "-bit image cannot be saved as " +
                              type_name(t));
    int rc;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> held(g_file_lock);
        rc = save_file(path.c_str(), &img.des, t);
    }
    raise_for(rc, path);
}

std::string info(const std::string& path) {
    const int row = FindFileRow(path.c_str(), FILE_TYPE_COUNT - 2);
    // The row is tested first so that a negative one does not index FileList; raise_for then
    // throws, so the call below has a valid row and function.
    if (row < 0 || !FileList[row].infofctn) raise_for(BAD_FTPE, path);
    char text[INFO_TEXT_SIZE];
    // The function gets no buffer length, so its text has to fit INFO_TEXT_SIZE. Starting empty
    // gives an empty result if it writes nothing.
    text[0] = 0;
    int rc;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> held(g_file_lock);
        rc = FileList[row].infofctn(path.c_str(), text);
    }
    raise_for(rc, path);
    return text;
}

}  // namespace

void register_files(py::module_& m) {
    m.def("load", &load, py::arg("path"),
          "Reads an image file (TIF, PCX, GIF, TGA, BMP, JPG, PNG, BIF) through the program's format table. Returns "
          "H x W uint8 for gray images (and palette images whose palette is gray), H x W x 3 RGB otherwise. As in the "
          "program, an image narrower or lower than 16 pixels is widened to 16. Raises OSError with the program's "
          "message when the file cannot be read.");
    m.def("save", &save, py::arg("path"), py::arg("image"), py::arg("type") = py::none(),
          "Writes the array as an image file. type: a file type number 0..15 or its name (\"TIF\", \"TIF LZW\", "
          "\"PNG\", \"JPG medium quality\" ...); None takes the lowest-numbered type of the name's extension. A type "
          "the depth may not be written as, or one whose extension differs from the name's, raises ValueError. The "
          "file is replaced only when it has been written whole.");
    m.def("info", &info, py::arg("path"), "The program's description text of an image file.");
    py::list names;
    // The position in the list is the type number that save accepts.
    for (int t = 0; t < FILE_TYPE_COUNT; ++t) names.append(type_name(t));
    m.attr("FILE_TYPES") = names;
}

}  // namespace kvpy
