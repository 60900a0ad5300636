/*
 * Turns the bytes of a model file into plain records in a single forward pass, refusing the whole
 * file at the first malformed section. A bounded cursor hands out tokens and raw blocks, and a
 * reader picks a section parser by tag and appends the results to the model it refers to. Counts
 * are checked against the bytes left before their blocks are taken, so a huge count fails before
 * it can cause a huge allocation. Face indices are checked last, once the vertex count is final.
 * On failure the partly filled model is dropped and only the reason comes out.
 */
#include "framework/display/model3d/KT3DModelFile.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace {

// A bounded cursor over the file; every count is checked against the bytes
// left before anything is allocated or copied.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }

    // The bytes up to the next "|" (or the end), consuming the "|". False
    // when nothing is left to read: the section was cut short.
    bool token(std::string_view* out) {
        if (atEnd()) return false;
        const void* bar = std::memchr(data_ + pos_, '|', size_ - pos_);
        // An index from the start of the file, not from pos_. With "m|a" and pos_ 0 the bar gives
        // end 1, so the token is "m" and pos_ becomes 2; two bars in a row give an empty token,
        // which still counts as read.
        size_t end = bar ? static_cast<size_t>(static_cast<const uint8_t*>(bar) - data_) : size_;
        *out = std::string_view(reinterpret_cast<const char*>(data_ + pos_), end - pos_);
        pos_ = bar ? end + 1 : size_;
        return true;
    }
    bool text(std::string* out) {
        std::string_view t;
        if (!token(&t)) return false;
        // Copies the characters, because the token is only a view into the caller's bytes.
        out->assign(t);
        return true;
    }
    // A decimal integer after white space and an optional sign; no digits
    // read as 0, and values beyond 64 bits saturate.
    bool number(int64_t* out) {
        std::string_view t;
        if (!token(&t)) return false;
        size_t i = 0;
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r' || t[i] == '\f' ||
                                t[i] == '\v'))
            ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        int64_t value = 0;
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            int digit = t[i] - '0';
            // Tests before multiplying, so the sum cannot overflow. At 922337203685477580 a
            // further 7 still fits and gives exactly kMax, while an 8 saturates. Once at kMax the
            // value stays there, and negating it is also in range.
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        }
        *out = negative ? -value : value;
        return true;
    }
    // n bytes, then the separator byte (absent at the very end).
    const uint8_t* block(size_t n) {
        // Compares with the bytes left instead of adding n to pos_, which could wrap around for a
        // large n.
        if (n > left()) return nullptr;
        const uint8_t* at = data_ + pos_;
        pos_ += n;
        // Steps over the separator whatever its value. A block of zero bytes also has one, so an
        // empty block still moves the cursor on.
        if (pos_ < size_) ++pos_;
        return at;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Builds the word from single bytes, so neither the alignment of the block nor the byte order of
// the machine matters. The bytes 01 02 00 00 give 513.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Holds the model by reference, so the model must outlive it. Each parser returns false after
// storing its reason in why, and the callers pass that false straight up.
struct Reader {
    Cursor in;
    KT3DModelFile& model;
    std::string why;

    bool fail(std::string reason) {
        why = std::move(reason);
        return false;
    }
    // A count of items that each take at least perItem bytes of what is left.
    bool count(int64_t* n, size_t perItem, const char* what) {
        if (!in.number(n)) return fail(std::string("cut short before the ") + what);
        if (*n < 0) return fail(std::string("negative ") + what);
        // Divides instead of multiplying, so a huge count cannot overflow the test. With 100 bytes
        // left and 44 per item the limit is 2, and 3 is refused. Callers can then multiply the
        // count by the same item size without overflow.
        if (static_cast<uint64_t>(*n) > in.left() / perItem) return fail(std::string(what) + " larger than the file");
        return true;
    }

    bool material() {
        KT3DModelFile::Material m;
        if (!in.text(&m.texture) || !in.text(&m.bumpMap) || !in.text(&m.specularMap))
            return fail("material cut short");
        model.materials.push_back(std::move(m));
        return true;
    }

    bool vertices() {
        if (model.hasVertices) return fail("a second vertex section");
        int64_t n = 0;
        if (!count(&n, KT3DModelFile::kVertexSize, "vertex count")) return false;
        if (n > std::numeric_limits<uint32_t>::max()) return fail("vertex count beyond 32 bits");
        size_t bytes = static_cast<size_t>(n) * KT3DModelFile::kVertexSize;
        const uint8_t* block = in.block(bytes);
        if (!block) return fail("vertex block cut short");
        // Set even for a count of 0, so an empty vertex section also rules out a second one.
        model.hasVertices = true;
        model.vertexCount = static_cast<uint32_t>(n);
        model.vertices.assign(block, block + bytes);
        return true;
    }

    bool group(KT3DModelFile::Animation& a, std::vector<KT3DModelFile::Group>& frame) {
        std::string_view ignored;
        int64_t material = 0, faces = 0;
        if (!in.token(&ignored) || !in.number(&material)) return fail("group cut short in " + a.name);
        // Only materials already read count, so a material section must come before the animations
        // that use it.
        if (material < 0 || static_cast<uint64_t>(material) >= model.materials.size())
            return fail("material index " + std::to_string(material) + " outside the materials in " + a.name);
        if (!count(&faces, KT3DModelFile::kFaceSize, "face count")) return false;
        const uint8_t* block = in.block(static_cast<size_t>(faces) * KT3DModelFile::kFaceSize);
        if (!block) return fail("face block cut short");
        KT3DModelFile::Group g;
        g.material = static_cast<uint32_t>(material);
        // Reserved, not sized: the words are written once, with no zero fill first.
        size_t words = static_cast<size_t>(faces) * 3;
        g.faces.reserve(words);
        for (size_t i = 0; i < words; ++i) g.faces.push_back(le32(block + 4 * i));
        frame.push_back(std::move(g));
        return true;
    }

    // Fills a local record and adds it to the model only when every frame has been read.
    bool animation() {
        KT3DModelFile::Animation a;
        if (!in.text(&a.name) || !in.text(&a.loopTarget) || !in.number(&a.frameRate))
            return fail("animation header cut short");
        // Every frame takes at least two bytes (its ignored token and its group count).
        if (!count(&a.frameCount, 2, "frame count")) return false;
        for (int64_t f = 0; f < a.frameCount; ++f) {
            std::string_view ignored;
            int64_t groups = 0;
            if (!in.token(&ignored)) return fail("frame cut short in " + a.name);
            // Every group takes at least three bytes (its three tokens).
            if (!count(&groups, 3, "group count")) return false;
            // The reference stays valid through the inner loop because frames are appended only
            // here, once per outer pass.
            auto& frame = a.frames.emplace_back();
            for (int64_t g = 0; g < groups; ++g)
                if (!group(a, frame)) return false;
        }
        // Replacing in place keeps the position of the first animation with that name, so file
        // order holds for the others too.
        for (auto& existing : model.animations)
            if (existing.name == a.name) {
                existing = std::move(a);
                return true;
            }
        model.animations.push_back(std::move(a));
        return true;
    }

    // Runs after all sections because vertices may follow the animations. Without a vertex section
    // the count is 0 and a single face is enough to refuse the file. Faces of a replaced animation
    // are no longer in the model and are not checked.
    bool facesInRange() {
        for (auto& a : model.animations)
            for (auto& frame : a.frames)
                for (auto& g : frame)
                    for (uint32_t index : g.faces)
                        if (index >= model.vertexCount)
                            return fail("face index " + std::to_string(index) + " past the " +
                                        std::to_string(model.vertexCount) + " vertices in " + a.name);
        return true;
    }

    bool run() {
        while (!in.atEnd()) {
            std::string_view tag;
            // Cannot fail here, since the loop has just seen that bytes remain. An unknown tag
            // consumes only its own token, and the next token is then tried as a tag.
            in.token(&tag);
            bool ok = true;
            if (tag == "m") ok = material();
            else if (tag == "v") ok = vertices();
            else if (tag == "a") ok = animation();
            if (!ok) return false;
        }
        return facesInRange();
    }
};

}  // namespace

std::optional<KT3DModelFile> KT3DModelFile::read(const uint8_t* data, size_t size, std::string* error) {
    KT3DModelFile model;
    // Null data is read as size 0, so the section loop never starts and the result is an empty
    // model.
    Reader reader{Cursor(data, data ? size : 0), model, {}};
    if (!reader.run()) {
        if (error) *error = reader.why;
        return std::nullopt;
    }
    return model;
}
