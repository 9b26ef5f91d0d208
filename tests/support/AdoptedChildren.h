#pragma once

#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace testing_support
{
/** While it lives, programs started detached from this process (a middle child that forks the
    real one and exits) become this process's children again, so that a test can wait for them to
    end, or see that none was started, instead of waiting on the clock. Linux only; the test's own
    thread only, and nothing else in the process may start or reap children meanwhile. */
class AdoptedChildren
{
public:
    AdoptedChildren() { ::prctl (PR_SET_CHILD_SUBREAPER, 1); }

    ~AdoptedChildren()
    {
        ::prctl (PR_SET_CHILD_SUBREAPER, 0);
        int status = 0;
        while (::waitpid (-1, &status, WNOHANG) > 0) {}
    }

    AdoptedChildren (const AdoptedChildren&) = delete;
    AdoptedChildren& operator= (const AdoptedChildren&) = delete;

    /** Waits for one adopted program to end; false when there is none. */
    bool waitForOne()
    {
        int status = 0;
        for (;;)
        {
            if (::waitpid (-1, &status, 0) > 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    /** True when no program was adopted (none started, or all already waited for). */
    bool none()
    {
        int status = 0;
        return ::waitpid (-1, &status, WNOHANG) < 0 && errno == ECHILD;
    }
};
} // namespace testing_support
