#pragma once
// Writes 3D model files (the format read by KT3DModelFile, described in
// docs/formats.md) for tests, fuzzing, benchmarks and the sample bundle,
// sound or with a chosen defect.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modelgen {

struct Vertex {
    float position[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    float normal[3] = {0, 0, 1};
    float tangent[3] = {1, 0, 0};
};
struct Material {
    std::string texture, bumpMap, specularMap;
};
struct Group {
    int64_t material = 0;
    std::vector<uint32_t> faces;  // three vertex indices per face
};
struct Animation {
    std::string name, loopTarget;
    int64_t frameRate = 30;
    std::vector<std::vector<Group>> frames;
};
struct Model {
    std::vector<Material> materials;
    std::vector<Vertex> vertices;
    std::vector<Animation> animations;
};

enum class Defect {
    None,
    NegativeVertexCount,   // "v" with a count below 0
    VertexCountTooLarge,   // more vertices announced than written
    SecondVertexSection,   // the vertices written twice
    MaterialOutOfRange,    // the first group names a material past the list
    FaceIndexOutOfRange,   // the first face's first index is the vertex count
    NegativeFaceCount,     // the first group's face count below 0
    FacesCutShort,         // the first group announces one face more than written
    NegativeFrameCount,    // the first animation's frame count below 0
    FrameCountTooLarge,    // the first animation announces a billion frames
    GroupCountTooLarge,    // the first frame announces a billion groups
};

std::vector<uint8_t> write(const Model& model, Defect defect = Defect::None);

// A cube of half-size 1 centred on the origin: 24 vertices (four a side,
// with their normals and tangents), 12 triangles wound counter-clockwise
// seen from outside, one material ("cube_color.png", "cube_bump.png",
// "cube_specular.png"), and a still pose "idle" of one frame.
Model cube();
// A model of about `bytes` bytes: a grid of vertices and an animation whose
// frames repeat its triangles (benchmarks).
Model large(size_t bytes);

}  // namespace modelgen
