/*
 * Writes a Model as bytes that mix text tokens with binary blocks, and builds two sample models to
 * feed it. write emits the materials, then the vertices, then each animation with its frames and
 * groups, every list but the materials preceded by its count. A Defect makes write falsify one
 * chosen value or repeat or cut a section, while the rest follows the normal path. cube gives a
 * small model that can be checked by hand, and large gives one scaled to a byte size.
 */
#include "tools/xr-modelgen/ModelGen.h"

#include <cstring>

namespace modelgen {

namespace {

// The growing output. Names and counts are text ended by a |, numbers in decimal, while floats and
// face indices are four raw bytes with no mark between them.
struct Out {
    std::vector<uint8_t> bytes;
    void token(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back('|');
    }
    void number(int64_t n) { token(std::to_string(n)); }
    void f32(float v) {
        // Copies the bits, so the float gets the same byte order as an integer: 1.0 is 0x3F800000
        // and is written as 00 00 80 3F.
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
    void u32(uint32_t u) {
        // Lowest byte first on any host, as the shift works on the value and not on its memory:
        // 258 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void separator() { bytes.push_back('\n'); }
};

// The count is passed in apart from the model so that it can differ from the number of vertices
// that follow. One vertex takes 11 floats, the 44 bytes that large reckons with.
void vertexSection(Out& out, const Model& model, int64_t count) {
    out.token("v");
    out.number(count);
    for (const Vertex& v : model.vertices) {
        for (float f : v.position) out.f32(f);
        for (float f : v.uv) out.f32(f);
        for (float f : v.normal) out.f32(f);
        for (float f : v.tangent) out.f32(f);
    }
    out.separator();
}

}  // namespace

std::vector<uint8_t> write(const Model& model, Defect defect) {
    Out out;
    for (const Material& m : model.materials) {
        out.token("m");
        out.token(m.texture);
        out.token(m.bumpMap);
        out.token(m.specularMap);
    }
    int64_t vertexCount = static_cast<int64_t>(model.vertices.size());
    if (defect == Defect::NegativeVertexCount) vertexCount = -1;
    if (defect == Defect::VertexCountTooLarge) vertexCount += 1000;
    vertexSection(out, model, vertexCount);
    if (defect == Defect::SecondVertexSection) vertexSection(out, model, static_cast<int64_t>(model.vertices.size()));
    // Defects inside animations hit only the first animation, frame or group, and the later ones
    // are written as they are. A model without such an element comes out unchanged.
    bool firstAnimation = true, firstFrame = true, firstGroup = true;
    for (const Animation& a : model.animations) {
        out.token("a");
        out.token(a.name);
        out.token(a.loopTarget);
        out.number(a.frameRate);
        int64_t frames = static_cast<int64_t>(a.frames.size());
        if (firstAnimation && defect == Defect::NegativeFrameCount) frames = -3;
        if (firstAnimation && defect == Defect::FrameCountTooLarge) frames = 1000000000;
        firstAnimation = false;
        out.number(frames);
        for (size_t f = 0; f < a.frames.size(); ++f) {
            // Frame names count from f0 again in each animation.
            out.token("f" + std::to_string(f));
            int64_t groups = static_cast<int64_t>(a.frames[f].size());
            if (firstFrame && defect == Defect::GroupCountTooLarge) groups = 1000000000;
            firstFrame = false;
            out.number(groups);
            for (const Group& g : a.frames[f]) {
                out.token("g");
                int64_t material = g.material;
                int64_t faces = static_cast<int64_t>(g.faces.size() / 3);
                bool first = firstGroup;
                firstGroup = false;
                // One past the last valid index: with one material the group refers to material 1.
                if (first && defect == Defect::MaterialOutOfRange) material = static_cast<int64_t>(model.materials.size());
                if (first && defect == Defect::NegativeFaceCount) faces = -1;
                if (first && defect == Defect::FacesCutShort) faces += 1;
                out.number(material);
                out.number(faces);
                for (size_t i = 0; i < g.faces.size(); ++i) {
                    uint32_t index = g.faces[i];
                    // Also one past the end: the cube has vertices 0 to 23, so its first index
                    // becomes 24.
                    if (first && i == 0 && defect == Defect::FaceIndexOutOfRange)
                        index = static_cast<uint32_t>(model.vertices.size());
                    out.u32(index);
                }
                out.separator();
                // The count promises one triangle more than was written, 13 instead of 12 for the
                // cube, and the output ends here so that no later data can stand in for it.
                if (first && defect == Defect::FacesCutShort) return out.bytes;
            }
        }
    }
    return out.bytes;
}

Model cube() {
    Model model;
    model.materials.push_back({"cube_color.png", "cube_bump.png", "cube_specular.png"});
    // Each side: its normal, and two in-plane axes u, v with u x v = normal,
    // so the corners (-u-v, u-v, u+v, -u+v) run counter-clockwise seen from outside.
    struct Side {
        float n[3], u[3], v[3];
    };
    const Side sides[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Group group;
    for (const Side& s : sides) {
        // Sides share no vertices, since normal and tangent differ from side to side, which makes
        // 24 in all. The second side starts at base 4 and adds the triangles 4 5 6 and 4 6 7, both
        // in the corner order above.
        uint32_t base = static_cast<uint32_t>(model.vertices.size());
        for (const auto& c : corner) {
            Vertex v;
            for (int k = 0; k < 3; ++k) {
                v.position[k] = s.n[k] + c[0] * s.u[k] + c[1] * s.v[k];
                v.normal[k] = s.n[k];
                v.tangent[k] = s.u[k];
            }
            v.uv[0] = (c[0] + 1) / 2;
            v.uv[1] = (c[1] + 1) / 2;
            model.vertices.push_back(v);
        }
        group.faces.insert(group.faces.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    model.animations.push_back({"idle", "idle", 30, {{group}}});
    return model;
}

Model large(size_t bytes) {
    Model model;
    model.materials.push_back({"grid.png", "grid_bump.png", "grid_specular.png"});
    // Half the bytes in vertices, half in faces.
    size_t side = 2;
    while ((side + 1) * (side + 1) * 44 < bytes / 2) ++side;
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
            Vertex v;
            v.position[0] = static_cast<float>(x);
            v.position[1] = static_cast<float>(y);
            v.uv[0] = static_cast<float>(x) / static_cast<float>(side);
            v.uv[1] = static_cast<float>(y) / static_cast<float>(side);
            model.vertices.push_back(v);
        }
    Group group;
    for (size_t y = 0; y + 1 < side; ++y)
        for (size_t x = 0; x + 1 < side; ++x) {
            // Matches the row-by-row order in which the vertices were added: with side 33, column
            // 1 of row 2 is vertex 67.
            auto at = [side](size_t cx, size_t cy) { return static_cast<uint32_t>(cy * side + cx); };
            group.faces.insert(group.faces.end(),
                               {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    Animation a{"wave", "wave", 30, {}};
    size_t faceBytes = group.faces.size() * 4;
    // Repeats the whole grid as further frames until half the bytes are reached, so the total may
    // overshoot by part of a frame: for 100000 bytes, 3 frames of 24576. side is at least 2, so
    // faceBytes is never 0 and the loop ends.
    for (size_t used = 0; used < bytes / 2; used += faceBytes) a.frames.push_back({group});
    model.animations.push_back(std::move(a));
    return model;
}

}  // namespace modelgen
