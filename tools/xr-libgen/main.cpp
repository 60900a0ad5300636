// xr-libgen DESCRIPTION OUT.xml: writes a layout library from a compact
// description (format: docs/formats.md). "-" reads standard input.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/foundation/ExitCheck.h"
#include "tools/xr-libgen/LibGen.h"

// Returns 2 for wrong usage and 1 when reading, generating or writing fails. The whole input is
// read before anything is generated, and files are opened in binary mode so that line ends are not
// translated.
static int run(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xr-libgen DESCRIPTION OUT.xml\n");
        return 2;
    }
    std::string input;
    std::string in = argv[1];
    if (in == "-") {
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(in, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "xr-libgen: cannot read %s\n", argv[1]);
            return 1;
        }
        input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::string error;
    std::string xml = libgen::generate(input, &error);
    // The error decides, not the XML: generate clears it on success and fills it on failure.
    if (!error.empty()) {
        std::fprintf(stderr, "xr-libgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Opened only now, because opening truncates the file. A malformed description thus leaves an
    // existing output untouched.
    std::ofstream out(argv[2], std::ios::binary);
    if (!out || !(out << xml)) {
        std::fprintf(stderr, "xr-libgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-libgen", run(argc, argv)); }
