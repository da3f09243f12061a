// The last voice started on the voice channel.
#include "sound/LastVoice.h"

LastVoice gLastVoice;

void SetLastVoice(uint16_t voiceNo, const std::string& file) {
    gLastVoice.voiceNo = voiceNo;
    gLastVoice.file = file;
}

void ForgetLastVoice() {
    gLastVoice.voiceNo = 0;
    gLastVoice.file.clear();
}
