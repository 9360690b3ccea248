#include "support/RealtimeGuard.h"

#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// The address sanitizer brings its own allocator and locks, so the hooks stay
// out of a sanitized build (GCC and Clang say so in different ways).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMISOLA_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(LUMISOLA_ADDRESS_SANITIZER)
#define LUMISOLA_REALTIME_HOOKS 0
#else
#define LUMISOLA_REALTIME_HOOKS 1
#endif

namespace
{
thread_local bool watching = false;
thread_local long allocations = 0;
thread_local long locks = 0;
} // namespace

#if LUMISOLA_REALTIME_HOOKS
namespace
{
void noteAllocation() noexcept
{
    if (watching)
        ++allocations;
}
} // namespace

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using LockFunction = int (*) (pthread_mutex_t*);
        // Constant-initialised, so no guard variable (which could itself lock).
        static LockFunction realLock = nullptr;
        if (realLock == nullptr)
            realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        if (watching)
            ++locks;
        return realLock (mutex);
    }
}

void* operator new (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = static_cast<std::size_t> (alignment);
    if (auto* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

// A compiler without sized deallocation switched on (Clang by default) has
// no prototype of its own for the sized forms.
#if ! defined(__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
#endif

namespace testsupport
{
RealtimeGuard::RealtimeGuard()
{
    allocations = 0;
    locks = 0;
    watching = true;
}

RealtimeGuard::~RealtimeGuard()
{
    watching = false;
}

long RealtimeGuard::getAllocations() const noexcept
{
    return allocations;
}

long RealtimeGuard::getLocks() const noexcept
{
    return locks;
}

bool RealtimeGuard::isAvailable() noexcept
{
    return LUMISOLA_REALTIME_HOOKS != 0;
}
} // namespace testsupport
