/*
 * Holds the table of codecs and plug-ins that the sound bridge walks once the engine and music are
 * up, registering row by row. Codec rows carry two source creators, plug-in rows a creator for the
 * effect, source or mixer and one for its parameters. The two functions at the end fill in for
 * null plug-in creators at registration.
 */
#include "sound/bridge/SndPluginStandIns.h"

#include "sound/partner/limiter/SndPartnerLimiter.h"
#include "sound/partner/multistage/SndPartnerMultiStage.h"
#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"
#include "sound/plugins/sources/SndSourcePlugins.h"
#include "sound/plugins/time/SndTimePlugins.h"
#include "sound/sources/SndAACSources.h"
#include "sound/sources/SndVorbisSources.h"

namespace {

// A plug-in row with its creators.
constexpr SndBridgeRegistration Plugin(uint32_t type, uint32_t id, SndPluginCreateFunc create,
                                       SndPluginParamsCreateFunc createParams, uint32_t company = 0) {
  // The row's order is type, company, id, while this function takes the company last so that it
  // can default to 0: Plugin(3, 108, ...) becomes type 3, company 0, id 108. The codec creators
  // stay null.
  SndBridgeRegistration r{type, company, id, false};
  r.create = create;
  r.createParams = createParams;
  return r;
}

}  // namespace

// The size is repeated in the header's declaration, so both change together; a missing row would
// be filled with zeros without an error. Id 110 occurs twice among the effects, told apart by
// company. Rows written out in full pass two nulls to skip the codec creators, and the last one is
// registered with parameters alone.
const SndBridgeRegistration kSndBridgeRegistrations[34] = {
    {1, 0, 4, false, &SndVorbisCreateFileSource, &SndVorbisCreateMemSource},
    {1, 0, 10, false, &SndAACCreateFileSource, &SndAACCreateMemSource},
    Plugin(3, 108, SndCreateCompressorEffect, SndCreateCompressorParams),
    Plugin(3, 109, SndCreateExpanderEffect, SndCreateExpanderParams),
    Plugin(3, 110, SndCreatePeakLimiterEffect, SndCreatePeakLimiterParams),
    Plugin(3, 115, SndCreateDelayNetworkReverbEffect, SndCreateDelayNetworkReverbParams),
    Plugin(3, 118, SndCreateRoomReverbEffect, SndCreateRoomReverbParams),
    Plugin(3, 106, SndCreateDelayEffect, SndCreateDelayParams),
    Plugin(3, 125, SndCreateModulatedDelayEffect, SndCreateModulatedDelayParams),
    Plugin(3, 131, SndCreateGainModulationEffect, SndCreateGainModulationParams),
    Plugin(3, 126, SndCreateDistortionEffect, SndCreateDistortionParams),
    Plugin(3, 105, SndCreateParametricEqEffect, SndCreateParametricEqParams),
    Plugin(3, 129, SndCreateLevelMeterEffect, SndCreateLevelMeterParams),
    Plugin(3, 135, SndCreateFilteredDelayEffect, SndCreateFilteredDelayParams),
    Plugin(3, 136, SndCreateDelayPitchEffect, SndCreateDelayPitchParams),
    Plugin(3, 130, SndCreateFftPitchTimeEffect, SndCreateFftPitchTimeParams),
    Plugin(3, 138, SndCreateHarmonizerEffect, SndCreateHarmonizerParams),
    Plugin(3, 139, SndCreateGainEffect, SndCreateGainParams),
    Plugin(2, 101, SndCreateSilenceSource, SndCreateSilenceParams),
    Plugin(2, 100, SndCreateToneSource, SndCreateToneParams),
    Plugin(2, 102, SndCreateSignalGeneratorSource, SndCreateSignalGeneratorParams),
    Plugin(2, 200, SndCreateExternalInputSource, SndCreateExternalInputParams),
    Plugin(2, 148, SndCreateSynthOneSource, SndCreateSynthOneParams),
    Plugin(3, 127, SndCreateConvolutionReverbEffect, SndCreateConvolutionReverbParams),
    Plugin(3, 116, SndCreateResonantFilterEffect, SndCreateResonantFilterParams),
    Plugin(2, 119, SndCreateFilteredNoiseASource, SndCreateFilteredNoiseAParams),
    Plugin(2, 120, SndCreateFilteredNoiseBSource, SndCreateFilteredNoiseBParams),
    Plugin(3, 110, SndCreateMultiStageEffect, SndCreateMultiStageParams, SND_COMPANY_PARTNER),
    Plugin(3, 103, SndCreateMultichannelLimiterEffect, SndCreateMultichannelLimiterParams, SND_COMPANY_PARTNER),
    {3, 260, 0, false, nullptr, nullptr, SndCreate3DSourceEffect, SndCreate3DSourceParams},
    {3, 260, 1, false, nullptr, nullptr, SndCreate3DSwitchEffect, SndCreate3DSwitchParams},
    {3, 260, 2, false, nullptr, nullptr, SndCreateRoomSimEffect, SndCreateRoomSimParams},
    {6, 260, 3, false, nullptr, nullptr, SndCreate3DMixer, SndCreate3DMixerParams},
    {3, 260, 4, true, nullptr, nullptr, nullptr, SndCreate3DInputParams},
};

// Takes the place of a null createParams, so that registration gets a function to call; its null
// result means no object was made.
SND::ISndPluginParams* SndStandInCreateParams(SND::ISndPluginMemAlloc*) { return nullptr; }
// Used for a null create unless the row is paramsOnly: then the bridge passes null itself, as for
// type 3, company 260, id 4.
void* SndStandInCreatePlugin(SND::ISndPluginMemAlloc*) { return nullptr; }
