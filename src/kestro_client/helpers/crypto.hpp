// Secrets at rest: AES-256-GCM with a random nonce, written as base64.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kestro_client/common.hpp"

namespace kestro_client {

// The key is missing or malformed, or is not the one that a text was encrypted under.
class EncryptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AesEngine {
public:
    // `key` is 32 bytes in base64; errors call it `key_name`.
    AesEngine(const Secret& key, std::string key_name);

    static bool is_key(std::string_view text);
    static Secret generate_key();

    std::string encrypt(std::string_view plain) const;
    std::string decrypt(std::string_view encrypted) const;

private:
    std::string key_;
    std::string key_name_;
};

}  // namespace kestro_client
