// The ring of AudioOutput.h as the sound device back ends see it (src/platform/ only).
#pragma once

#include <cstddef>
#include <cstdint>

// Device side: takes up to count frames out of the ring into out (or drops them when out is
// null); the rest of out is silence. Returns the frames taken. Lock-free.
size_t DrainAudioRing(int16_t* out, size_t count);
