#pragma once
// What set each GL draw of a frame apart from the one before, read from the
// GL call recorder alone (so the same count holds for any way of drawing):
// a change of state (program, texture, blend, enabled attributes, or a
// uniform other than the transform: a call that sets one of them in between,
// or a draw that differs in them), else of the
// scissor, else of the framebuffer (the frame's first draw counts here:
// its target was just bound and cleared). A draw with none of them could
// have joined the one before.
#include <string>

#include "platform/graphics/GLRecorder.h"

namespace benchgl {

struct DrawCauses {
    double glDraws = 0, state = 0, scissor = 0, target = 0, none = 0;

    // Adds the draws recorded since the last clear() of the recorder.
    void add(const gfx::GLRecorder& rec) {
        const auto& draws = rec.draws();
        const auto& calls = rec.calls();
        size_t call = 0;
        for (size_t i = 0; i < draws.size(); ++i) {
            bool set = false;
            for (; call < calls.size(); ++call) {
                const std::string& c = calls[call];
                if (c == "DrawArrays" || c == "DrawElements") break;
                if (c == "UseProgram" || c == "BindTexture" || c == "BlendFunc" || c == "BlendEquation" ||
                    c == "EnableVertexAttribArray" || c == "DisableVertexAttribArray" ||
                    (c.rfind("Uniform", 0) == 0 && c != "UniformMatrix4fv"))
                    set = true;
            }
            ++call;
            glDraws += 1;
            if (i == 0) {
                target += 1;
                continue;
            }
            const auto& a = draws[i - 1];
            const auto& b = draws[i];
            if (set || a.program != b.program || a.texture != b.texture || a.blend != b.blend ||
                a.blendSrcRGB != b.blendSrcRGB || a.blendDstRGB != b.blendDstRGB ||
                a.blendEquationRGB != b.blendEquationRGB || a.enabledAttributes != b.enabledAttributes)
                state += 1;
            else if (a.scissorTest != b.scissorTest || (b.scissorTest && a.scissor != b.scissor))
                scissor += 1;
            else if (a.framebuffer != b.framebuffer)
                target += 1;
            else
                none += 1;
        }
    }
};

}  // namespace benchgl
