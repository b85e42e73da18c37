// Linked into the test programs of the ThreadSanitizer build only.
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child runs in
// the parent's memory until it calls exec. ThreadSanitizer's clone interceptor treats
// every clone as a fork and sets up the child's thread state, which with CLONE_VM is
// the parent's own; the parent then aborts in the runtime ("CHECK failed ...
// !thr->slot" under ForkAfter). The runtime turns vfork() into fork() for the same
// reason, so this does the same for a vfork-like clone: the child gets its own copy
// of the memory and the runtime's fork handling stays consistent. QProcess reports a
// failed exec through a pipe, so it works the same with either kind of child.
//
// The runtime defines clone() weakly and its own handler under the name
// __interceptor_clone; this strong definition wins and hands over to it.
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int __interceptor_clone(
    int (*fn)(void*), void* stack, int flags, void* arg, int* parent_tid, void* tls, pid_t* child_tid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept
{
    va_list rest;
    va_start(rest, arg);
    int* parent_tid = va_arg(rest, int*);
    void* tls = va_arg(rest, void*);
    pid_t* child_tid = va_arg(rest, pid_t*);
    va_end(rest);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return __interceptor_clone(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
