// The source a voice gets for each source type and codec.
#include <gtest/gtest.h>

#include "sound/sources/SndSourceKind.h"

namespace {

TEST(SourceKind, ChoiceTable) {
  using K = SndSourceKind;
  struct Case {
    uint16_t flags;
    uint32_t id;
    K kind;
  } cases[] = {
      {0 << 2, 0x00010001, K::None},           // source type 0
      {2 << 2, 0x00000002, K::Plugin},         // plug-ins whatever their ID
      {3 << 2, 0x0000FFFF, K::None},           // an ID without a codec
      {3 << 2, 0x00010001, K::MemPCM},
      {(1 << 2) | 0x3, 0x00010001, K::FilePCM},  // the other flag bits do not count
      {3 << 2, 0x00020001, K::MemADPCM},
      {1 << 2, 0x00020001, K::FileADPCM},
      {4 << 2, 0x00010001, K::None},           // built-in codecs know types 1 and 3 only
      {1 << 2, 0x00040001, K::CodecRegistry},
      {3 << 2, 0x000A0001, K::CodecRegistry},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SndChooseSourceKind(SndSourceTypeOf(c.flags), c.id), c.kind) << std::hex << c.flags << " " << c.id;
}

}  // namespace
