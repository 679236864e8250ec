// What the cartridge reader and its host say to each other, and when.
//
// The host sends one of four command words, one byte per write.  The reader
// answers HEADER with text lines (title, type code, ROM code, RAM code, each
// ended by CR, LF or both), READROM and READRAM with raw bytes that end when
// the line falls silent, and WRITERAM with a request (any bytes without
// "END") whenever it wants the next 64-byte block of the save, then "END".
// The host reads at most 4095 bytes a poll.  Everything here is shared by the
// programs on both ends of the line: the clients, the simulated reader and
// the bench's upload device.
#ifndef QUORVANTIL_READER_PROTOCOL_H
#define QUORVANTIL_READER_PROTOCOL_H

// The four command words.  Nothing else is ever sent to the reader.
constexpr const char reader_cmd_header[] = "HEADER\n";
constexpr const char reader_cmd_read_rom[] = "READROM\n";
constexpr const char reader_cmd_read_ram[] = "READRAM\n";
constexpr const char reader_cmd_write_ram[] = "WRITERAM\n";

// The link: 57600 baud, 8N1.  The reader starts up after the port opens, so
// nothing is sent for the first 2 s.
constexpr int reader_baud_rate = 57600;
constexpr int reader_settle_ms = 2000;

// Bytes asked of one poll.
constexpr int reader_reply_capacity = 4095;

// Header: the first poll that brings data is the whole reply; polls come
// 50 ms apart, 50 at most.
constexpr int reader_header_polls = 50;
constexpr int reader_header_poll_pause_ms = 50;

// Dumps end on the 50th empty poll in a row, with 50 ms after each of the
// 49 before it.
constexpr int reader_dump_idle_polls = 50;
constexpr int reader_dump_idle_pause_ms = 50;

// Save upload: the first request within 500 ms of the command; each block is
// 64 bytes, one byte per write, 1 ms after each; 20 ms before the next poll.
constexpr int reader_upload_first_wait_ms = 500;
constexpr int reader_upload_block_size = 64;
constexpr int reader_upload_byte_pause_ms = 1;
constexpr int reader_upload_block_pause_ms = 20;
// The reader's request for the next block, and the word that ends an upload.
constexpr char reader_upload_request[] = "R";
constexpr char reader_upload_end[] = "END";

// The progress meter marks every further 32768 bytes received.
constexpr int reader_progress_mark_bytes = 32768;

#endif
