#pragma once

#include <string>

namespace toolkit {

// From the kernel's generator, and so fit for keys.
std::string random_bytes(std::size_t count);

}  // namespace toolkit
