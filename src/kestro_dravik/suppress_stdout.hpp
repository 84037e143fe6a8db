#pragma once

namespace kestro_dravik {

// Silences the process's standard output and error, for libraries that print. Guards of several
// threads may overlap: the streams are back when the last has gone. Log records are not affected.
class [[nodiscard]] suppress_stdout {
public:
    suppress_stdout();
    suppress_stdout(const suppress_stdout&) = delete;
    suppress_stdout& operator=(const suppress_stdout&) = delete;
    ~suppress_stdout();
};

}  // namespace kestro_dravik
