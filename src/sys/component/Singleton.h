#pragma once
// Process-wide services exist once: the object is made on first use under
// ACE's double-checked singleton lock, registered with ACE's object manager
// under its type name, and destroyed at process exit in reverse order of
// creation. instance() is safe from any thread; it answers null (errno
// ENOMEM) only when the object could not be allocated.
//
// Inside the service class:
//
//   class CTZDB {
//       WYV_PROCESS_SINGLETON(CTZDB, ACE_Recursive_Thread_Mutex)
//   private:
//       CTZDB();
//       ~CTZDB();
//   };

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

#define WYV_PROCESS_SINGLETON(Type, Lock)                                       \
public:                                                                         \
    static Type* instance() { return ::ACE_Singleton<Type, Lock>::instance(); } \
                                                                                \
private:                                                                        \
    friend class ::ACE_Singleton<Type, Lock>;
