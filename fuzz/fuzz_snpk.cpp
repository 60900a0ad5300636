// Fuzzes the file-package header reader: any bytes must be refused or give
// tables whose every look-up stays inside the header.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "sound/stream/SndFilePackageLUT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so reads past the input are caught.
  uint8_t* copy = new uint8_t[size ? size : 1];
  if (size) memcpy(copy, data, size);
  CSndFilePackageLUT lut;
  if (lut.Setup(copy, size) == SND_Success) {
    const char* langs[] = {"english", "French", "", "zz"};
    for (const char* l : langs) lut.SetCurrentLanguage(l);
    SndFileOpenFlags flags{};
    SndPackagedFile f;
    uint32_t id = size >= 4 ? uint32_t(data[size - 1]) | (uint32_t(data[size - 2]) << 8) : 0;
    for (uint32_t codec : {0u, 4u}) {
      flags.codecId = codec;
      for (uint8_t langSpecific : {0, 1}) {
        flags.isLanguageSpecific = langSpecific;
        lut.LookupFile(id, &flags, &f);
        lut.LookupFile(0, &flags, &f);
        lut.LookupFile(0xFFFFFFFFu, &flags, &f);
        lut.LookupExternal(uint64_t(id) << 32 | id, &flags, &f);
      }
    }
  }
  delete[] copy;
  return 0;
}
