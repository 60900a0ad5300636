#pragma once
// The model file read into plain records, without GL: materials as the
// three texture names written in the file, the vertex records, and the
// animations with their frames of triangle groups.
//
// The file is text tokens ended by "|" and raw blocks whose length a token
// gave, each followed by one separator byte. Sections open with a tag:
//   "m"  colour texture, bump map, specular map (three tokens)
//   "v"  vertex count N, then N x 44 bytes of vertex records
//   "a"  name, loop target, frame rate, frame count F, then F frame records
//        (an ignored token, a group count G, then G groups: an ignored token,
//        a material index, a face count K and K x 12 bytes of faces)
// Any other tag is skipped. The reader never reads past the data: a count
// that is negative or larger than the bytes left, a section cut short, a
// material index outside the materials read so far, a second "v" section or
// a face index at or past the vertex count refuse the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KT3DModelFile {
    static constexpr size_t kVertexSize = 44;
    static constexpr size_t kFaceSize = 12;

    struct Material {
        std::string texture, bumpMap, specularMap;
    };
    struct Group {
        uint32_t material = 0;
        std::vector<uint32_t> faces;  // three vertex indices per face
    };
    struct Animation {
        std::string name, loopTarget;
        int64_t frameRate = 0, frameCount = 0;
        std::vector<std::vector<Group>> frames;
    };

    std::vector<Material> materials;
    bool hasVertices = false;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;  // vertexCount x 44 bytes, as in the file
    // In file order; a later animation of a name replaces the earlier one in
    // its place.
    std::vector<Animation> animations;

    // Null with a reason for a malformed file; empty data reads as an empty model.
    static std::optional<KT3DModelFile> read(const uint8_t* data, size_t size, std::string* error = nullptr);
};
