// The contract between the scheduling product and a module of scheduled tasks. A module is a
// shared library with one entry, KESTRO_TASK_ENTRY, that gives its task's registration and its
// function. The function takes the run's arguments as JSON text, {"args": [...], "kwargs": {...}},
// and gives the task's result as JSON text, ["message", success]; it throws nothing.
#pragma once

extern "C" {

struct KestroTaskPlugin {
    unsigned abi;  // KESTRO_TASK_ABI
    const char* unique_code;
    const char* title_en;
    const char* title_ru;
    const char* subject_type;             // "instance", "volume", "hypervisor" or "aggregate"
    const char* const* subject_groups;    // Ends with a null.
    int timeout;                          // 0 if the task has none.
    const char* doc;                      // Its first line begins with ":lang:ru ".
    char* (*run)(const char* arguments);  // The result is given back through `release`.
    void (*release)(char* result);
};

using KestroTaskEntry = const KestroTaskPlugin* (*)();

}  // extern "C"

inline constexpr unsigned KESTRO_TASK_ABI = 1;
inline constexpr const char* KESTRO_TASK_ENTRY = "kestro_task_plugin";
