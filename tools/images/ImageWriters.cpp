// zarntool's image writers: "cg", "msk" and "animove" sub-commands and manifest directives.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "ToolFiles.h"
#include "ToolRegistry.h"
#include "graphics/CgEncode.h"
#include "platform/ImageDecode.h"

namespace {

// Turns picture files into encoded CG, mask and animation bytes, once for the command line and
// once for manifest lines, through the same Build functions. TakeOptions must run first, because
// it strips the options so that the handlers can count and index the remaining arguments by
// position. A Build function then checks the format where there is one, loads pixels through
// ReadPicture and hands them to an encoder. Helpers return false with a text in *error, but
// BuildAniMove can also throw on a bad number, so its callers catch. Command handlers end in
// Finish, which writes the file and gives the exit code; manifest handlers store the bytes in
// ctx.groupFiles.
bool ReadPicture(const std::string& path, EncodePicture* pic, std::string* error) {
    std::vector<uint8_t> bytes;
    DecodedImage img;
    if (!ReadToolFile(path, &bytes, nullptr)) {
        *error = "cannot read " + path;
        return false;
    }
    if (!DecodeImageStream(bytes.data(), bytes.size(), &img)) {
        *error = "not a readable image: " + path;
        return false;
    }
    pic->width = img.width;
    pic->height = img.height;
    // The target is packed, three bytes a pixel with no row padding, which is what lets BuildMsk
    // index pixels straight through. The cast comes first so that the product is computed in
    // size_t.
    pic->bgr.resize(size_t(img.width) * img.height * 3);
    // Decoded rows are padded to a multiple of four bytes. Since 3w + w is divisible by 4, the
    // padding equals w mod 4: a width of 5 gives 15 + 1 = 16 bytes, a width of 6 gives 18 + 2 =
    // 20.
    const size_t stride = 3 * size_t(img.width) + (img.width & 3);
    for (uint32_t y = 0; y < img.height; ++y)
        std::copy_n(img.bgr.data() + y * stride, size_t(img.width) * 3, pic->bgr.data() + size_t(y) * img.width * 3);
    // Alpha is handed over as decoded, without the row repacking that the colour bytes need.
    pic->alpha = std::move(img.alpha);
    return true;
}

// Settings shared by the still and animation builders. Format 0 uses the offsets and ignores
// plainHead; formats 1 and 2 do the reverse. The mask flag goes to both encoders.
struct CgOptions {
    // Stays -1 through TakeOptions; the Build functions fill it from the positional format
    // argument before encoding.
    int format = -1;  // 0, 1, 2
    bool mask = false;
    bool plainHead = false;
    uint16_t offsetX = 0, offsetY = 0;
};

// The match is exact and case-sensitive, and -1 tells the caller to report the unknown name.
int ParseFormat(const std::string& s) {
    if (s == "00" || s == "ZARNCG00" || s == "cg00") return 0;
    if (s == "01" || s == "ZARNCG01" || s == "cg01") return 1;
    if (s == "02" || s == "ZARNCG02" || s == "cg02") return 2;
    return -1;
}

// Takes the options out of args (--mask, --plain-head, --offset X Y); the rest stays in order.
bool TakeOptions(std::vector<std::string>* args, CgOptions* o, std::string* error) {
    // Positional arguments collect here and replace *args only on success, so the reference into
    // *args below stays valid during the loop and a failed call leaves the list as it was.
    std::vector<std::string> rest;
    for (size_t i = 0; i < args->size(); ++i) {
        const std::string& a = (*args)[i];
        if (a == "--mask") {
            o->mask = true;
        } else if (a == "--plain-head") {
            // The --offset test needs two more arguments after it; with fewer, the word falls
            // through to the unknown-option error.
            o->plainHead = true;
        } else if (a == "--offset" && i + 2 < args->size()) {
            const std::string& xs = (*args)[i + 1];
            const std::string& ys = (*args)[i + 2];
            // The order of the tests matters: at most five characters, all digits, means
            // std::stoul cannot throw. "70000" passes those two and fails the range test, "-1"
            // fails the digit test, and "00007" is accepted as 7.
            const auto digits = [](const std::string& t) {
                return !t.empty() && t.size() <= 5 && t.find_first_not_of("0123456789") == std::string::npos &&
                       std::stoul(t) <= 65535;
            };
            if (!digits(xs) || !digits(ys)) {
                *error = "--offset takes two numbers from 0 to 65535";
                return false;
            }
            o->offsetX = uint16_t(std::stoul(xs));
            o->offsetY = uint16_t(std::stoul(ys));
            // Skips X and Y; the loop's own increment then steps past --offset itself.
            i += 2;
        } else if (a.rfind("--", 0) == 0) {
            *error = "unknown option " + a;
            return false;
        } else {
            // Words with a single dash also land here, as only a leading "--" marks an option.
            rest.push_back(a);
        }
    }
    *args = std::move(rest);
    return true;
}

// Expects o.format to be 0, 1 or 2 already, since anything other than 0 goes to the stream
// encoder.
bool EncodeFromPicture(const EncodePicture& pic, const CgOptions& o, std::vector<uint8_t>* out, std::string* error) {
    const bool ok = o.format == 0 ? EncodeCg00(pic, o.mask, out, o.offsetX, o.offsetY)
                                  : EncodeCgStreamFile(pic, o.format, o.mask, o.plainHead, out);
    if (!ok) *error = "cannot encode the picture (empty or larger than 65535 pixels a side)";
    return ok;
}

// Takes the options by value, so setting the format does not touch the caller's copy. The format
// is checked before the picture is read, and a failed read skips encoding, which keeps the read
// error in *error.
bool BuildCg(const std::string& format, const std::string& in, CgOptions o, std::vector<uint8_t>* out,
             std::string* error) {
    o.format = ParseFormat(format);
    if (o.format < 0) {
        *error = "unknown image format " + format + " (00, 01 or 02)";
        return false;
    }
    EncodePicture pic;
    return ReadPicture(in, &pic, error) && EncodeFromPicture(pic, o, out, error);
}

bool BuildMsk(const std::string& in, std::vector<uint8_t>* out, std::string* error) {
    EncodePicture pic;
    if (!ReadPicture(in, &pic, error)) return false;
    // The grey value (blue byte of a grey picture) is the sample.
    std::vector<uint8_t> samples(size_t(pic.width) * pic.height);
    // Works because the pixels are packed: at width 5, the first pixel of the second row is i = 5,
    // at byte 15. The alpha channel plays no part.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = pic.bgr[3 * i];
    if (!EncodeMsk(pic.width, pic.height, samples.data(), out)) {
        *error = "cannot encode the mask";
        return false;
    }
    return true;
}

// Frames "FILE:MS" (or "FILE", 100 ms). A .png frame is encoded in the given format; any other
// file is taken as a finished CG file.
bool BuildAniMove(const std::string& format, const std::string& loop, const std::vector<std::string>& frames,
                  CgOptions o, const std::function<std::string(const std::string&)>& resolve,
                  std::vector<uint8_t>* out, std::string* error) {
    // The options, format included, affect only .png frames, yet a bad format fails even when no
    // frame needs encoding.
    o.format = ParseFormat(format);
    if (o.format < 0) {
        *error = "unknown image format " + format + " (00, 01 or 02)";
        return false;
    }
    std::vector<AniMoveFrameSource> list;
    for (const std::string& spec : frames) {
        AniMoveFrameSource f;
        std::string file = spec;
        // Only an all-digit tail after the last colon is a time. "a.png:250" gives the file
        // "a.png" and 250 ms, while "C:\a.png" and "a.png:" stay whole as file names and keep the
        // default time.
        const size_t colon = spec.rfind(':');
        if (colon != std::string::npos && colon + 1 < spec.size() &&
            spec.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            file = spec.substr(0, colon);
            // Throws std::out_of_range when the digits do not fit an unsigned long; both callers
            // turn that into an error text.
            f.displayMs = uint32_t(std::stoul(spec.substr(colon + 1)));
        }
        // Resolved after the time is cut off, so the resolver sees a bare file name.
        const std::string path = resolve(file);
        // Just these two spellings count; a name ending in ".Png" is read as a finished CG file.
        const bool png = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".png") == 0 ||
                                              path.compare(path.size() - 4, 4, ".PNG") == 0);
        if (png) {
            EncodePicture pic;
            if (!ReadPicture(path, &pic, error) || !EncodeFromPicture(pic, o, &f.file, error)) return false;
        } else if (!ReadToolFile(path, &f.file, nullptr)) {
            *error = "cannot read " + path;
            return false;
        }
        list.push_back(std::move(f));
    }
    // Throws when the text does not start with a number. This runs after the frames are loaded, so
    // a frame error is reported first.
    const unsigned long loopFrame = std::stoul(loop);
    if (!EncodeAniMove(list, uint32_t(loopFrame), out)) {
        *error = "an AniMove file needs frames and a loop frame below the frame count";
        return false;
    }
    return true;
}

int Fail(const std::string& error) {
    std::fprintf(stderr, "zarntool: %s\n", error.c_str());
    return 1;
}

// bytes and error must stay references. Callers fill them inside the expression for ok, and the
// order in which arguments are evaluated is unspecified; by-value parameters could be copied while
// still empty. Nothing is written when ok is false.
int Finish(bool ok, const std::string& outPath, const std::vector<uint8_t>& bytes, const std::string& error) {
    if (!ok) return Fail(error);
    if (!WriteToolFile(outPath, bytes, nullptr)) return Fail("cannot write " + outPath);
    return 0;
}

}  // namespace

ZARN_TOOL_COMMAND("cg", "FORMAT(00|01|02) IN.png OUT [--mask] [--plain-head] [--offset X Y]",
                  [](const std::vector<std::string>& argsIn) -> int {
                      std::vector<std::string> args = argsIn;
                      CgOptions o;
                      std::string error;
                      // Options may stand anywhere on the line, because they are gone before the
                      // three positional arguments are counted.
                      if (!TakeOptions(&args, &o, &error)) return Fail(error);
                      if (args.size() != 3) return Fail("usage: cg FORMAT IN.png OUT [--mask] [--plain-head]");
                      std::vector<uint8_t> bytes;
                      return Finish(BuildCg(args[0], args[1], o, &bytes, &error), args[2], bytes, error);
                  });

ZARN_TOOL_COMMAND("msk", "IN.png OUT (grey picture: its grey value is the sample)",
                  [](const std::vector<std::string>& args) -> int {
                      // No options are taken out here, so a stray "--mask" counts as an argument
                      // and leads to the usage error.
                      if (args.size() != 2) return Fail("usage: msk IN.png OUT");
                      std::vector<uint8_t> bytes;
                      std::string error;
                      return Finish(BuildMsk(args[0], &bytes, &error), args[1], bytes, error);
                  });

ZARN_TOOL_COMMAND("animove",
                  "FORMAT(00|01|02) OUT LOOPFRAME FRAME[:MS]... [--mask] [--plain-head] "
                  "(a .png frame is encoded, any other file is a finished CG file)",
                  [](const std::vector<std::string>& argsIn) -> int {
                      std::vector<std::string> args = argsIn;
                      CgOptions o;
                      std::string error;
                      if (!TakeOptions(&args, &o, &error)) return Fail(error);
                      // Four is the least: format, output, loop frame and one frame. Everything
                      // from index 3 on is a frame.
                      if (args.size() < 4) return Fail("usage: animove FORMAT OUT LOOPFRAME FRAME[:MS]...");
                      std::vector<uint8_t> bytes;
                      const std::vector<std::string> frames(args.begin() + 3, args.end());
                      // Stays false if BuildAniMove throws, so Finish reports the text set in the
                      // handler and writes no file.
                      bool ok = false;
                      try {
                          // Command-line paths are used as given, hence the resolver that returns
                          // its input.
                          ok = BuildAniMove(args[0], args[2], frames, o, [](const std::string& p) { return p; }, &bytes,
                                            &error);
                      } catch (const std::exception&) {
                          error = "bad number in the arguments";
                      }
                      return Finish(ok, args[1], bytes, error);
                  });

ZARN_MANIFEST_DIRECTIVE("cg", "GROUP NAME FORMAT(00|01|02) IN.png [--mask] [--plain-head] [--offset X Y]",
                        [](ManifestContext& ctx, const std::vector<std::string>& argsIn, std::string* error) -> bool {
                            std::vector<std::string> args = argsIn;
                            CgOptions o;
                            if (!TakeOptions(&args, &o, error)) return false;
                            if (args.size() != 4) {
                                *error = "cg GROUP NAME FORMAT IN.png [--mask] [--plain-head]";
                                return false;
                            }
                            std::vector<uint8_t> bytes;
                            if (!BuildCg(args[2], ctx.ResolveInput(args[3]), o, &bytes, error)) return false;
                            // Reached only after a successful build, so a failed directive stores
                            // nothing under this group and name.
                            ctx.groupFiles[args[0]][args[1]] = std::move(bytes);
                            return true;
                        });

ZARN_MANIFEST_DIRECTIVE("msk", "GROUP NAME IN.png",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
                            if (args.size() != 3) {
                                *error = "msk GROUP NAME IN.png";
                                return false;
                            }
                            std::vector<uint8_t> bytes;
                            if (!BuildMsk(ctx.ResolveInput(args[2]), &bytes, error)) return false;
                            ctx.groupFiles[args[0]][args[1]] = std::move(bytes);
                            return true;
                        });

ZARN_MANIFEST_DIRECTIVE("animove", "GROUP NAME FORMAT(00|01|02) LOOPFRAME FRAME[:MS]... [--mask] [--plain-head]",
                        [](ManifestContext& ctx, const std::vector<std::string>& argsIn, std::string* error) -> bool {
                            std::vector<std::string> args = argsIn;
                            CgOptions o;
                            if (!TakeOptions(&args, &o, error)) return false;
                            // Group and name replace the single output path of the command, so the
                            // minimum is five and the frames start at index 4.
                            if (args.size() < 5) {
                                *error = "animove GROUP NAME FORMAT LOOPFRAME FRAME[:MS]...";
                                return false;
                            }
                            std::vector<uint8_t> bytes;
                            const std::vector<std::string> frames(args.begin() + 4, args.end());
                            try {
                                // Frame paths go through the manifest's own resolver. Capturing
                                // ctx by reference is enough, as the resolver is used only during
                                // this call.
                                if (!BuildAniMove(args[2], args[3], frames, o,
                                                  [&ctx](const std::string& p) { return ctx.ResolveInput(p); }, &bytes,
                                                  error))
                                    return false;
                            } catch (const std::exception&) {
                                *error = "bad number in the arguments";
                                return false;
                            }
                            ctx.groupFiles[args[0]][args[1]] = std::move(bytes);
                            return true;
                        });
