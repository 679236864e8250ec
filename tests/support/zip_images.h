// .zip archives for the checker's tests, made in memory by a writer of the
// tests' own on zlib's raw deflate: each member stored or deflated, with
// the sizes and CRC32 the directory declares given true or made to lie, so
// that damaged archives and zip bombs can be built as small as they need.
#ifndef QUORVANTIL_TESTS_ZIP_IMAGES_H
#define QUORVANTIL_TESTS_ZIP_IMAGES_H

#include <string>
#include <vector>

struct TestZipMember {
    std::string name;
    std::string bytes;
    bool deflated = true;
    long long declared_size = -1; // the size the headers give; -1 for the true one
    bool crc_wrong = false;       // the CRC32 the headers give, off by one
    unsigned flags = 0;           // the general purpose bits (1: encrypted)
};

// The whole archive: local headers and data, the central directory and the
// end record.
std::string test_zip_bytes(const std::vector<TestZipMember> &members);

#endif
