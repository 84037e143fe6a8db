// The agent server, which answers the host agents. Any number of them may share the work.
#pragma once

#include "kestro_dravik/agent/util/server.hpp"

namespace kestro_dravik::agent {

// Serves the agent server's topic under the name of this machine. Its calls to other services share
// one session of the service user, which renews its token by itself. A request that a host's agent
// sends acts for that host alone; one for another host is refused.
class ServerService : public RPCServer {
public:
    explicit ServerService(amqp::Broker broker);
};

}  // namespace kestro_dravik::agent
