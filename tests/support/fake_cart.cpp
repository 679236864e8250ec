/*
 * Plays a cartridge by reacting to what the client sends: the port's send hook passes the bytes to
 * hear, which gathers command lines or, during an upload, feeds upload_byte. Replies are scheduled
 * on the virtual clock, so the client can poll them only after it has slept.
 */
#include "fake_cart.h"

#include "fake_port.h"
#include "reader_protocol.h"

#include <algorithm>

namespace {

void ram_send(FakeCart *cart)
{
    const std::size_t count =
        cart->answer_bytes < 0 ? cart->ram.size() : static_cast<std::size_t>(cart->answer_bytes);
    // 1300 bytes arrive as chunks of 512, 512 and 276, at 5, 6 and 7 ms from now.
    for (std::size_t at = 0; at < count; at += 512)
        fake_arrive_at(fake_now_ms() + 5 + static_cast<long long>(at / 512),
                       cart->ram.substr(at, std::min<std::size_t>(512, count - at)));
}

void upload_byte(FakeCart *cart, char byte)
{
    cart->received += byte;
    if (cart->received.size() % reader_upload_block_size != 0)
        return;
    const std::size_t got = cart->received.size() / reader_upload_block_size;
    if (cart->stop_after_block != nullptr && got == cart->stop_block)
        cart->stop_after_block->store(true);
    // For a save of four blocks, blocks one to three each draw another "R" and the fourth draws
    // "END".
    if (got < cart->ram.size() / reader_upload_block_size) {
        fake_arrive_at(fake_now_ms() + 1, "R");
        return;
    }
    cart->uploading = false;
    cart->ram = cart->received.substr(0, cart->ram.size());
    if (cart->flipped_at >= 0) {
        // Only the kept save changes; received stays as sent. The byte after flipped_at must lie
        // within the save too.
        cart->ram[static_cast<std::size_t>(cart->flipped_at)] ^= 0x01;
        cart->ram[static_cast<std::size_t>(cart->flipped_at) + 1] ^= 0x01;
    }
    fake_arrive_at(fake_now_ms() + 1, "END");
}

void hear(FakeCart *cart, const std::string &sent)
{
    // The hook passes everything sent since the reset, so seen marks where the new bytes begin.
    for (; cart->seen < sent.size(); ++cart->seen) {
        const char byte = sent[cart->seen];
        if (cart->uploading) {
            upload_byte(cart, byte);
            continue;
        }
        if (byte != '\n') {
            cart->line += byte;
            continue;
        }
        cart->commands.push_back(cart->line);
        if (cart->line == "READRAM") {
            ram_send(cart);
        } else if (cart->line == "WRITERAM") {
            cart->uploading = true;
            cart->received.clear();
            fake_arrive_at(fake_now_ms() + 1, "R");
        }
        cart->line.clear();
    }
}

} // namespace

void fake_cart_attach(FakeCart *cart)
{
    // The reset must come first because it also drops the send hook. It empties the sent bytes
    // that seen counts, so *cart should arrive with seen at 0.
    fake_reset();
    fake_on_send([cart](const std::string &sent) { hear(cart, sent); });
}

std::size_t fake_cart_heard(const FakeCart &cart, const std::string &command)
{
    return static_cast<std::size_t>(std::count(cart.commands.begin(), cart.commands.end(), command));
}
