// xr-cachedb BUNDLE_DIR SOURCE OUT.sqlite
// Writes the cache database that ships with the application: one row for
// every file below BUNDLE_DIR/SOURCE, recorded as shipped.
#include <cstdio>
#include <string>

#include "framework/display/cache/KTCacheDatabaseFile.h"
#include "platform/foundation/ExitCheck.h"

static int run(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: xr-cachedb BUNDLE_DIR SOURCE OUT.sqlite\n");
        return 2;
    }
    std::string error;
    long rows = KTCacheDatabaseFile::buildShipped(argv[1], argv[2], argv[3], &error);
    if (rows < 0) {
        std::fprintf(stderr, "xr-cachedb: %s\n", error.c_str());
        return 1;
    }
    std::printf("xr-cachedb: %ld files of %s/%s recorded in %s\n", rows, argv[1], argv[2], argv[3]);
    return 0;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-cachedb", run(argc, argv)); }
