// The 3D model file reader on arbitrary bytes. Must never crash, hang or
// read past the data; a refusal carries a reason, and an accepted model
// keeps every face inside its vertices and every group on a material.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/display/model3d/KT3DModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto model = KT3DModelFile::read(data, size, &error);
    if (!model) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (model->vertices.size() != size_t{model->vertexCount} * KT3DModelFile::kVertexSize) __builtin_trap();
    for (const auto& a : model->animations)
        for (const auto& frame : a.frames)
            for (const auto& g : frame) {
                if (g.material >= model->materials.size() || g.faces.size() % 3 != 0) __builtin_trap();
                for (uint32_t index : g.faces)
                    if (index >= model->vertexCount) __builtin_trap();
            }
    return 0;
}
