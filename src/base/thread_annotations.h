// Thread-safety annotations: which lock guards which field, and which functions must (not) hold
// it. Clang checks them with -Wthread-safety (./dev lint); other compilers see nothing.
// The names and meanings follow Clang's documentation and Abseil's thread_annotations.h.
#ifndef VANTREL_BASE_THREAD_ANNOTATIONS_H_
#define VANTREL_BASE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define VANTREL_THREAD_ANNOTATION_(x) __attribute__((x))
#else
#define VANTREL_THREAD_ANNOTATION_(x)
#endif

// A type whose objects are locks (Mutex).
#define CAPABILITY(x) VANTREL_THREAD_ANNOTATION_(capability(x))
// A type whose objects hold a lock for their lifetime (MutexLock).
#define SCOPED_CAPABILITY VANTREL_THREAD_ANNOTATION_(scoped_lockable)
// The field is read and written only with the lock held.
#define GUARDED_BY(x) VANTREL_THREAD_ANNOTATION_(guarded_by(x))
// The pointer may be copied freely; what it points to is used only with the lock held.
#define PT_GUARDED_BY(x) VANTREL_THREAD_ANNOTATION_(pt_guarded_by(x))
// The caller holds the lock(s) when calling, and still holds them afterwards.
#define REQUIRES(...) VANTREL_THREAD_ANNOTATION_(requires_capability(__VA_ARGS__))
// The caller does not hold the lock(s) (the function takes them itself).
#define EXCLUDES(...) VANTREL_THREAD_ANNOTATION_(locks_excluded(__VA_ARGS__))
// The function takes / gives back the lock(s); without arguments, the object itself.
#define ACQUIRE(...) VANTREL_THREAD_ANNOTATION_(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VANTREL_THREAD_ANNOTATION_(release_capability(__VA_ARGS__))
// The function checks at run time that the lock is held; afterwards the analysis assumes it.
#define ASSERT_CAPABILITY(x) VANTREL_THREAD_ANNOTATION_(assert_capability(x))
// The function returns a reference to this lock.
#define RETURN_CAPABILITY(x) VANTREL_THREAD_ANNOTATION_(lock_returned(x))
// Turns the analysis off for one function; say why wherever it is used.
#define NO_THREAD_SAFETY_ANALYSIS VANTREL_THREAD_ANNOTATION_(no_thread_safety_analysis)

#endif  // VANTREL_BASE_THREAD_ANNOTATIONS_H_
