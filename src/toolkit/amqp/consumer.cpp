#include "toolkit/amqp/consumer.hpp"

#include <algorithm>

#include "toolkit/logging.hpp"

namespace toolkit::amqp {
namespace {

using clock::Seconds;

constexpr logging::Logger logger{"toolkit.amqp.consumer"};
constexpr Seconds first_pause{0.25};
constexpr Seconds longest_pause{8};

}  // namespace

void consume_forever(const Broker& broker, const std::function<void(Connection&)>& set_up) {
    for (Seconds pause = first_pause;; pause = std::min(pause * 2, longest_pause)) {
        try {
            Connection connection(broker);
            set_up(connection);
            logger.info("Connected to the message broker {}:{}.", broker.host, broker.port);
            while (true) {
                connection.dispatch(longest_pause);
                pause = first_pause;
            }
        } catch (const std::exception& error) {
            logger.exception(error, "{}. Connecting again in {} s.", error, pause.count());
        }
        clock::sleep_for(pause);
    }
}

}  // namespace toolkit::amqp
