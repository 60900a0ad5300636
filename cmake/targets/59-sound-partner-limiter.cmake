# The partner look-ahead limiter, and the carved state blocks and follower
# coefficient that the partner plug-ins share. Built like the built-in
# plug-ins, without contraction into fused multiply-adds.
set(XR_SOUND_PARTNER_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_partner_limiter DIR sound/partner/limiter DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_PARTNER_OPTIONS})

xr_tests(LABEL sound_partner_limiter DIR tests/sound/partner/limiter DEPS xr_sound_partner_limiter xr_sndcontent
  OPTIONS ${XR_SOUND_PARTNER_OPTIONS})
