// A test that shows what a user meets in a folder the user has no right to
// look into, run as root: for the lifetime of a TRightsHeld the calling
// thread is held to the files' rights as any user is. Root's capabilities
// that pass over rights (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER)
// leave the thread's effective set, and come back at its end; a test run as
// another user changes nothing. Other threads keep theirs.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TRightsHeld
{
public:
    TRightsHeld()
    {
        if (::geteuid() != 0 || !Get(FSaved))
            return;
        __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3];
        for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
            held[i] = FSaved[i];
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            held[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        FDropped = Set(held);
    }
    ~TRightsHeld()
    {
        if (FDropped)
            Set(FSaved);
    }
    TRightsHeld(const TRightsHeld&) = delete;
    TRightsHeld& operator=(const TRightsHeld&) = delete;

    // False when the capabilities could not be dropped (the test cannot
    // show what it should).
    bool Held() const { return ::geteuid() != 0 || FDropped; }

private:
    static bool Get(__user_cap_data_struct* AData)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capget, &header, AData) == 0;
    }
    static bool Set(__user_cap_data_struct* AData)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capset, &header, AData) == 0;
    }

    __user_cap_data_struct FSaved[_LINUX_CAPABILITY_U32S_3] {};
    bool FDropped = false;
};
