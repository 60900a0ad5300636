// snd-bankgen: writes sound banks for tests and the example content.
//
//   snd-bankgen --example DIR        Init.bnk, Global_Audio.bnk, Example.bnk
//                                    and the streamed 3000.smd and 3001.smd
//                                    (codec 4) into DIR/Audio/iOS/
//   snd-bankgen --sized OUT MB       one bank of about MB megabytes of media
//   snd-bankgen --corpus DIR         small seed banks for the bank fuzzer
//   snd-bankgen --codebook-library OUT
//                                    the engine's codec-4 codebook library (its
//                                    data file, sound/sources/SndVorbisCodebookLibraryData.cpp)
//   snd-bankgen --malformed KIND OUT a broken copy of Example.bnk: truncated,
//                                    chunk-size, item-count, item-size,
//                                    version, media-offset, action-code; or
//                                    param-slot: Init.bnk whose game parameter
//                                    "threat" names built-in slot 9 (it loads);
//                                    or a media kind: Example.bnk whose
//                                    play_tone_low media is broken (rate-0,
//                                    block-align, 24-bit, odd-last-chunk,
//                                    cue-count, short-lvd; the bank loads)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/foundation/ExitCheck.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndSourceBlocks.h"
#include "tools/sndencode/SndEncode.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: snd-bankgen --example DIR\n"
               "       snd-bankgen --sized OUT MB\n"
               "       snd-bankgen --corpus DIR\n"
               "       snd-bankgen --codebook-library OUT\n"
               "       snd-bankgen --malformed "
               "truncated|chunk-size|item-count|item-size|version|media-offset|action-code|param-slot|\n"
               "                   attenuation-curves|attenuation-slot|\n"
               "                   rate-0|block-align|24-bit|odd-last-chunk|cue-count|short-lvd OUT\n");
  return 2;
}

bool malform(const std::string& kind, std::vector<uint8_t>& bank) {
  using namespace sndcontent;
  if (kind == "truncated") {
    bank = truncated(bank, bank.size() / 2);
    return true;
  }
  if (kind == "chunk-size") return patchChunkSize(bank, chunkTag("HIRC"), 0x7FFFFFF0u);
  if (kind == "item-count") return patchItemCount(bank, 0x40000000u);
  if (kind == "item-size") return patchItemSize(bank, 1, 0x00FFFFFFu);
  if (kind == "version") return patchVersion(bank, 113);
  if (kind == "media-offset") return patchMediaIndex(bank, 0, 1, 0x10000000u);
  // An action code outside the engine's table of actions.
  if (kind == "action-code") return patchActionCode(bank, 0x21);
  return false;
}

}  // namespace

static int run(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "--example" && argc == 3) {
    std::string err;
    const sndencode::ExampleCodec4Media media = sndencode::exampleCodec4Media();
    if (media.tone.empty() || media.stream.empty()) {
      std::fprintf(stderr, "snd-bankgen: cannot encode the codec-4 example media\n");
      return 1;
    }
    const sndencode::ExampleAacMedia aac = sndencode::exampleAacMedia();
    if (aac.tone.empty() || aac.stream.empty()) {
      std::fprintf(stderr, "snd-bankgen: cannot encode the AAC example media\n");
      return 1;
    }
    const sndcontent::ExampleCodec4 codec4{media.tone, media.stream, aac.tone, aac.stream};
    if (!sndcontent::writeExampleBanks(argv[2], &err, &codec4)) {
      std::fprintf(stderr, "snd-bankgen: %s\n", err.c_str());
      return 1;
    }
    for (const char* b : sndcontent::kExampleBanks) std::printf("%s/Audio/iOS/%s\n", argv[2], b);
    for (const auto& f : sndcontent::exampleStreamedFiles(&codec4)) std::printf("%s/Audio/iOS/%s\n", argv[2], f.first.c_str());
    return 0;
  }
  if (cmd == "--corpus" && argc == 3) {
    std::string dir = argv[2];
    auto banks = sndcontent::exampleBanks();
    // Small seeds: the settings bank, a bank of tiny media with events, and
    // each malformation of it.
    sndcontent::BankWriter small(sndcontent::hashName32("Seed"));
    for (uint32_t i = 0; i < 3; ++i) {
      auto wav = sndcontent::makeWavPcm16(8000, 1, sndcontent::sineSamples(440.0f, 8000, 8, 1));
      uint32_t size = uint32_t(wav.size());
      small.addMedia(10 + i, wav);
      small.addPlayEvent("seed_" + std::to_string(i), 10 + i, size);
    }
    // Sounds on ADPCM in the bank, streamed, and streamed with their start
    // in the bank (a source record without file offset).
    sndcontent::MediaDesc adpcmDesc;
    adpcmDesc.format = sndcontent::MediaFormat::Adpcm;
    auto adpcm = sndcontent::makeMedia(adpcmDesc, sndcontent::sineSamples(440.0f, 8000, 64, 1));
    small.addMedia(20, adpcm);
    sndcontent::SoundSource source;
    source.mediaId = 20;
    source.size = uint32_t(adpcm.size());
    source.format = adpcmDesc.format;
    small.addSound(21, source);
    source.streamType = sndcontent::SoundSource::kStreamed;
    source.fileId = 22;
    source.size = 0;
    small.addSound(23, source);
    auto start = sndcontent::mediaStart(adpcm, 36);
    small.addMedia(24, start);
    source.mediaId = 24;
    source.streamType = sndcontent::SoundSource::kStreamedStart;
    source.size = uint32_t(start.size());
    small.addSound(25, source);
    small.addOpaqueItem(sndcontent::kItemSkipped16, 99, 3);
    small.addOpaqueItem(sndcontent::kItemBus, 98, 4);
    small.addBankName(7, "Seven");
    bool ok = sndcontent::writeFile(dir + "/init.bnk", banks[0].second);
    ok = ok && sndcontent::writeFile(dir + "/init-param-slot.bnk", sndcontent::initBankWithSlot9());
    ok = ok && small.write(dir + "/seed.bnk");
    // Buses with their lists, and an attenuation with a cone and curves.
    sndcontent::BankWriter mix(sndcontent::hashName32("Mix"));
    sndcontent::BusBody ducking;
    ducking.recoveryMs = 500;
    ducking.ducks.push_back({97, -12.0f, 100, 200, 4, 0});
    ducking.curves.push_back({1, 0, 1, 0, 5, 0, {{0.0f, -96.3f, 4}, {100.0f, 0.0f, 4}}});
    mix.addBus(96, ducking);
    mix.addBus(97, 96, true);
    sndcontent::AttenuationBody att;
    att.cone = true;
    att.coneInside = 90.0f;
    att.coneOutside = 360.0f;
    att.slots = {0, 0, 1, 255, 255, 255, 255};
    att.curves.push_back({2, {{0.0f, 0.0f, 4}, {100.0f, -24.0f, 4}}});
    att.curves.push_back({0, {{0.0f, 0.0f, 4}, {50.0f, 30.0f, 4}}});
    mix.addAttenuation(95, att);
    ok = ok && mix.write(dir + "/mix.bnk");
    // Music: a segment with a meter, cues and a stinger over a track with a
    // streamed source, two clips on two sub-tracks and an automation.
    sndcontent::BankWriter music(sndcontent::hashName32("MusicSeed"));
    sndcontent::MusicTrack track;
    track.id = 90;
    sndcontent::SoundSource streamed;
    streamed.mediaId = 91;
    streamed.fileId = 91;
    streamed.streamType = sndcontent::SoundSource::kStreamedStart;
    track.sources = {streamed};
    track.clips = {{0, 91, 0.0, 10.0, -5.0, 100.0}, {1, 91, 50.0, 0.0, 0.0, 100.0}};
    track.subTracks = 2;
    track.automations = {{0, 0, {{0.0f, 0.0f, 4}, {0.05f, -0.5f, 4}}}};
    track.trackType = 2;
    track.lookAheadMs = 20;
    music.addMusicTrack(track);
    sndcontent::MusicSegment segment;
    segment.id = 92;
    segment.body.children = {90};
    segment.body.overrideMeter = true;
    segment.body.gridMs = 25.0;
    segment.body.stingers = {{5, 92, 2, 0, 100, 1}};
    segment.durationMs = 200.0;
    segment.cues = {{1, 10.0, "in"}, {2, 100.0, "mid"}, {3, 190.0, ""}};
    music.addMusicSegment(segment);
    // A playlist (a weighted random group in a looping sequence, a rule with
    // a transition segment) and a switch over a state group.
    sndcontent::MusicPlaylist playlist;
    playlist.id = 93;
    playlist.body.children = {92};
    sndcontent::MusicRule rule;
    rule.sources = {92};
    rule.fadeOut = {50, 4, -10};
    rule.hasSegment = true;
    rule.segment.segment = 92;
    playlist.rules = {rule, {}};
    sndcontent::MusicPlaylistItem group;
    group.childCount = 2;
    group.loopCount = 0;
    sndcontent::MusicPlaylistItem inner = group;
    inner.mode = 2;
    inner.childCount = 1;
    inner.avoidRepeat = 1;
    inner.shuffle = true;
    sndcontent::MusicPlaylistItem leaf;
    leaf.segment = 92;
    leaf.weight = 20000;
    leaf.loopMin = -1;
    leaf.loopMax = 2;
    playlist.items = {group, leaf, inner, leaf};
    music.addMusicPlaylist(playlist);
    sndcontent::MusicSwitch container;
    container.id = 94;
    container.body.children = {93};
    container.rules = {rule};
    container.arguments = {{7, 1}};
    container.tree = {sndcontent::decisionInner(0, 1, 2), {0, 92}, {8, 93}};
    music.addMusicSwitch(container);
    ok = ok && music.write(dir + "/music.bnk");
    // Containers over plain sounds (random, switch, layers) and a dialogue
    // event with a two-level tree.
    sndcontent::BankWriter containers(sndcontent::hashName32("Containers"));
    for (uint32_t id : {60u, 61u}) containers.addSound(id, 10, 0);
    sndcontent::RandomSequenceDef random;
    random.id = 62;
    random.children = {60, 61};
    random.playlist = {{60, 50000}, {61, 20000}};
    random.avoidRepeat = 1;
    random.flags = 2 | 8;
    random.transitionMode = 1;
    random.transitionMs = 100.0f;
    containers.addRandomSequence(random);
    sndcontent::SwitchContainerDef sw;
    sw.id = 63;
    sw.group = 5;
    sw.defaultSwitch = 1;
    sw.continuousValidation = true;
    sw.children = {62};
    sw.lists = {{1, {62}}};
    sw.settings = {{62, 1, 1, 100, 100}};
    containers.addSwitchContainer(sw);
    sndcontent::LayerContainerDef layers;
    layers.id = 64;
    layers.children = {63};
    sndcontent::LayerDef layer;
    layer.id = 65;
    layer.crossfadeParam = 3;
    layer.curves = {{3, 0, 1, 0, 9, 0, {{0.0f, 0.0f, 4}, {100.0f, -12.0f, 4}}}};
    layer.associations = {{63, {{0.0f, 1.0f, 4}, {100.0f, 0.0f, 4}}}};
    layers.layers = {layer};
    containers.addLayerContainer(layers);
    sndcontent::DialogueEventDef dialogue;
    dialogue.id = 66;
    dialogue.arguments = {{5, 0}, {6, 1}};
    dialogue.nodes = {sndcontent::decisionInner(0, 1, 2), sndcontent::decisionInner(0, 3, 1),
                      sndcontent::decisionInner(4, 4, 1), {0, 62, 50, 100}, {9, 64, 100, 50}};
    containers.addDialogueEvent(dialogue);
    ok = ok && containers.write(dir + "/containers.bnk");
    // A sound on a source plug-in (the tone) with its custom effect.
    sndcontent::BankWriter sources(sndcontent::hashName32("Sources"));
    sources.addPluginSound(70, 71, 2u + (100u << 16), sndcontent::pluginBlock(sndcontent::ToneBlock{}));
    ok = ok && sources.write(dir + "/sources.bnk");
    // Effect items (a shareset with media and a binding of each driver
    // kind, a custom effect with base values) and modulators (an LFO whose
    // frequency a game parameter drives, an envelope with random ranges)
    // that a sound's volume and pitch follow.
    sndcontent::BankWriter modulated(sndcontent::hashName32("ModulatorSeed"));
    sndcontent::ModulatorDef lfo{70};
    lfo.properties = {sndcontent::propI(0, 2), sndcontent::propF(2, 50.0f), sndcontent::propF(4, 4.0f)};
    lfo.ranges = {sndcontent::rangeF(4, -1.0f, 1.0f)};
    lfo.curves = {{3, 0, 1, 44, 72, 0, {{0.0f, 1.0f, 4}, {100.0f, 20.0f, 4}}}};
    modulated.addModulator(lfo);
    sndcontent::ModulatorDef envelope{71, true};
    envelope.properties = {sndcontent::propF(9, 0.1f), sndcontent::propF(13, -1.0f), sndcontent::propI(15, 2)};
    envelope.ranges = {sndcontent::rangeF(12, 2.0f, 2.0f)};
    modulated.addModulator(envelope);
    sndcontent::EffectItemDef shareset{73, 3u + (118u << 16), {0, 0, 0, 0}};
    shareset.media = {{0, 10}, {2, 11}};
    shareset.bindings = {{3, 0, 0, 0, 74, 0, {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}}},
                         {70, 2, 2, 1, 75, 0, {{0.0f, 1.0f, 4}, {1.0f, 0.5f, 4}}}};
    modulated.addEffect(shareset);
    sndcontent::EffectItemDef custom{76};
    custom.shareset = false;
    custom.trailing = {{0, 0.5f}, {3, -1.0f}};
    modulated.addEffect(custom);
    sndcontent::NodeBody body;
    body.effects = {{0, 73, true}, {1, 76}};
    body.curves = {{70, 2, 1, 0, 77, 0, {{0.0f, 0.0f, 4}, {1.0f, -96.3f, 4}}},
                   {71, 2, 1, 2, 78, 0, {{0.0f, 0.0f, 4}, {1.0f, 1200.0f, 4}}}};
    sndcontent::SoundSource seedSource;
    seedSource.mediaId = 10;
    modulated.addSound(79, seedSource, body);
    ok = ok && modulated.write(dir + "/modulators.bnk");
    ok = ok && sndcontent::writeFile(dir + "/bad-attenuation.bnk", sndcontent::bankWithBadAttenuation(false));
    for (const char* kind : {"truncated", "chunk-size", "item-count", "item-size", "version", "media-offset", "action-code"}) {
      std::vector<uint8_t> b = small.build();
      ok = ok && malform(kind, b) && sndcontent::writeFile(dir + "/seed-" + kind + ".bnk", b);
    }
    if (!ok) {
      std::fprintf(stderr, "snd-bankgen: cannot write the corpus into %s\n", dir.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "--codebook-library" && argc == 3) {
    std::vector<std::vector<uint8_t>> books;
    std::string err;
    if (!sndencode::makeCodebookLibrary(&books, &err)) {
      std::fprintf(stderr, "snd-bankgen: %s\n", err.c_str());
      return 1;
    }
    const std::string source = sndencode::codebookLibrarySource(books);
    if (!sndcontent::writeFile(argv[2], std::vector<uint8_t>(source.begin(), source.end()))) {
      std::fprintf(stderr, "snd-bankgen: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("%zu codebooks\n", books.size());
    return 0;
  }
  if (cmd == "--sized" && argc == 4) {
    double mb = std::atof(argv[3]);
    if (mb <= 0) return usage();
    auto bank = sndcontent::makeSizedBank(sndcontent::hashName32("Sized"), size_t(mb * 1024 * 1024), 64, 1000);
    if (!sndcontent::writeFile(argv[2], bank)) {
      std::fprintf(stderr, "snd-bankgen: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (cmd == "--malformed" && argc == 4) {
    std::vector<uint8_t> bank;
    for (const auto& b : sndcontent::exampleBanks())
      if (b.first == "Example.bnk") bank = b.second;
    if (std::string(argv[2]) == "param-slot") {
      bank = sndcontent::initBankWithSlot9();
    } else if (std::string(argv[2]) == "attenuation-curves" || std::string(argv[2]) == "attenuation-slot") {
      bank = sndcontent::bankWithBadAttenuation(std::string(argv[2]) == "attenuation-slot");
    } else if (auto media = sndcontent::exampleBankWithMalformedMedia(argv[2]); !media.empty()) {
      bank = std::move(media);
    } else if (!malform(argv[2], bank)) {
      std::fprintf(stderr, "snd-bankgen: unknown malformation '%s'\n", argv[2]);
      return 2;
    }
    if (!sndcontent::writeFile(argv[3], bank)) {
      std::fprintf(stderr, "snd-bankgen: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  return usage();
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("snd-bankgen", run(argc, argv)); }
