#include "kestro_client/helpers/crypto.hpp"

#include <memory>
#include <utility>

#include <openssl/evp.h>

#include "toolkit/encoding.hpp"
#include "toolkit/random.hpp"

namespace kestro_client {
namespace {

namespace encoding = toolkit::encoding;

// The stored bytes are the nonce, the cipher text and the tag, in this order.
constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

class Cipher {
public:
    enum Direction { decrypting = 0, encrypting = 1 };

    Cipher(Direction direction, std::string_view key, std::string_view nonce) {
        require(context_ && EVP_CipherInit_ex(context_.get(), EVP_aes_256_gcm(), nullptr,
                                              bytes(key), bytes(nonce), direction) == 1);
    }

    std::string apply(std::string_view input) {
        std::string output(input.size(), '\0');
        int size = 0;
        require(std::in_range<int>(input.size()) &&
                EVP_CipherUpdate(context_.get(), reinterpret_cast<unsigned char*>(output.data()),
                                 &size, bytes(input), static_cast<int>(input.size())) == 1);
        return output;
    }

    std::string make_tag() {
        std::string tag(tag_size, '\0');
        require(finish() && control(EVP_CTRL_GCM_GET_TAG, tag));
        return tag;
    }

    bool verify(std::string tag) { return control(EVP_CTRL_GCM_SET_TAG, tag) && finish(); }

private:
    static void require(bool succeeded) {
        if (!succeeded) {
            throw EncryptionError("The cipher failed.");
        }
    }

    bool control(int operation, std::string& tag) {
        return EVP_CIPHER_CTX_ctrl(context_.get(), operation, tag_size, tag.data()) == 1;
    }

    bool finish() {
        int size = 0;
        return EVP_CipherFinal_ex(context_.get(), nullptr, &size) == 1;
    }

    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context_{EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free};
};

}  // namespace

AesEngine::AesEngine(const Secret& key, std::string key_name)
    : key_(encoding::from_base64(key.reveal()).value_or("")), key_name_(std::move(key_name)) {
    if (key_.size() != key_size) {
        throw EncryptionError(format("{} must be set to 32 bytes in base64.", key_name_));
    }
}

bool AesEngine::is_key(std::string_view text) {
    return encoding::from_base64(text).value_or("").size() == key_size;
}

Secret AesEngine::generate_key() {
    return encoding::to_base64(toolkit::random_bytes(key_size));
}

std::string AesEngine::encrypt(std::string_view plain) const {
    std::string stored = toolkit::random_bytes(nonce_size);
    Cipher cipher(Cipher::encrypting, key_, stored);
    stored += cipher.apply(plain);
    stored += cipher.make_tag();
    return encoding::to_base64(stored);
}

std::string AesEngine::decrypt(std::string_view encrypted) const {
    const std::string stored = encoding::from_base64(encrypted).value_or("");
    if (stored.size() >= nonce_size + tag_size) {
        const std::size_t tag_start = stored.size() - tag_size;
        Cipher cipher(Cipher::decrypting, key_, stored.substr(0, nonce_size));
        std::string plain = cipher.apply(stored.substr(nonce_size, tag_start - nonce_size));
        if (cipher.verify(stored.substr(tag_start))) {
            return plain;
        }
    }
    throw EncryptionError(
        format("A stored secret is damaged, or was not encrypted under this {}.", key_name_));
}

}  // namespace kestro_client
