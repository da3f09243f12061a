// Ogg Vorbis through libvorbisfile, read through callbacks that are clamped to the
// sound's byte range: a read never passes the range's end, a seek is relative to the
// range's start, and SEEK_END means the range's end.
#include "platform/VorbisDecoder.h"

#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Where the bytes come from: a file descriptor or a block of memory.
struct ByteWindow {
    // Owned by this struct and closed in its destructor; -1 makes ReadAt take its bytes from
    // memory instead.
    int fd = -1;
    std::vector<uint8_t> memory;
    uint64_t start = 0;  // absolute offset of the range in the file
    uint64_t length = 0;
    // Never exceeds length: ReadAt clamps its reads and SeekCallback refuses targets beyond the
    // range.
    uint64_t pos = 0;    // relative to start

    ~ByteWindow() {
        if (fd >= 0) close(fd);
    }

    size_t ReadAt(uint8_t* out, size_t want) {
        if (pos >= length) return 0;
        // With length 100 and pos 90, a request for 50 bytes becomes 10. The check above keeps the
        // subtraction from wrapping.
        want = static_cast<size_t>(std::min<uint64_t>(want, length - pos));
        if (fd < 0) {
            std::memcpy(out, memory.data() + pos, want);
            pos += want;
            return want;
        }
        size_t done = 0;
        while (done < want) {
            // pread takes an absolute offset and leaves the descriptor's own position alone, so
            // pos is the only read position to keep right.
            ssize_t n = pread(fd, out + done, want - done, static_cast<off_t>(start + pos + done));
            if (n < 0 && errno == EINTR) continue;
            // End of file or an error stops the loop, and the bytes gathered so far are still
            // returned and counted in pos.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        pos += done;
        return done;
    }
};

size_t ReadCallback(void* ptr, size_t size, size_t nmemb, void* source) {
    if (size == 0 || nmemb == 0) return 0;
    auto* w = static_cast<ByteWindow*>(source);
    size_t items = nmemb;
    // Lowers the item count so that the multiplication below cannot overflow.
    if (items > SIZE_MAX / size) items = SIZE_MAX / size;
    size_t got = w->ReadAt(static_cast<uint8_t*>(ptr), items * size);
    if (size == 1) return got;
    // A partial item is not handed out; step back so the next read starts with it.
    size_t whole = got / size;
    // With size 4 and 10 bytes read, whole is 2 and pos goes back by 2, so it matches the 8 bytes
    // reported.
    w->pos -= got - whole * size;
    return whole;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* w = static_cast<ByteWindow*>(source);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(w->pos); break;
    case SEEK_END: base = static_cast<int64_t>(w->length); break;
    default: return -1;
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &target)) return -1;
    // A refused seek leaves pos unchanged. A target equal to length is allowed, because seeking to
    // the end is how the decoder learns the stream's size.
    if (target < 0 || static_cast<uint64_t>(target) > w->length) return -1;
    w->pos = static_cast<uint64_t>(target);
    return 0;
}

// Relative to the range's start, like the seeks, so the decoder sees the range as a complete file.
long TellCallback(void* source) {
    return static_cast<long>(static_cast<ByteWindow*>(source)->pos);
}

const char* DescribeVorbisError(int code) {
    switch (code) {
    case OV_EREAD: return "read error";
    case OV_ENOTVORBIS: return "not an Ogg Vorbis stream";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_EBADHEADER: return "bad Vorbis header";
    case OV_EFAULT: return "decoder fault";
    default: return "unreadable Ogg Vorbis stream";
    }
}

class VorbisSource final : public PcmSource {
public:
    ~VorbisSource() override {
        // Only after a successful open, since libvorbisfile cleans up after a failed one itself.
        // window_ is destroyed after this body, so the data source is still alive during ov_clear.
        if (open_) ov_clear(&file_);
    }

    bool Open(std::unique_ptr<ByteWindow> window, std::string* error) {
        // Stored first because libvorbisfile keeps the raw pointer for all later reads; the window
        // must live as long as file_.
        window_ = std::move(window);
        // The close callback is null because ByteWindow closes its own descriptor.
        ov_callbacks callbacks{ReadCallback, SeekCallback, nullptr, TellCallback};
        int rc = ov_open_callbacks(window_.get(), &file_, nullptr, 0, callbacks);
        if (rc != 0) {
            if (error) *error = DescribeVorbisError(rc);
            return false;
        }
        // Set before the format checks, so that a stream refused by them is still cleared by the
        // destructor.
        open_ = true;
        vorbis_info* info = ov_info(&file_, -1);
        if (!info || info->channels < 1 || info->rate < 1 || info->rate > 768000) {
            if (error) *error = "unsupported channel count or sample rate";
            return false;
        }
        rate_ = static_cast<int>(info->rate);
        return true;
    }

    int SampleRate() const override { return rate_; }

    // Returns the number of frames written, two floats each, and often fewer than asked for; 0
    // means the end or a broken stream.
    int Read(float* stereo, int maxFrames) override {
        if (ended_ || maxFrames <= 0) return 0;
        int written = 0;
        int holes = 0;
        while (written < maxFrames) {
            float** pcm = nullptr;
            int link = 0;
            long n = ov_read_float(&file_, &pcm, maxFrames - written, &link);
            // Up to 63 holes in a row are skipped; the 64th falls through to the error branch and
            // ends the stream, so damaged data cannot keep the loop running.
            if (n == OV_HOLE && ++holes < 64) continue;  // a gap in the data: go on after it
            if (n <= 0) {
                if (n < 0) ended_ = true;  // a broken stream ends here for good
                break;
            }
            // Asked for the link just decoded, since a chained stream may change its channel count
            // from one link to the next.
            vorbis_info* info = ov_info(&file_, link);
            int channels = info ? info->channels : 1;
            if (channels < 1) {
                ended_ = true;
                break;
            }
            float* out = stereo + 2 * written;
            if (channels == 1) {
                // Mono goes to both sides. With more than two channels, the branch below takes the
                // first two and drops the others.
                for (long i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = pcm[0][i];
            } else {
                for (long i = 0; i < n; ++i) {
                    out[2 * i] = pcm[0][i];
                    out[2 * i + 1] = pcm[1][i];
                }
            }
            written += static_cast<int>(n);
            holes = 0;
            break;  // hand out what one packet gave; callers loop
        }
        return written;
    }

    bool Rewind() override {
        if (!open_) return false;
        ended_ = false;
        // The raw seek to the first byte is the fallback when the sample-exact seek fails.
        // Clearing ended_ first lets a stream that broke off be read again from the start.
        return ov_pcm_seek(&file_, 0) == 0 || ov_raw_seek(&file_, 0) == 0;
    }

private:
    std::unique_ptr<ByteWindow> window_;
    OggVorbis_File file_{};
    bool open_ = false;
    bool ended_ = false;
    int rate_ = 0;
};

}  // namespace

// A size of 0 means everything from offset to the end of the file. On failure the result is null,
// and error, if given, holds the reason.
std::unique_ptr<PcmSource> OpenVorbisFile(const std::string& hostPath, uint64_t offset, uint64_t size,
                                          std::string* error) {
    auto window = std::make_unique<ByteWindow>();
    window->fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
    if (window->fd < 0) {
        if (error) *error = "file not found";
        return nullptr;
    }
    struct stat st{};
    // Checks the opened descriptor rather than the path, so the file examined is the one that will
    // be read. Directories, which open without error for reading, are turned away here.
    if (fstat(window->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file";
        return nullptr;
    }
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // Compares by subtraction because offset + size could overflow; the first test keeps the
    // subtraction from wrapping. With 1000 bytes, offset 900 and size 200, only 100 remain and the
    // range is refused.
    if (offset > fileSize || (size != 0 && size > fileSize - offset)) {
        if (error) *error = "byte range lies outside the file";
        return nullptr;
    }
    window->start = offset;
    window->length = size != 0 ? size : fileSize - offset;
    auto source = std::make_unique<VorbisSource>();
    if (!source->Open(std::move(window), error)) return nullptr;
    return source;
}

std::unique_ptr<PcmSource> OpenVorbisMemory(const uint8_t* data, size_t size, std::string* error) {
    auto window = std::make_unique<ByteWindow>();
    // The bytes are copied, so the caller may free its buffer after the call. With size 0, data is
    // not touched and may be null.
    if (size) window->memory.assign(data, data + size);
    window->length = size;
    auto source = std::make_unique<VorbisSource>();
    if (!source->Open(std::move(window), error)) return nullptr;
    return source;
}
