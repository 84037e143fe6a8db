// A library loaded while the program runs: a module that is only found then, or one whose loading
// costs more than a program that may never use it should pay at its start. It stays loaded.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace toolkit {

class SharedLibrary {
public:
    // By a path, or by a name that the loader looks up as it does a program's libraries. Throws
    // std::runtime_error with the loader's reason.
    explicit SharedLibrary(const std::filesystem::path& name);

    // Null if it has none.
    void* find(const char* symbol) const;

    // A function or an object that it must have, or std::runtime_error.
    template <class T>
    T* get(const char* symbol) const {
        return reinterpret_cast<T*>(require(symbol));  // Functions come as data addresses.
    }

private:
    void* require(const char* symbol) const;

    std::filesystem::path name_;
    void* handle_;
};

}  // namespace toolkit
