#include "toolkit/shared_library.hpp"

#include <dlfcn.h>

#include "toolkit/format.hpp"

namespace toolkit {
namespace {

std::string loader_error() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

}  // namespace

// Never closed: what the library allocated stays reachable through its own globals, and the
// addresses that it gave out stay valid until the program ends.
SharedLibrary::SharedLibrary(const std::filesystem::path& name)
    : name_(name), handle_(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        throw std::runtime_error(format("Cannot load {}: {}", name_, loader_error()));
    }
}

void* SharedLibrary::find(const char* symbol) const {
    return dlsym(handle_, symbol);
}

void* SharedLibrary::require(const char* symbol) const {
    void* address = find(symbol);
    if (address == nullptr) {
        throw std::runtime_error(format("{} has no {}", name_, symbol));
    }
    return address;
}

}  // namespace toolkit
