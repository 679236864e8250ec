// Support for the tests that guard what the user holds: the files in a
// folder, a disk that fills up, and an unprivileged user where root would
// skip a permission check.
#ifndef QUORVANTIL_TESTS_SAFETY_SUPPORT_H
#define QUORVANTIL_TESTS_SAFETY_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// Whether a program under test may run under an address-space limit
// (prlimit --as): not under the address sanitizer, which reserves far more
// address space than any program uses.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_limit_usable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_limit_usable = false;
#else
constexpr bool address_limit_usable = true;
#endif
#else
constexpr bool address_limit_usable = true;
#endif

// The names in a folder, sorted, "." and ".." left out.
std::vector<std::string> dir_names(const std::string &dir);

// Runs `action` with writes past `bytes` of any file failing with EFBIG, as
// on a full disk; the limit and SIGXFSZ are restored afterwards.
std::string with_file_size_limit(unsigned long bytes, const std::function<std::string()> &action);

// The unprivileged user and group the tests drop to ("nobody"/"nogroup" or
// the system's equivalents); false when the system has none.
bool unprivileged_ids(uid_t *uid, gid_t *gid);

// A second unprivileged user, neither root nor the one above: a system
// account such as "daemon" when there is one, else a number no account
// holds, which the system takes as well as an owner.
uid_t other_unprivileged_uid();

// Runs `action` in a child process as the unprivileged user; its exit
// status, or -1 when the child could not drop root or was killed.
int run_unprivileged(const std::function<int()> &action);

// True when a user without privileges can open the port at `slave_path`
// now, exclusively and with the lock, as the next run of a program would:
// false while a program holds it or left its exclusive mode set.
bool port_free_for_a_user(const std::string &slave_path);

#endif
