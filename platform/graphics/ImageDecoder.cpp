/*
 * Turns image bytes held in memory into pixels in one of four layouts, or into header facts alone.
 * Both public entry points go through decode(), which picks a reader by signature and passes it
 * the pixel limit, already clamped. A reader opens its library on the caller's buffer, fills the
 * info, checks the size before allocating pixels, and stops there when just the info is wanted.
 * Colour results meet as straight RGBA in finishRGBA(), which converts them to the asked layout,
 * while raw single-channel results skip it. The PNG and JPEG libraries report errors by longjmp,
 * the GIF and TIFF ones by return values, and both kinds end as false plus an error text.
 */
#include "platform/graphics/ImageDecoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}
#include <tiffio.h>

#if __has_include(<gif_lib.h>)
#include <gif_lib.h>
// Set when giflib's header is found at build time. Without it GIF data is still recognised by its
// signature, but decode() answers with an error text.
#define XR_HAVE_GIF 1
#endif

namespace gfx {
namespace {

// A null `error` means the caller wants no text, so readers can call this without checking.
void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Both sides are checked before the product, so w * h is at most 16384 * 16384 = 2^28 and cannot
// overflow. With the default limit of 16777216 pixels, 16384 x 1024 just passes and 16384 x 1025
// is refused. Zero on either side is refused too.
bool sizeAllowed(uint64_t w, uint64_t h, uint64_t maxPixels) {
    return w > 0 && h > 0 && w <= static_cast<uint64_t>(kMaxImageSide) &&
           h <= static_cast<uint64_t>(kMaxImageSide) && w * h <= maxPixels;
}

// Keeps the top 5, 6 and 5 bits and drops the rest without rounding. For example (255, 128, 0)
// gives 31 << 11 | 32 << 5 | 0 = 0xFC00.
uint16_t pack565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Turns a straight RGBA8888 image into the asked output.
void finishRGBA(Image& image, ImageOutput output) {
    // The pixels must already be straight RGBA, 4 bytes each. Both fields are set first because
    // premultiply() does nothing for other formats or for an image already marked as
    // premultiplied.
    image.format = PixelFormat::RGBA8888;
    image.premultiplied = false;
    switch (output) {
    case ImageOutput::RGBA8888Straight: return;
    case ImageOutput::RGBA8888Premultiplied: premultiply(image); return;
    case ImageOutput::RGB565: {
        // Transparent parts end up black, as if drawn over black.
        premultiply(image);
        // The packed pixels go to a second buffer, which replaces the RGBA one when complete. At 2
        // bytes a pixel, a 3 x 2 image shrinks from 24 bytes to 12.
        std::vector<uint8_t> out(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 2);
        const uint8_t* p = image.pixels.data();
        for (size_t i = 0, n = out.size() / 2; i < n; ++i, p += 4) {
            uint16_t v = pack565(p[0], p[1], p[2]);
            // memcpy stores the word in native byte order, as PixelFormat::RGB565 requires,
            // without treating the byte buffer as an array of uint16_t.
            std::memcpy(&out[i * 2], &v, 2);
        }
        image.pixels = std::move(out);
        image.format = PixelFormat::RGB565;
        // premultiply() worked on the RGBA pixels; the flag has no meaning for RGB565, so it is
        // cleared.
        image.premultiplied = false;
        return;
    }
    case ImageOutput::A8Raw: {
        std::vector<uint8_t> out(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
        // Byte 3 of each RGBA pixel is its alpha, so an opaque image becomes all 255. Grey and
        // palette PNGs, grey JPEGs and GIFs do not come this way for A8Raw: their readers store
        // the raw samples themselves.
        for (size_t i = 0; i < out.size(); ++i) out[i] = image.pixels[i * 4 + 3];
        image.pixels = std::move(out);
        image.format = PixelFormat::A8;
        image.premultiplied = false;
        return;
    }
    }
}

// --- PNG ---------------------------------------------------------------------

struct PngSource {
    // Borrowed from the caller, and must stay valid until the reader returns.
    const uint8_t* data;
    size_t size;
    // Never passes `size`: pngRead() checks the remaining length before moving it, so size -
    // offset cannot wrap.
    size_t offset;
    // Holds the text from pngError() until the setjmp branch in readPng() has turned it into the
    // caller's error string.
    char message[256];
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // libpng expects exactly `length` bytes or an error; it has no notion of a short read.
    // png_error() does not return, so the copy below runs only when enough bytes are left.
    if (length > src->size - src->offset) {
        png_error(png, "truncated data");
    }
    std::memcpy(out, src->data + src->offset, length);
    src->offset += length;
}

// libpng requires that an error handler never returns. The message is copied before the jump
// because the text may live in a stack frame that the jump discards, as `why` in readPng() does.
void pngError(png_structp png, png_const_charp message) {
    auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

// Warnings are dropped, and decoding carries on after them.
void pngWarning(png_structp, png_const_charp) {}

// Reads a PNG; `infoOnly` stops after the header. All state that must survive
// a longjmp lives in `image`, `info` and `src`, declared by the caller.
bool readPng(PngSource& src, ImageOutput output, bool infoOnly, uint64_t maxPixels, ImageInfo& info, Image& image,
             std::string* error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngError, pngWarning);
    if (!png) {
        fail(error, "png: out of memory");
        return false;
    }
    png_infop pinfo = png_create_info_struct(png);
    if (!pinfo) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fail(error, "png: out of memory");
        return false;
    }
    // Assigned after setjmp, so it must be volatile for the error branch to see its current value.
    // It is a plain pointer to a heap vector because longjmp would not run a destructor; the error
    // branch deletes it by hand, and deleting null is harmless.
    std::vector<png_bytep>* volatile rows = nullptr;
    // Any libpng error from here on lands in this branch. It frees both libpng structs and drops
    // partly decoded pixels, so a failed read leaves no half image.
    if (setjmp(png_jmpbuf(png))) {
        delete rows;
        png_destroy_read_struct(&png, &pinfo, nullptr);
        image.pixels.clear();
        fail(error, std::string("png: ") + src.message);
        return false;
    }
    png_set_read_fn(png, &src, pngRead);
    // libpng itself then refuses a larger side while reading the header. The pixel count is a
    // separate matter, tested by sizeAllowed() below.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Caps the memory libpng may take for a single chunk at 8 MiB, a bound that the image's
    // dimensions do not give.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, pinfo);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, pinfo, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    bool trns = png_get_valid(png, pinfo, PNG_INFO_tRNS) != 0;
    info.type = ImageType::PNG;
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    // A tRNS chunk counts as alpha even though the colour type has no alpha bit, since
    // png_set_expand() below turns it into a real alpha channel.
    info.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    info.greyscale = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    info.palette = colorType == PNG_COLOR_TYPE_PALETTE;
    if (!sizeAllowed(width, height, maxPixels)) {
        // Not written into src.message: the error handler copies from here into it.
        char why[64];
        std::snprintf(why, sizeof why, "image too large (%ux%u)", width, height);
        png_error(png, why);
    }
    if (infoOnly) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        return true;
    }

    // Raw output applies to grey and palette files. An RGB or RGBA file asked for A8Raw takes the
    // other branch and ends up as its alpha channel in finishRGBA().
    const bool raw = output == ImageOutput::A8Raw && (info.greyscale || info.palette);
    if (raw) {
        // One byte a sample, values as stored.
        if (bitDepth < 8) png_set_packing(png);
        // Keeps the high byte of each 16-bit sample, so 0x12FF becomes 0x12.
        if (bitDepth == 16) png_set_strip_16(png);
        if (colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    } else {
        png_set_expand(png); // palette -> RGB, grey < 8 bits -> 8 bits, tRNS -> alpha
        if (bitDepth == 16) png_set_strip_16(png);
        if (info.greyscale) png_set_gray_to_rgb(png);
        // Opaque files have three channels at this point, so a constant 255 is added after them.
        // Files with alpha already have four, and each way the row is 4 bytes a pixel.
        if (!info.hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Lets png_read_image() run all the passes of an interlaced file. This and the transforms
    // above must be set before png_read_update_info(), which makes the row size below describe the
    // converted output.
    png_set_interlace_handling(png);
    png_read_update_info(png, pinfo);

    const size_t channels = raw ? 1 : 4;
    const size_t rowBytes = png_get_rowbytes(png, pinfo);
    // The row pointers below are spaced by rowBytes and later code assumes tightly packed pixels,
    // so any other layout is refused before the buffer is made.
    if (rowBytes != width * channels) png_error(png, "unexpected row layout");
    image.width = info.width;
    image.height = info.height;
    image.hasAlpha = info.hasAlpha;
    image.pixels.resize(rowBytes * height);
    rows = new std::vector<png_bytep>(height);
    // Pointers into image.pixels, which therefore must not be resized until the rows are read.
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = image.pixels.data() + y * rowBytes;
    png_read_image(png, rows->data());
    // Reads the chunks after the pixels. An error here also takes the setjmp branch, so the image
    // is dropped even though its rows were complete.
    png_read_end(png, nullptr);
    delete rows;
    rows = nullptr;
    png_destroy_read_struct(&png, &pinfo, nullptr);

    if (raw) {
        image.format = PixelFormat::A8;
        image.premultiplied = false;
    } else {
        finishRGBA(image, output);
    }
    return true;
}

// --- JPEG --------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: jpegErrorExit() gets a pointer to it from libjpeg and casts that
    // to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. Like that one it must not
// return, so it formats the message and jumps back into readJpeg().
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Silences libjpeg's message output. Damage that libjpeg only warns about, such as data ending
// early, does not reach jpegErrorExit(), so such a file can still yield an image.
void jpegMessage(j_common_ptr) {}

bool readJpeg(const uint8_t* data, size_t size, ImageOutput output, bool infoOnly, uint64_t maxPixels, ImageInfo& info,
              Image& image, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Zeroed so that the error branch can call jpeg_destroy_decompress() even if creation itself
    // fails: with no memory manager set, that call has nothing to free.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.output_message = jpegMessage;
    err.message[0] = 0;
    // Set before jpeg_create_decompress() because that call can already report an error through
    // error_exit.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        image.pixels.clear();
        fail(error, std::string("jpeg: ") + err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    info.type = ImageType::JPEG;
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.hasAlpha = false;
    info.greyscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // This failure is found here and not by libjpeg, so it cleans up and returns directly without
    // the jump.
    if (!sizeAllowed(cinfo.image_width, cinfo.image_height, maxPixels)) {
        std::snprintf(err.message, sizeof err.message, "image too large (%ux%u)", cinfo.image_width,
                      cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        fail(error, std::string("jpeg: ") + err.message);
        return false;
    }
    if (infoOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool rawGrey = output == ImageOutput::A8Raw && info.greyscale;
    // libjpeg converts YCCK to CMYK but not to RGB, so both ink-based kinds are taken as CMYK and
    // converted by hand further down. The rest is written as RGBA with alpha 255, a libjpeg-turbo
    // extension.
    cinfo.out_color_space = rawGrey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t comps = static_cast<size_t>(cinfo.output_components);
    const size_t width = cinfo.output_width;
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.hasAlpha = false;
    image.pixels.resize(width * cinfo.output_height * (rawGrey ? 1 : 4));
    // jpeg_read_scanlines() advances output_scanline itself, so the row pointer is worked out
    // afresh for each line. `comps` is 1 for raw grey and 4 otherwise, matching the buffer's size.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * width * comps;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Adobe writes CMYK inverted; its APP14 marker says so.
    bool inverted = cinfo.saw_Adobe_marker;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    if (rawGrey) {
        image.format = PixelFormat::A8;
        image.premultiplied = false;
        return true;
    }
    if (cmyk) {
        for (size_t i = 0, n = width * static_cast<size_t>(image.height); i < n; ++i) {
            uint8_t* p = &image.pixels[i * 4];
            int c = p[0], m = p[1], y = p[2], k = p[3];
            if (inverted) {
                // Brings inverted samples back to ink amounts, 0 for none and 255 for full.
                c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            }
            // Each colour is what its ink and the black ink both let through. With c = 51 and k =
            // 0 red is 204 * 255 / 255 = 204; with k = 255 all three are 0. The result overwrites
            // the CMYK bytes in place, which is why the four inputs were copied out first.
            p[0] = static_cast<uint8_t>((255 - c) * (255 - k) / 255);
            p[1] = static_cast<uint8_t>((255 - m) * (255 - k) / 255);
            p[2] = static_cast<uint8_t>((255 - y) * (255 - k) / 255);
            p[3] = 255;
        }
    }
    finishRGBA(image, output);
    return true;
}

// --- GIF ---------------------------------------------------------------------

#ifdef XR_HAVE_GIF
struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

// Returns fewer bytes than asked at the end of the data, which giflib takes as a read error. A
// negative length counts as zero, so the copy stays within the buffer.
int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), src->size - src->offset);
    std::memcpy(out, src->data + src->offset, n);
    src->offset += n;
    return static_cast<int>(n);
}

const char* gifError(int code) {
    // giflib returns null for codes it does not know, and a null must not be added to a
    // std::string.
    const char* text = GifErrorString(code);
    return text ? text : "bad data";
}

// Reads the first frame only, record by record, so that a frame's size is
// checked before anything is allocated for it.
bool readGif(const uint8_t* data, size_t size, ImageOutput output, bool infoOnly, uint64_t maxPixels, ImageInfo& info,
             Image& image, std::string* error) {
    GifSource src{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&src, gifRead, &code);
    if (!gif) {
        fail(error, std::string("gif: ") + gifError(code));
        return false;
    }
    // Closes the file on each return below, early ones included. The colour maps and the image
    // descriptor belong to `gif`, so they stay usable until the function ends.
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    info.type = ImageType::GIF;
    info.width = gif->SWidth;
    info.height = gif->SHeight;
    info.palette = true;
    // This is the canvas size, which becomes the output size. The first frame has its own size and
    // is checked separately.
    if (!sizeAllowed(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), maxPixels)) {
        fail(error, "gif: bad or too large size");
        return false;
    }

    // Holds the transparent index from the latest graphics control block before the first image. A
    // later block without transparency sets it back to none.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            fail(error, std::string("gif: ") + gifError(gif->Error));
            return false;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            fail(error, "gif: no image");
            return false;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &function, &ext) != GIF_OK) {
                fail(error, std::string("gif: ") + gifError(gif->Error));
                return false;
            }
            // An extension block starts with its length byte, so ext[0] is the byte count and the
            // data starts at ext + 1. A control block needs 4 data bytes.
            if (function == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // An extension can span several sub-blocks. All must be read, until giflib sets `ext`
            // to null, or the next record would be looked for in the middle of this one.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                    fail(error, std::string("gif: ") + gifError(gif->Error));
                    return false;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK) {
        fail(error, std::string("gif: ") + gifError(gif->Error));
        return false;
    }
    // Known only after the records before the image have been walked, so even an info request
    // reads this far.
    info.hasAlpha = transparent != NO_TRANSPARENT_COLOR;
    if (infoOnly) return true;

    const GifImageDesc& d = gif->Image;
    if (!sizeAllowed(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height), maxPixels)) {
        fail(error, "gif: bad frame size");
        return false;
    }
    // A frame's own colour map takes precedence over the file's shared one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) {
        fail(error, "gif: no colour map");
        return false;
    }
    std::vector<GifPixelType> frame(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height));
    auto readRow = [&](int y) {
        return DGifGetLine(gif, frame.data() + static_cast<size_t>(y) * static_cast<size_t>(d.Width), d.Width) ==
               GIF_OK;
    };
    bool ok = true;
    if (d.Interlace) {
        // Interlaced rows arrive in four passes, and each is stored at its final place. For a
        // height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        static const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
            for (int y = offsets[pass]; y < d.Height && ok; y += steps[pass]) ok = readRow(y);
    } else {
        for (int y = 0; y < d.Height && ok; ++y) ok = readRow(y);
    }
    if (!ok) {
        fail(error, std::string("gif: ") + gifError(gif->Error));
        return false;
    }

    const int W = gif->SWidth, H = gif->SHeight;
    const bool raw = output == ImageOutput::A8Raw;
    image.width = W;
    image.height = H;
    image.hasAlpha = info.hasAlpha;
    // Starts as transparent black, or as index 0 in raw mode, for canvas parts that the frame does
    // not cover.
    image.pixels.assign(static_cast<size_t>(W) * static_cast<size_t>(H) * (raw ? 1 : 4), 0);
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            const long cx = static_cast<long>(d.Left) + x, cy = static_cast<long>(d.Top) + y;
            // A frame may reach past the canvas, and the excess is clipped. With Left = 90 and a
            // width of 20 on a canvas 100 wide, columns 0 to 9 are kept and 10 to 19 skipped.
            if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
            const int index = frame[static_cast<size_t>(y) * static_cast<size_t>(d.Width) + static_cast<size_t>(x)];
            const size_t at = static_cast<size_t>(cy) * static_cast<size_t>(W) + static_cast<size_t>(cx);
            if (raw) {
                // Raw output keeps the palette index itself, with no check against the map or the
                // transparent index.
                image.pixels[at] = static_cast<uint8_t>(index);
                continue;
            }
            // Transparent pixels, and indices beyond the colour map, keep the zero bytes of the
            // canvas.
            if (index == transparent || index >= map->ColorCount) continue;
            uint8_t* p = &image.pixels[at * 4];
            p[0] = map->Colors[index].Red;
            p[1] = map->Colors[index].Green;
            p[2] = map->Colors[index].Blue;
            p[3] = 255;
        }
    }
    if (raw) {
        image.format = PixelFormat::A8;
        return true;
    }
    // Without a transparent colour the whole image is opaque, so uncovered canvas and out-of-range
    // indices become opaque black.
    if (!info.hasAlpha)
        for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    finishRGBA(image, output);
    return true;
}
#endif

// --- TIFF --------------------------------------------------------------------

struct TiffSource {
    const uint8_t* data;
    size_t size;
    toff_t offset;
    // Filled by tiffError(); readTiff() prefers it to its own, more general reason.
    std::string message;
};

tmsize_t tiffRead(thandle_t h, void* out, tmsize_t n) {
    auto* src = static_cast<TiffSource*>(h);
    // At or past the end the answer is 0 bytes, which also keeps the subtraction below from
    // wrapping.
    if (n < 0 || src->offset >= src->size) return 0;
    size_t take = std::min<size_t>(static_cast<size_t>(n), src->size - static_cast<size_t>(src->offset));
    std::memcpy(out, src->data + src->offset, take);
    src->offset += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t to, int whence) {
    auto* src = static_cast<TiffSource*>(h);
    uint64_t base = whence == SEEK_CUR ? src->offset : whence == SEEK_END ? src->size : 0;
    uint64_t target = base + to;   // toff_t is unsigned: a negative move wraps and is refused below
    // A position equal to `size` is allowed; reads from there return 0. A refused seek leaves the
    // offset unchanged.
    if (target > src->size) return static_cast<toff_t>(-1);
    src->offset = target;
    return src->offset;
}
// Nothing to release: the buffer belongs to the caller, and TiffSource lives on readTiff()'s
// stack.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->size; }
// Zero means that mapping is unavailable, so libtiff goes through tiffRead() and tiffSeek().
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}
int tiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    char line[256];
    std::vsnprintf(line, sizeof line, fmt, ap);
    auto* src = static_cast<TiffSource*>(user);
    // Keeps the first message, since later ones tend to be consequences of it. Returning 1 tells
    // libtiff that the error is handled, so its global handlers are not called.
    if (src->message.empty()) src->message = line;
    return 1;
}
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first directory (image) of the file, through libtiff's RGBA reader,
// which handles every photometric kind, bit depth, compression and
// orientation it knows.
bool readTiff(const uint8_t* data, size_t size, ImageOutput output, bool infoOnly, uint64_t maxPixels, ImageInfo& info,
              Image& image, std::string* error) {
    TiffSource src{data, size, 0, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &src);
    // No single allocation beyond the largest RGBA raster allowed.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxPixels * 4 + 65536));
    TIFF* tif = TIFFClientOpenExt("memory", "rm", &src, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                  tiffUnmap, options);
    // The options are needed only for opening, so they are freed whether or not it worked. `src`
    // has to outlive `tif`, because the callbacks keep using it.
    TIFFOpenOptionsFree(options);
    // The common failure exit: closes the file if it was opened, sets the text and returns false.
    // It must not be used after TIFFClose(), or the file would be closed twice.
    auto failWith = [&](const std::string& why) {
        if (tif) TIFFClose(tif);
        fail(error, "tiff: " + (src.message.empty() ? why : src.message));
        return false;
    };
    if (!tif) return failWith("not a readable TIFF");
    uint32_t w = 0, h = 0;
    uint16_t samples = 1, photometric = PHOTOMETRIC_MINISBLACK, extraCount = 0;
    uint16_t* extra = nullptr;
    // A missing tag leaves the variable as initialised, so a file without a width or height keeps
    // 0 and is refused by sizeAllowed().
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    info.type = ImageType::TIFF;
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    info.hasAlpha = extraCount > 0;
    info.greyscale = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    info.palette = photometric == PHOTOMETRIC_PALETTE;
    if (!sizeAllowed(w, h, maxPixels)) return failWith("image too large or empty (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    if (infoOnly) {
        TIFFClose(tif);
        return true;
    }
    // TIFFRGBAImageOK() writes here why the RGBA reader cannot handle the file, for instance an
    // unsupported bit depth.
    char reason[1024] = {0};
    if (!TIFFRGBAImageOK(tif, reason)) return failWith(reason);
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.hasAlpha = info.hasAlpha;
    image.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    // Asks for the top row first, since libtiff's raster otherwise starts at the bottom left. The
    // final 0 lets it carry on past read errors where it can.
    if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(image.pixels.data()), ORIENTATION_TOPLEFT, 0)) {
        image.pixels.clear();
        return failWith("the image data cannot be read");
    }
    TIFFClose(tif);
    // The raster holds r, g, b, a bytes with colour multiplied by alpha
    // (libtiff associates unassociated alpha itself).
    image.format = PixelFormat::RGBA8888;
    // finishRGBA() expects straight colour, and unpremultiply() acts only on an image marked as
    // premultiplied, so the flag is set first. A red of 64 at alpha 128 comes back as about 128.
    image.premultiplied = true;
    unpremultiply(image);
    finishRGBA(image, output);
    return true;
}

bool decode(const uint8_t* data, size_t size, ImageOutput output, bool infoOnly, const ImageLimits& limits,
            ImageInfo& info, Image& image, std::string* error) {
    if (!data || size == 0) {
        fail(error, "image: no data");
        return false;
    }
    // A caller's limit can lower the built-in maximum but never raise it. Asking for 100 million
    // pixels still gives 16777216.
    const uint64_t maxPixels = std::min(limits.maxPixels, kMaxImagePixels);
    switch (sniffImageType(data, size)) {
    case ImageType::PNG: {
        PngSource src{data, size, 0, {0}};
        return readPng(src, output, infoOnly, maxPixels, info, image, error);
    }
    case ImageType::JPEG: return readJpeg(data, size, output, infoOnly, maxPixels, info, image, error);
    case ImageType::TIFF: return readTiff(data, size, output, infoOnly, maxPixels, info, image, error);
    case ImageType::GIF:
#ifdef XR_HAVE_GIF
        return readGif(data, size, output, infoOnly, maxPixels, info, image, error);
#else
        fail(error, "gif: not supported in this build");
        return false;
#endif
    case ImageType::Unknown: break;
    }
    // Reached only for an unknown signature, as the other cases return by themselves.
    fail(error, "image: unknown format");
    return false;
}

} // namespace

ImageType sniffImageType(const uint8_t* data, size_t size) {
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Each test below checks the size before comparing, so short input gives Unknown and is never
    // read past its end.
    if (!data) return ImageType::Unknown;
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return ImageType::PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageType::JPEG;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return ImageType::GIF;
    // The two byte orders of classic TIFF: "II" is little-endian and "MM" big-endian, each
    // followed by 42 ('*') in that order. BigTIFF has 43 there and so comes out as Unknown.
    if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
        return ImageType::TIFF;
    return ImageType::Unknown;
}

std::optional<ImageInfo> readImageInfo(const uint8_t* data, size_t size, std::string* error,
                                       const ImageLimits& limits) {
    ImageInfo info;
    Image unused;
    // The output layout is a placeholder, since the readers return before using it when `infoOnly`
    // is true. The size limits still apply, so an oversized image gives nullopt and not its
    // dimensions.
    if (!decode(data, size, ImageOutput::RGBA8888Straight, true, limits, info, unused, error)) return std::nullopt;
    return info;
}

std::optional<Image> decodeImage(const uint8_t* data, size_t size, ImageOutput output, std::string* error,
                                 const ImageLimits& limits) {
    ImageInfo info;
    Image image;
    // On failure the partly filled image is discarded here, so a caller gets either a complete
    // result or nullopt.
    if (!decode(data, size, output, false, limits, info, image, error)) return std::nullopt;
    return image;
}

} // namespace gfx
