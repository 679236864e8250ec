/*
 * Computes the size, byte sum and digests of an image in one pass, from a file or from memory, and
 * can measure a leading part of it separately. Both entry points reset the state, set file_size,
 * start a digest run and pass slices to scan_slice, which cuts them for scan_take. Completing the
 * head triggers the choice of the part; its bytes are kept and later ones compared with them.
 * scan_end then settles the part's fields.
 */
#include "image_scan.h"

#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t scan_slice_bytes = 65536;

// What a scan holds while it reads.
struct ScanState {
    ImageScan *scan;
    DigestRun run;
    std::size_t head_bytes;
    ImageFrontOf front_of;
    std::size_t file_size;       // as fstat gave it
    // True from the start when head_bytes is 0, so front_of is then not called.
    bool front_decided;          // once the head is in
    std::vector<unsigned char> front; // the part's bytes, while it is kept
};

void scan_front_decide(ScanState *state)
{
    ImageScan *scan = state->scan;
    state->front_decided = true;
    const std::size_t front = state->front_of != nullptr ? state->front_of(scan->head) : 0;
    // The part must reach past the head and the file past the part; otherwise front_size stays 0
    // and no bytes are kept for comparing.
    if (front > state->head_bytes && state->file_size > front) {
        scan->front_size = front;
        state->front.reserve(front);
        state->front.assign(scan->head.begin(), scan->head.end());
    }
}

// The bytes from scan->size on, all before the part's end or all after it.
bool scan_take(ScanState *state, const unsigned char *bytes, std::size_t count, std::string *error)
{
    ImageScan *scan = state->scan;
    digest_feed(&state->run, bytes, count);
    // A local sum: through the pointer, every byte written could be the sum.
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    scan->byte_sum += sum;
    // Read before the part is decided below, so it is still 0 in the call that completes the head.
    const std::size_t front = scan->front_size;
    if (scan->size < state->head_bytes)
        scan->head.insert(scan->head.end(), bytes, bytes + count);
    else if (front > 0 && scan->size < front)
        state->front.insert(state->front.end(), bytes, bytes + count);
    else if (front > 0 && scan->tail_repeats_front) {
        for (std::size_t done = 0; done < count && scan->tail_repeats_front;) {
            // Offset in the part of the byte to compare with: with front 32768 and size 65536, a
            // 65536-byte piece is compared in two runs, each from offset 0.
            const std::size_t at = (scan->size + done) % front;
            const std::size_t run = std::min(count - done, front - at);
            scan->tail_repeats_front = std::memcmp(bytes + done, state->front.data() + at, run) == 0;
            done += run;
        }
    }
    scan->size += count;
    // scan_slice cuts at the head's end, so size meets head_bytes exactly and does not step over
    // it.
    if (!state->front_decided && scan->size == state->head_bytes)
        scan_front_decide(state);
    if (front > 0 && scan->size == front) {
        // The run has been fed exactly the part here, so peeking gives the part's digests while
        // the run goes on to the whole file's.
        scan->front_sum = scan->byte_sum;
        return digest_peek(state->run, &scan->front_digests, error);
    }
    return true;
}

// A slice cut where the head ends and where the part ends, so that each
// piece falls wholly on one side.
bool scan_slice(ScanState *state, const unsigned char *bytes, std::size_t count, std::string *error)
{
    while (count > 0) {
        const std::size_t at = state->scan->size;
        std::size_t piece = count;
        // front_size is read anew each round, as the first piece may set it: head 336 and part
        // 32768 cut a first slice of 65536 into 336, 32432 and 32768.
        if (at < state->head_bytes)
            piece = std::min(piece, state->head_bytes - at);
        else if (state->scan->front_size > 0 && at < state->scan->front_size)
            piece = std::min(piece, state->scan->front_size - at);
        if (!scan_take(state, bytes, piece, error))
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

} // namespace

namespace {

void scan_state_begin(ImageScan *scan, ScanState *state, std::size_t head_bytes,
                      ImageFrontOf front_of)
{
    *scan = ImageScan{0, {}, 0, {}, 0, 0, {}, true};
    *state = ScanState{scan, {nullptr}, head_bytes, front_of, 0, head_bytes == 0, {}};
}

// What is left to settle once every byte is in.
void scan_end(ImageScan *scan)
{
    // A file that shrank after fstat may end before the part does.
    if (scan->size <= scan->front_size) {
        // With a part of 32768 but only 20000 bytes read, no figures for the part were taken, so
        // it is dropped.
        scan->front_size = 0;
        scan->tail_repeats_front = false;
    }
    // Without a part nothing was compared, yet the flag still holds the true it started with.
    if (scan->front_size == 0)
        scan->tail_repeats_front = false;
}

} // namespace

bool image_scan_bytes(const unsigned char *bytes, std::size_t size, std::size_t head_bytes,
                      ImageFrontOf front_of, ImageScan *scan, std::string *error)
{
    ScanState state;
    scan_state_begin(scan, &state, head_bytes, front_of);
    // Must be set before the first slice, because the part is chosen against it as soon as the
    // head is complete.
    state.file_size = size;
    if (!digest_start(&state.run, error))
        return false;
    for (std::size_t at = 0; at < size; at += scan_slice_bytes) {
        if (!scan_slice(&state, bytes + at, std::min(scan_slice_bytes, size - at), error)) {
            digest_abandon(&state.run);
            return false;
        }
    }
    digest_finish(&state.run, &scan->digests);
    scan_end(scan);
    return true;
}

bool image_scan(const std::string &path, std::size_t max_bytes, std::size_t head_bytes,
                ImageFrontOf front_of, ImageScan *scan, std::string *error)
{
    ScanState state;
    scan_state_begin(scan, &state, head_bytes, front_of);
    const int fd = image_open(path, max_bytes, &state.file_size, error);
    if (fd < 0)
        return false;
    if (!digest_start(&state.run, error)) {
        image_close(fd);
        return false;
    }
    std::vector<unsigned char> slice(scan_slice_bytes);
    bool good = true;
    for (;;) {
        const long got = image_read_some(fd, slice.data(), slice.size(), error);
        if (got == 0)
            break;
        if (got < 0) {
            good = false;
            break;
        }
        // Tested before the slice is used, since the file may have grown after image_open checked
        // its size.
        if (scan->size + static_cast<std::size_t>(got) > max_bytes) {
            *error = image_too_large(max_bytes);
            good = false;
            break;
        }
        if (!scan_slice(&state, slice.data(), static_cast<std::size_t>(got), error)) {
            good = false;
            break;
        }
    }
    image_close(fd);
    if (!good) {
        // A started run has to be ended: abandoned here, finished below.
        digest_abandon(&state.run);
        return false;
    }
    digest_finish(&state.run, &scan->digests);
    scan_end(scan);
    return true;
}
