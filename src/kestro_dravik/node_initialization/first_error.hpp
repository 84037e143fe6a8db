#pragma once

#include <exception>
#include <functional>

namespace kestro_dravik::node_initialization {

// For steps that must all be tried, whatever becomes of those before them.
class FirstError {
public:
    // Keeps the first error, a stop request included, and logs the later ones.
    void attempt(const std::function<void()>& step);

    // Throws the error that was kept, if there is one.
    void raise() const;

private:
    std::exception_ptr first_;
};

}  // namespace kestro_dravik::node_initialization
