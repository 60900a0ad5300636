#pragma once
// Tints for clips: the red "damaged" look and back to the plain colours.

class KTMovieClip;

class KTDisplayExtras {
public:
    // Colour (127, 0, 0) with the offset (100, 25, 25, 0). Nothing for no clip.
    static void tintRed(KTMovieClip* clip);
    // Colour (255, 255, 255) with no offset. Nothing for no clip.
    static void tintDefault(KTMovieClip* clip);
};
