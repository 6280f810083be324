#include <link.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "kestro/host/orvo_sdk.hpp"

namespace Tolvane {
namespace {

// The thread-local storage of a program and of the libraries it loads at start is laid out again, and
// zeroed, for every thread the process starts: the SDK's own seven threads and every thread of the
// host. A large buffer kept per thread costs that many pages in each of them.
std::size_t programThreadStorageBytes() {
    std::size_t bytes = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* total) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') return 0;  // the program only
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_TLS)
                    *static_cast<std::size_t*>(total) += info->dlpi_phdr[i].p_memsz;
            }
            return 1;
        },
        &bytes);
    return bytes;
}

TEST(ThreadStorage, TheSdkLinkedIntoAHostAddsLittleToEveryThread) {
    // Taking the entry object's address links in everything a host's start-up reaches, its network
    // and store included.
    [[maybe_unused]] const volatile auto entry = &OrvoSDK::sharedOrvoSDK;
    EXPECT_LT(programThreadStorageBytes(), 4096u);
}

}  // namespace
}  // namespace Tolvane
