#pragma once
// While it lives, the calling thread obeys file permission bits as any user
// does, also when the tests run as root: the capabilities that let root
// override them leave the thread's effective set, and come back at the end.
// Lets a test show what an unreadable folder does, whoever runs it.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lm417::test {

class TObeyPermissions {
public:
    TObeyPermissions() {
        if (::syscall(SYS_capget, &Header, Saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {Saved[0], Saved[1]};
        dropped[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        Dropped = ::syscall(SYS_capset, &Header, dropped) == 0;
    }
    ~TObeyPermissions() {
        if (Dropped)
            ::syscall(SYS_capset, &Header, Saved);
    }
    TObeyPermissions(const TObeyPermissions&) = delete;
    TObeyPermissions& operator=(const TObeyPermissions&) = delete;

private:
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Saved[2]{};
    bool Dropped = false;
};

} // namespace lm417::test
