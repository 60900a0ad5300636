/*
 * Recolours a clip by writing both its colour and its colour offset, so either tint fully replaces
 * what the other one set.
 */
#include "framework/ui/screens/KTDisplayExtras.h"

#include "framework/display/clip/KTMovieClip.h"

void KTDisplayExtras::tintRed(KTMovieClip* clip) {
    if (!clip) return;
    clip->setColor(sg::Color3B{127, 0, 0});
    clip->setColorOffset(sg::Color4B{100, 25, 25, 0});
}

void KTDisplayExtras::tintDefault(KTMovieClip* clip) {
    if (!clip) return;
    clip->setColor(sg::Color3B{255, 255, 255});
    clip->setColorOffset(sg::Color4B{0, 0, 0, 0});
}
