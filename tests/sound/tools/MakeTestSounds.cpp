// Writes the test sounds of TestSounds.h into the folder given as the only argument,
// encoded by libvorbisenc from generated sine waves.
#include "../TestSounds.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// freqs[c] of 0 gives noise on that channel.
std::vector<uint8_t> EncodeSine(int rate, int channels, int frames, const double* freqs, float amplitude) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Variable bitrate at quality 0.5. A failure ends the program with status 1, so no caller has
    // to handle an empty result.
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) {
        std::fprintf(stderr, "vorbis_encode_init_vbr failed\n");
        std::exit(1);
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number depends on rate and channels: 56447 for the stereo tone and 34396 for the
    // mono one. The two streams that lie one after the other in the pack thus differ in serial,
    // and each run gives the same numbers.
    ogg_stream_init(&os, 12345 + rate + channels);

    auto emit = [&](const ogg_page& og) {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };

    ogg_packet header, headerComm, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComm, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComm);
    ogg_stream_packetin(&os, &headerCode);
    // Flushing writes out the header packets even when the page is not full, so that audio data
    // begins on a fresh page, as Vorbis in Ogg requires.
    ogg_page og;
    while (ogg_stream_flush(&os, &og)) emit(og);

    const double pi = 3.14159265358979323846;
    uint32_t noiseSeed = 99;
    int done = 0;
    bool eos = false;
    // Runs until the page with the end mark is out, not until the frames run out, because the
    // encoder still holds data after the last frame.
    while (!eos) {
        // The stereo tone's 44100 frames go in as 43 chunks of 1024 and one of 68; the next chunk
        // is 0 and ends the input.
        int chunk = frames - done < 1024 ? frames - done : 1024;
        if (chunk > 0) {
            float** buf = vorbis_analysis_buffer(&vd, chunk);
            for (int i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c) {
                    if (freqs[c] > 0) {
                        // The phase comes from the absolute frame done + i, so the wave runs on
                        // without a jump between chunks.
                        buf[c][i] = amplitude * static_cast<float>(std::sin(2 * pi * freqs[c] * (done + i) / rate));
                    } else {
                        noiseSeed = noiseSeed * 1664525u + 1013904223u;
                        // The upper 24 bits of the seed, divided by 2^23, give 0 to just under 2;
                        // taking off 1 centres the noise on zero. Both channels draw from one seed
                        // in turn, so they differ.
                        buf[c][i] = amplitude * (static_cast<float>(noiseSeed >> 8) / 8388608.0f - 1.0f);
                    }
                }
            vorbis_analysis_wrote(&vd, chunk);
            done += chunk;
        } else {
            // Writing zero frames tells the encoder that the input has ended. Without it no packet
            // would carry the end mark and the loop would not finish.
            vorbis_analysis_wrote(&vd, 0);
        }
        // One chunk may yield no block or several, so each level is drained: blocks, then packets,
        // then full pages.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    emit(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    // The info goes last, because the encoder state refers to it until it is cleared.
    vorbis_info_clear(&vi);
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A short write counts as a failure just like a file that cannot be opened.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, as the low bits of such a generator repeat after short periods.
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeTestSounds FOLDER\n");
        return 2;
    }
    using namespace testsounds;
    // The folder must already exist, since fopen creates no directories.
    std::string dir = argv[1];
    const double stereo[2] = {440.0, 660.0};
    const double mono[1] = {330.0};
    auto tone = EncodeSine(TONE_STEREO_RATE, 2, TONE_STEREO_FRAMES, stereo, TONE_AMPLITUDE);
    auto toneMono = EncodeSine(TONE_MONO_RATE, 1, TONE_MONO_FRAMES, mono, TONE_AMPLITUDE);
    auto blip = EncodeSine(TONE_STEREO_RATE, 2, BLIP_FRAMES, stereo, TONE_AMPLITUDE);
    WriteFile(dir + "/" + TONE_STEREO, tone);
    WriteFile(dir + "/" + TONE_MONO, toneMono);
    WriteFile(dir + "/" + BLIP, blip);
    const double noise[2] = {0.0, 0.0};
    WriteFile(dir + "/" + NOISE, EncodeSine(TONE_STEREO_RATE, 2, NOISE_FRAMES, noise, 0.3f));

    std::vector<uint8_t> pack = Noise(PACK_HEAD, 1);
    // These are the same bytes as in the separate file, so a test can use that file's size as the
    // length of the range starting at PACK_HEAD.
    pack.insert(pack.end(), tone.begin(), tone.end());
    pack.insert(pack.end(), toneMono.begin(), toneMono.end());
    auto tail = Noise(PACK_TAIL, 2);
    pack.insert(pack.end(), tail.begin(), tail.end());
    WriteFile(dir + "/" + PACK, pack);

    std::string text = "This is not an Ogg Vorbis stream, only text that carries the name of one.\n";
    WriteFile(dir + "/" + NOT_OGG, std::vector<uint8_t>(text.begin(), text.end()));
    return 0;
}
