// Read before every source of the ThreadSanitizer build. Its runtime in GCC 12 does not intercept
// pthread_mutex_clocklock, so it would miss every lock that std::timed_mutex takes with a time-out
// and then see races behind it. Without this macro libstdc++ takes such a lock with
// pthread_mutex_timedlock, which it does intercept.
#pragma once

#include <bits/c++config.h>

#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
