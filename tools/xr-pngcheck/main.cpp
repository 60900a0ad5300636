// xr-pngcheck: checks what a screenshot shows, for the tests of the commands
// that write one. Each check names a colour as RRGGBB; a pixel matches when
// every channel lies within the tolerance (--tolerance, default 24).
// Coordinates count from the top-left corner.
//
//   xr-pngcheck FILE [--tolerance N] [--size WxH]
//                    [--pixel X,Y=RRGGBB]...            that pixel has the colour
//                    [--count X,Y,W,H=RRGGBB:N]...      at least N pixels of the rectangle have it
//                    [--none X,Y,W,H=RRGGBB]...         no pixel of the rectangle has it
//                    [--blobs X,Y,W,H=RRGGBB:N]...      exactly N separate patches of it (each at
//                                                       least 16 pixels, touching sides join)
//
// Prints each check that fails and exits 1; 2 on a usage error or an
// unreadable file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/ExitCheck.h"
#include "platform/graphics/ImageDecoder.h"

namespace {

// Channels run from 0 to 255 but are held as int, so matches() can subtract two of them and get a
// signed difference.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Covers columns x to x + w - 1 and rows y to y + h - 1. As read from the command line it may
// reach past the picture, so it goes through Picture::clip() before pixels are read.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The length is checked first, then strtoul must stop at the terminator, so a stray letter such as
// the G in "FF80G0" is refused. "FF8000" gives r = 255, g = 128, b = 0.
bool parseColour(const std::string& text, Rgb& out) {
    if (text.size() != 6) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') return false;
    out = {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
    return true;
}

// Succeeds only if the text holds exactly count integers with single commas between them. For
// "10,20" and count 2, at moves to 2, steps over the comma to 3 and ends at 5, the length of the
// text.
bool parseInts(const std::string& text, std::vector<int>& out, size_t count) {
    out.clear();
    size_t at = 0;
    while (out.size() < count) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str() + at, &end, 10);
        // strtol leaves end where it began when it finds no number, which catches empty text and a
        // doubled comma.
        if (end == text.c_str() + at) return false;
        out.push_back(static_cast<int>(v));
        at = static_cast<size_t>(end - text.c_str());
        if (out.size() < count) {
            if (at >= text.size() || text[at] != ',') return false;
            ++at;
        }
    }
    // Anything left over fails here: "1,2," with count 2 stops at 3 of 4 characters.
    return at == text.size();
}

// "X,Y[,W,H]=RRGGBB[:N]"
bool parseCheck(const std::string& text, size_t coordinates, std::vector<int>& where, Rgb& colour, int* number) {
    const size_t eq = text.find('=');
    // On success where holds exactly the requested number of values, which lets run() index it
    // without checking its size.
    if (eq == std::string::npos || !parseInts(text.substr(0, eq), where, coordinates)) return false;
    std::string rest = text.substr(eq + 1);
    // A null number means the check takes no ":N". A suffix given anyway stays in rest and makes
    // it too long for parseColour().
    if (number) {
        const size_t colon = rest.find(':');
        if (colon == std::string::npos) return false;
        char* end = nullptr;
        *number = static_cast<int>(std::strtol(rest.c_str() + colon + 1, &end, 10));
        if (*end != '\0' || end == rest.c_str() + colon + 1) return false;
        rest.resize(colon);
    }
    return parseColour(rest, colour);
}

// Owns the decoded pixels. at() and matches() do no bounds check: count() and blobs() clip their
// rectangle first, and run() tests the coordinates of --pixel itself.
class Picture {
public:
    explicit Picture(gfx::Image image) : image_(std::move(image)) {}
    int width() const { return image_.width; }
    int height() const { return image_.height; }
    Rgb at(int x, int y) const {
        const uint8_t* p = image_.at(x, y);
        return {p[0], p[1], p[2]};
    }
    // Each channel is compared on its own and the limit is inclusive: with tolerance 24, a wanted
    // 255 accepts 231 but not 230. Alpha plays no part.
    bool matches(int x, int y, Rgb c, int tolerance) const {
        const Rgb p = at(x, y);
        return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
               std::abs(p.b - c.b) <= tolerance;
    }
    // Works on edges rather than sizes, so cutting the left side also shortens the width: x = -5,
    // w = 10 becomes x = 0, w = 5. A rectangle wholly outside gets a zero width or height, and the
    // loops over it do nothing.
    Rect clip(Rect r) const {
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.w, width()), y1 = std::min(r.y + r.h, height());
        return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
    }
    int count(Rect r, Rgb c, int tolerance) const {
        r = clip(r);
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += matches(x, y, c, tolerance);
        return n;
    }
    // Connected patches of the colour inside the rectangle, of at least minPixels each.
    int blobs(Rect r, Rgb c, int tolerance, int minPixels) const {
        r = clip(r);
        std::vector<char> seen(static_cast<size_t>(r.w) * static_cast<size_t>(r.h), 0);
        // seen covers only the clipped rectangle, so positions are taken relative to its corner.
        // In one 3 wide at (10, 20), pixel (11, 21) has index 1 * 3 + 1 = 4.
        auto index = [&](int x, int y) { return static_cast<size_t>(y - r.y) * static_cast<size_t>(r.w) + static_cast<size_t>(x - r.x); };
        int found = 0;
        std::vector<std::pair<int, int>> stack;
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                // A matching pixel not yet seen belongs to a new patch; the flood fill below marks
                // all of that patch, so later pixels of it are skipped here.
                if (seen[index(x, y)] || !matches(x, y, c, tolerance)) continue;
                int size = 0;
                stack.assign(1, {x, y});
                // Pixels are marked when pushed, not when popped; otherwise one reached from two
                // neighbours would be pushed twice and inflate size.
                seen[index(x, y)] = 1;
                while (!stack.empty()) {
                    auto [px, py] = stack.back();
                    stack.pop_back();
                    ++size;
                    const int nx[4] = {px - 1, px + 1, px, px};
                    const int ny[4] = {py, py, py - 1, py + 1};
                    for (int k = 0; k < 4; ++k) {
                        // Must come before index() and matches(), which need a position inside the
                        // rectangle. It also means a patch crossing the edge is measured by its
                        // inside part alone.
                        if (nx[k] < r.x || ny[k] < r.y || nx[k] >= r.x + r.w || ny[k] >= r.y + r.h) continue;
                        if (seen[index(nx[k], ny[k])] || !matches(nx[k], ny[k], c, tolerance)) continue;
                        seen[index(nx[k], ny[k])] = 1;
                        stack.push_back({nx[k], ny[k]});
                    }
                }
                // Smaller patches are still marked as seen but add nothing: with minPixels 16, a
                // patch of 15 is ignored.
                found += size >= minPixels;
            }
        }
        return found;
    }

private:
    gfx::Image image_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: xr-pngcheck FILE [--tolerance N] [--size WxH] [--pixel X,Y=RRGGBB]...\n"
                 "       [--count X,Y,W,H=RRGGBB:N]... [--none X,Y,W,H=RRGGBB]... [--blobs X,Y,W,H=RRGGBB:N]...\n");
    return 2;
}

}  // namespace

static int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string file = argv[1];
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto image = gfx::decodeImage(bytes.data(), bytes.size(), gfx::ImageOutput::RGBA8888Straight, &error);
    if (!image) {
        std::fprintf(stderr, "xr-pngcheck: %s: %s\n", file.c_str(), bytes.empty() ? "no such file" : error.c_str());
        return 2;
    }
    const Picture picture(std::move(*image));
    // Options are handled in order, so --tolerance affects only the checks that follow it.
    int tolerance = 24;
    int failures = 0;
    // Records a failure without stopping, so one run reports every failed check; a usage error
    // returns at once.
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "xr-pngcheck: %s: %s\n", file.c_str(), what.c_str());
        ++failures;
    };
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes a value, which the ++i below consumes.
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        std::vector<int> at;
        Rgb colour;
        int number = 0;
        if (option == "--tolerance") {
            tolerance = std::atoi(value.c_str());
        } else if (option == "--size") {
            const size_t x = value.find('x');
            if (x == std::string::npos) return usage();
            // atoi stops at the first non-digit, so "640x480" gives 640 from the start and 480
            // from just after the x.
            const int w = std::atoi(value.c_str()), h = std::atoi(value.c_str() + x + 1);
            if (picture.width() != w || picture.height() != h)
                fail("is " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ", not " + value);
        } else if (option == "--pixel") {
            if (!parseCheck(value, 2, at, colour, nullptr)) return usage();
            if (at[0] < 0 || at[1] < 0 || at[0] >= picture.width() || at[1] >= picture.height()) {
                fail("pixel " + value + " lies outside the picture");
            } else if (!picture.matches(at[0], at[1], colour, tolerance)) {
                const Rgb p = picture.at(at[0], at[1]);
                // Six hex digits and the terminator take 7 bytes.
                char got[8];
                std::snprintf(got, sizeof got, "%02X%02X%02X", p.r, p.g, p.b);
                fail("pixel " + value + " is " + got);
            }
        } else if (option == "--count" || option == "--blobs" || option == "--none") {
            if (!parseCheck(value, 4, at, colour, option == "--none" ? nullptr : &number)) return usage();
            const Rect r{at[0], at[1], at[2], at[3]};
            if (option == "--count") {
                const int n = picture.count(r, colour, tolerance);
                // N is a minimum here, whereas --blobs below needs the exact number.
                if (n < number) fail("--count " + value + ": " + std::to_string(n) + " pixels");
            } else if (option == "--none") {
                const int n = picture.count(r, colour, tolerance);
                if (n > 0) fail("--none " + value + ": " + std::to_string(n) + " pixels");
            } else {
                const int n = picture.blobs(r, colour, tolerance, 16);
                if (n != number) fail("--blobs " + value + ": " + std::to_string(n) + " patches");
            }
        } else {
            return usage();
        }
    }
    if (failures == 0) std::printf("xr-pngcheck: %s: as expected\n", file.c_str());
    return failures == 0 ? 0 : 1;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-pngcheck", run(argc, argv)); }
