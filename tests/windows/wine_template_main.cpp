// Makes the Wine template prefix once, before the tests that copy it, so that
// they do not all wait on the first of them to build it.  Exit 77 tells CTest
// the Wine tests are skipped here.
#include "e2e_support.h"
#include "wine_support.h"

#include <cstdio>

int main()
{
    std::string missing = wine_missing_reason(path_quorvantil_exe());
    if (!missing.empty()) {
        std::printf("%s\n", missing.c_str());
        return wine_required() ? 1 : 77;
    }
    std::string failure = wine_template_ensure();
    if (!failure.empty()) {
        std::printf("%s\n", failure.c_str());
        return 1;
    }
    return 0;
}
