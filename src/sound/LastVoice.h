// The last voice started on the voice channel ("KoePlay"): what "KoeRepeat" plays again and
// what makes "R" show the voice-repeat icon. The page's end ("R", "NoWaitR") forgets it, a
// local save keeps it, a load puts it back. Script threads only.
#pragma once

#include <cstdint>
#include <string>

struct LastVoice {
    uint16_t voiceNo = 0;
    std::string file;  // CP932; empty = no voice to repeat
};

extern LastVoice gLastVoice;

void SetLastVoice(uint16_t voiceNo, const std::string& file);
// No voice to repeat (voice number 0, no file).
void ForgetLastVoice();
