// xr-modelgen OUT: writes the sample model (a lit cube with a still pose).
#include <cstdio>
#include <fstream>

#include "platform/foundation/ExitCheck.h"
#include "tools/xr-modelgen/ModelGen.h"

static int run(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: xr-modelgen OUT\n  writes the sample cube model to OUT\n");
        return 2;
    }
    auto bytes = modelgen::write(modelgen::cube());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "xr-modelgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-modelgen", run(argc, argv)); }
