#include "kestro_client/task_wrappers.hpp"

#include <utility>

namespace kestro_client {

using toolkit::task_queue::Parameter;
using toolkit::task_queue::Signature;

TaskIdentity task_identity(const TokenInfo& token, GlobalRequestId global_request_id) {
    return {.token = token.auth_token,
            .project_id = token.project_id,
            .trust_id = token.trust_id,
            .global_request_id = std::move(global_request_id),
            .user_id = token.user_id,
            .user_name = token.user_name};
}

Signature caller_signature(const Parameter& subject, TaskIdentity& caller,
                           const std::vector<Parameter>& options) {
    Signature signature{
        .required = {subject, {"token", &caller.token}, {"project_id", &caller.project_id}},
        .optional = {{"global_request_id", &caller.global_request_id},
                     {"trust_id", &caller.trust_id},
                     {"user_id", &caller.user_id},
                     {"user_name", &caller.user_name}},
    };
    signature.optional.insert(signature.optional.end(), options.begin(), options.end());
    return signature;
}

}  // namespace kestro_client
