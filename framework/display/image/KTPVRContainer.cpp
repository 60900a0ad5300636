#include "framework/display/image/KTPVRContainer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace KTPVR {

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

size_t plainSize(Format f, int w, int h) {
    size_t px = static_cast<size_t>(w) * static_cast<size_t>(h);
    switch (f) {
        case Format::RGBA8888: return px * 4;
        case Format::RGBA4444:
        case Format::RGB565: return px * 2;
        case Format::A8:
        case Format::I8: return px;
        case Format::PVRTC4: return pvrtcDataSize(w, h, false);
        case Format::PVRTC2: return pvrtcDataSize(w, h, true);
    }
    return 0;
}

// ---- PVRTC ------------------------------------------------------------------------

struct RGBA {
    int r, g, b, a;
};

int expand5(int v) { return (v << 3) | (v >> 2); }
int expand4to5(int v) { return (v << 1) | (v >> 3); }
int expand3to5(int v) { return (v << 2) | (v >> 1); }

// Colour A (low half-word) and colour B (high) of a block's colour word, 8 bits a channel.
RGBA colourA(uint32_t c) {
    if (c & 0x8000u) {  // opaque: RGB 554
        int r = (c >> 10) & 31, g = (c >> 5) & 31, b = expand4to5((c >> 1) & 15);
        return {expand5(r), expand5(g), expand5(b), 255};
    }
    int a = ((c >> 12) & 7) << 1, r = expand4to5((c >> 8) & 15), g = expand4to5((c >> 4) & 15),
        b = expand3to5((c >> 1) & 7);
    return {expand5(r), expand5(g), expand5(b), (a << 4) | a};
}
RGBA colourB(uint32_t c) {
    if (c & 0x80000000u) {  // opaque: RGB 555
        int r = (c >> 26) & 31, g = (c >> 21) & 31, b = (c >> 16) & 31;
        return {expand5(r), expand5(g), expand5(b), 255};
    }
    int a = ((c >> 28) & 7) << 1, r = expand4to5((c >> 24) & 15), g = expand4to5((c >> 20) & 15),
        b = expand4to5((c >> 16) & 15);
    return {expand5(r), expand5(g), expand5(b), (a << 4) | a};
}

uint32_t twiddle(uint32_t x, uint32_t y, uint32_t bw, uint32_t bh) {
    uint32_t minDim = std::min(bw, bh);
    uint32_t result = 0, shift = 0;
    for (uint32_t bit = 1; bit < minDim; bit <<= 1) {
        if (y & bit) result |= 1u << (2 * shift);
        if (x & bit) result |= 1u << (2 * shift + 1);
        ++shift;
    }
    uint32_t rest = (bw > bh ? x : y) >> shift;
    return result | (rest << (2 * shift));
}

}  // namespace

size_t pvrtcDataSize(int width, int height, bool twoBit) {
    size_t bw = std::max(twoBit ? width / 8 : width / 4, 2);
    size_t bh = std::max(height / 4, 2);
    return bw * bh * 8;
}

std::vector<uint8_t> decodePVRTC(const uint8_t* data, size_t size, int width, int height, bool twoBit) {
    const int blockW = twoBit ? 8 : 4, blockH = 4;
    const int bw = std::max(width / blockW, 2), bh = std::max(height / blockH, 2);
    if (width <= 0 || height <= 0 || size < static_cast<size_t>(bw) * bh * 8) return {};
    const int pw = bw * blockW, ph = bh * blockH;  // the decoded area (at least the minimum layout)

    auto block = [&](int x, int y, uint32_t* mod, uint32_t* col) {
        x = ((x % bw) + bw) % bw;
        y = ((y % bh) + bh) % bh;
        const uint8_t* p = data + static_cast<size_t>(twiddle(x, y, bw, bh)) * 8;
        *mod = le32(p);
        *col = le32(p + 4);
    };

    // Modulation weights (0..8) per pixel, and punch-through marks.
    std::vector<int8_t> weight(static_cast<size_t>(pw) * ph, 0);
    std::vector<uint8_t> punch(static_cast<size_t>(pw) * ph, 0);
    std::vector<uint8_t> modeOf(static_cast<size_t>(pw) * ph, 0);  // 2 bpp: 0 stored, 1 both, 2 h, 3 v
    static const int kW4[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};
    static const int kStored[4] = {0, 3, 5, 8};
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            uint32_t mod, col;
            block(bx, by, &mod, &col);
            bool modeFlag = col & 1;
            for (int y = 0; y < blockH; ++y) {
                for (int x = 0; x < blockW; ++x) {
                    size_t i = static_cast<size_t>(by * blockH + y) * pw + bx * blockW + x;
                    if (!twoBit) {
                        int v = (mod >> (2 * (y * 4 + x))) & 3;
                        weight[i] = static_cast<int8_t>(kW4[modeFlag][v]);
                        punch[i] = modeFlag && v == 2;
                    } else if (!modeFlag) {
                        weight[i] = ((mod >> (y * 8 + x)) & 1) ? 8 : 0;
                    }
                }
            }
            if (twoBit && modeFlag) {
                uint32_t bits = mod;
                int mode = 1;
                if (bits & 1) {
                    mode = (bits & (1u << 20)) ? 3 : 2;
                    if (bits & (1u << 21))
                        bits |= 1u << 20;
                    else
                        bits &= ~(1u << 20);
                }
                if (bits & 2)
                    bits |= 1;
                else
                    bits &= ~1u;
                for (int y = 0; y < blockH; ++y) {
                    for (int x = 0; x < blockW; ++x) {
                        size_t i = static_cast<size_t>(by * blockH + y) * pw + bx * blockW + x;
                        if (((x ^ y) & 1) == 0) {
                            weight[i] = static_cast<int8_t>(kStored[bits & 3]);
                            bits >>= 2;
                        } else {
                            modeOf[i] = static_cast<uint8_t>(mode);
                        }
                    }
                }
            }
        }
    }
    if (twoBit) {
        auto w = [&](int x, int y) {
            x = ((x % pw) + pw) % pw;
            y = ((y % ph) + ph) % ph;
            return static_cast<int>(weight[static_cast<size_t>(y) * pw + x]);
        };
        std::vector<int8_t> filled = weight;
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                size_t i = static_cast<size_t>(y) * pw + x;
                switch (modeOf[i]) {
                    case 1: filled[i] = static_cast<int8_t>((w(x - 1, y) + w(x + 1, y) + w(x, y - 1) + w(x, y + 1) + 2) / 4); break;
                    case 2: filled[i] = static_cast<int8_t>((w(x - 1, y) + w(x + 1, y) + 1) / 2); break;
                    case 3: filled[i] = static_cast<int8_t>((w(x, y - 1) + w(x, y + 1) + 1) / 2); break;
                    default: break;
                }
            }
        }
        weight.swap(filled);
    }

    // Colours A and B of every block, for the bilinear upscale.
    std::vector<RGBA> ca(static_cast<size_t>(bw) * bh), cb(static_cast<size_t>(bw) * bh);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            uint32_t mod, col;
            block(bx, by, &mod, &col);
            ca[static_cast<size_t>(by) * bw + bx] = colourA(col);
            cb[static_cast<size_t>(by) * bw + bx] = colourB(col);
        }
    }
    auto at = [&](const std::vector<RGBA>& c, int x, int y) -> const RGBA& {
        x = ((x % bw) + bw) % bw;
        y = ((y % bh) + bh) % bh;
        return c[static_cast<size_t>(y) * bw + x];
    };
    auto interpolate = [&](const std::vector<RGBA>& c, int x, int y) {
        int px = x - blockW / 2, py = y - blockH / 2;
        int bx0 = (px >= 0 ? px / blockW : -((blockW - 1 - px) / blockW));
        int by0 = (py >= 0 ? py / blockH : -((blockH - 1 - py) / blockH));
        int fx = px - bx0 * blockW, fy = py - by0 * blockH;
        const RGBA& p00 = at(c, bx0, by0);
        const RGBA& p10 = at(c, bx0 + 1, by0);
        const RGBA& p01 = at(c, bx0, by0 + 1);
        const RGBA& p11 = at(c, bx0 + 1, by0 + 1);
        int w00 = (blockW - fx) * (blockH - fy), w10 = fx * (blockH - fy), w01 = (blockW - fx) * fy, w11 = fx * fy;
        int total = blockW * blockH;
        auto mix = [&](int a, int b, int cc, int d) { return (a * w00 + b * w10 + cc * w01 + d * w11 + total / 2) / total; };
        return RGBA{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
                    mix(p00.a, p10.a, p01.a, p11.a)};
    };

    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            RGBA a = interpolate(ca, x, y), b = interpolate(cb, x, y);
            size_t i = static_cast<size_t>(y) * pw + x;
            int w = weight[i];
            uint8_t* o = out.data() + (static_cast<size_t>(y) * width + x) * 4;
            o[0] = static_cast<uint8_t>((a.r * (8 - w) + b.r * w + 4) / 8);
            o[1] = static_cast<uint8_t>((a.g * (8 - w) + b.g * w + 4) / 8);
            o[2] = static_cast<uint8_t>((a.b * (8 - w) + b.b * w + 4) / 8);
            o[3] = punch[i] ? 0 : static_cast<uint8_t>((a.a * (8 - w) + b.a * w + 4) / 8);
        }
    }
    return out;
}

bool isCCZ(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "CCZ", 3) == 0; }
bool isGzip(const uint8_t* data, size_t size) { return size >= 3 && data[0] == 0x1f && data[1] == 0x8b && data[2] == 8; }

namespace {
// A zlib or gzip stream inflated in steps, so that no stated size is
// trusted: memory grows with what the data holds, up to the limit.
std::optional<std::vector<uint8_t>> inflateInSteps(const uint8_t* data, size_t size, int windowBits, size_t limit,
                                                   const char* what, const char* pastLimit, std::string* error) {
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        fail(error, std::string("the texture container's ") + what + " cannot be read");
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
    int rc = Z_OK;
    while (rc == Z_OK) {
        size_t had = out.size();
        out.resize(had + 65536);
        zs.next_out = out.data() + had;
        zs.avail_out = 65536;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(had + (65536 - zs.avail_out));
        if (out.size() > limit) break;
    }
    inflateEnd(&zs);
    if (out.size() > limit) {
        fail(error, pastLimit);
        return std::nullopt;
    }
    if (rc != Z_STREAM_END) {
        fail(error, std::string("the texture container's ") + what + " does not inflate");
        return std::nullopt;
    }
    return out;
}
}  // namespace

std::optional<std::vector<uint8_t>> inflateCCZ(const uint8_t* data, size_t size, std::string* error, size_t limit) {
    if (isGzip(data, size))
        return inflateInSteps(data, size, 16 + MAX_WBITS, limit, "gzip stream",
                              "the texture container inflates past its size limit", error);
    if (!isCCZ(data, size)) return std::vector<uint8_t>(data, data + size);
    if (data[3] != '!') {
        fail(error, "the texture container is encrypted or of an unknown kind");
        return std::nullopt;
    }
    if (size < 16) {
        fail(error, "the texture container's envelope is truncated");
        return std::nullopt;
    }
    uint16_t compression = be16(data + 4);
    uint32_t length = be32(data + 12);
    if (compression != 0) {
        fail(error, "the texture container's envelope uses compression " + std::to_string(compression) +
                        ", only zlib is read");
        return std::nullopt;
    }
    if (length == 0 || length > limit) {
        fail(error, "the texture container's envelope gives a bad size");
        return std::nullopt;
    }
    // The stated size bounds the output; it is not allocated up front.
    auto out = inflateInSteps(data + 16, size - 16, MAX_WBITS, length, "envelope",
                              "the texture container's envelope does not inflate", error);
    if (out && out->size() != length) {
        fail(error, "the texture container's envelope does not inflate");
        return std::nullopt;
    }
    return out;
}

std::optional<Header> readHeader(const uint8_t* data, size_t size, std::string* error) {
    Header h;
    if (size >= 52 && le32(data) == 0x03525650u) {  // "PVR\3"
        uint32_t flags = le32(data + 4);
        uint32_t fmtLow = le32(data + 8), fmtHigh = le32(data + 12);
        h.height = static_cast<int>(le32(data + 24));
        h.width = static_cast<int>(le32(data + 28));
        uint32_t depth = le32(data + 32), metadata = le32(data + 48);
        if (depth > 1) return fail(error, "3D textures are not read"), std::nullopt;
        h.premultiplied = flags & 2;
        if (fmtHigh == 0) {
            switch (fmtLow) {
                case 0:
                case 1: h.format = Format::PVRTC2; break;
                case 2:
                case 3: h.format = Format::PVRTC4; break;
                default:
                    fail(error, "texture pixel format " + std::to_string(fmtLow) + " is not supported");
                    return std::nullopt;
            }
        } else {
            auto is = [&](const char* names, uint32_t bits) {
                uint32_t n = 0;
                for (int i = 0; i < 4 && names[i]; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(names[i])) << (8 * i);
                return fmtLow == n && fmtHigh == bits;
            };
            if (is("rgba", 0x08080808u))
                h.format = Format::RGBA8888;
            else if (is("rgba", 0x04040404u))
                h.format = Format::RGBA4444;
            else if (is("rgb", 0x00050605u))
                h.format = Format::RGB565;
            else if (is("a", 0x00000008u))
                h.format = Format::A8;
            else
                return fail(error, "texture pixel format is not supported (only RGBA8888, RGBA4444, RGB565, A8 "
                                   "and PVRTC)"), std::nullopt;
        }
        if (metadata > size - 52) return fail(error, "texture header's metadata runs past the end"), std::nullopt;
        h.dataOffset = 52 + metadata;
    } else if (size >= 52 && le32(data + 44) == 0x21525650u) {  // "PVR!"
        uint32_t headerLength = le32(data);
        h.height = static_cast<int>(le32(data + 4));
        h.width = static_cast<int>(le32(data + 8));
        uint32_t flags = le32(data + 16);
        h.flipped = flags & 0x10000u;
        switch (flags & 0xff) {
            case 0x10: h.format = Format::RGBA4444; break;
            case 0x12: h.format = Format::RGBA8888; break;
            case 0x13: h.format = Format::RGB565; break;
            case 0x16: h.format = Format::I8; break;
            case 0x1B: h.format = Format::A8; break;
            case 0x18: h.format = Format::PVRTC2; break;
            case 0x19: h.format = Format::PVRTC4; break;
            default:
                fail(error, "texture pixel format " + std::to_string(flags & 0xff) + " is not supported");
                return std::nullopt;
        }
        if (headerLength < 52 || headerLength > size) return fail(error, "texture header length is wrong"), std::nullopt;
        h.dataOffset = headerLength;
        h.premultiplied = true;
    } else {
        fail(error, "not a PVR texture");
        return std::nullopt;
    }
    if (h.width <= 0 || h.height <= 0 || h.width > kMaxSide || h.height > kMaxSide)
        return fail(error, "texture size is out of range"), std::nullopt;
    if ((h.format == Format::PVRTC2 || h.format == Format::PVRTC4) && (!isPowerOfTwo(h.width) || !isPowerOfTwo(h.height)))
        return fail(error, "compressed texture sides must be powers of two"), std::nullopt;
    if (size - h.dataOffset < plainSize(h.format, h.width, h.height))
        return fail(error, "texture data is truncated"), std::nullopt;
    return h;
}

std::optional<gfx::Image> decode(const uint8_t* data, size_t size, std::string* error, const gfx::ImageLimits& limits) {
    std::optional<std::vector<uint8_t>> unwrapped;
    if (isCCZ(data, size) || isGzip(data, size)) {
        unwrapped = inflateCCZ(data, size, error);
        if (!unwrapped) return std::nullopt;
        data = unwrapped->data();
        size = unwrapped->size();
    }
    auto h = readHeader(data, size, error);
    if (!h) return std::nullopt;
    if (static_cast<uint64_t>(h->width) * static_cast<uint64_t>(h->height) > limits.maxPixels) {
        fail(error, "texture too large (" + std::to_string(h->width) + "x" + std::to_string(h->height) + ")");
        return std::nullopt;
    }
    const uint8_t* px = data + h->dataOffset;
    size_t n = static_cast<size_t>(h->width) * h->height;
    gfx::Image img;
    img.width = h->width;
    img.height = h->height;
    img.hasAlpha = true;
    img.premultiplied = h->premultiplied;
    switch (h->format) {
        case Format::RGBA8888:
            img.format = gfx::PixelFormat::RGBA8888;
            img.pixels.assign(px, px + n * 4);
            break;
        case Format::RGBA4444:
            img.format = gfx::PixelFormat::RGBA8888;
            img.pixels.resize(n * 4);
            for (size_t i = 0; i < n; ++i) {
                uint16_t v = static_cast<uint16_t>(px[2 * i] | (px[2 * i + 1] << 8));
                uint8_t* o = img.pixels.data() + 4 * i;
                o[0] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
                o[1] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
                o[2] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
                o[3] = static_cast<uint8_t>((v & 15) * 17);
            }
            break;
        case Format::RGB565:
            img.format = gfx::PixelFormat::RGB565;
            img.hasAlpha = false;
            img.pixels.resize(n * 2);
            for (size_t i = 0; i < n; ++i) {
                uint16_t v = static_cast<uint16_t>(px[2 * i] | (px[2 * i + 1] << 8));
                std::memcpy(img.pixels.data() + 2 * i, &v, 2);
            }
            break;
        case Format::A8:
            img.format = gfx::PixelFormat::A8;
            img.pixels.assign(px, px + n);
            break;
        case Format::I8:
            img.format = gfx::PixelFormat::RGBA8888;
            img.hasAlpha = false;
            img.pixels.resize(n * 4);
            for (size_t i = 0; i < n; ++i) {
                uint8_t* o = img.pixels.data() + 4 * i;
                o[0] = o[1] = o[2] = px[i];
                o[3] = 255;
            }
            break;
        case Format::PVRTC4:
        case Format::PVRTC2:
            img.format = gfx::PixelFormat::RGBA8888;
            img.pixels = decodePVRTC(px, size - h->dataOffset, h->width, h->height, h->format == Format::PVRTC2);
            if (img.pixels.empty()) {
                if (error) *error = "compressed texture data is truncated";
                return std::nullopt;
            }
            break;
    }
    if (h->flipped) {
        const size_t row = img.bytesPerRow();
        std::vector<uint8_t> tmp(row);
        for (int top = 0, bottom = img.height - 1; top < bottom; ++top, --bottom) {
            std::memcpy(tmp.data(), img.at(0, top), row);
            std::memcpy(img.at(0, top), img.at(0, bottom), row);
            std::memcpy(img.at(0, bottom), tmp.data(), row);
        }
    }
    return img;
}

}  // namespace KTPVR
