// The page's files, built into the program from web/page/ (the build
// makes web_page_data.cpp of them), served at /NAME and index.html at /.
#ifndef QUORVANTIL_WEB_PAGE_H
#define QUORVANTIL_WEB_PAGE_H

#include <cstddef>

struct WebPageFile {
    const char *name; // "index.html", "app.js" ...
    const unsigned char *bytes;
    std::size_t size;
};

extern const WebPageFile web_page_files[];
extern const std::size_t web_page_file_count;

#endif
