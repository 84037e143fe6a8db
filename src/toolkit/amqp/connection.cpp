#include "toolkit/amqp/connection.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <deque>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>

#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"
#include "toolkit/format.hpp"
#include "toolkit/interrupt.hpp"

namespace toolkit::amqp {
namespace {

using namespace std::chrono;
using clock::Seconds;

constexpr amqp_channel_t channel_id = 1;

// The library overlooks missed heartbeats when it is asked to wait for no time at all.
constexpr microseconds glance{1};
constexpr milliseconds heartbeat_check_interval{250};

amqp_bytes_t bytes_of(std::string_view text) {
    return {text.size(), const_cast<char*>(text.data())};
}

std::string text_of(amqp_bytes_t bytes) {
    return {static_cast<const char*>(bytes.bytes), bytes.len};
}

timeval timeval_of(Seconds duration) {
    const auto count = ceil<microseconds>(duration).count();
    return {count / 1'000'000, count % 1'000'000};
}

amqp_table_t table_of(std::span<amqp_table_entry_t> entries) {
    return {static_cast<int>(entries.size()), entries.data()};
}

template <class Method>
const Method& fields_of(const amqp_method_t& method) {
    return *static_cast<const Method*>(method.decoded);
}

// None unless it is a whole number.
std::optional<milliseconds> milliseconds_in(std::string_view text) {
    milliseconds::rep count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc() && end == text.data() + text.size()
               ? std::optional(milliseconds(count))
               : std::nullopt;
}

void read_properties(const amqp_basic_properties_t& properties, Message& message) {
    const auto has = [&](amqp_flags_t flag) { return (properties._flags & flag) != 0; };
    message.content_type =
        has(AMQP_BASIC_CONTENT_TYPE_FLAG) ? text_of(properties.content_type) : "";
    message.persistent =
        has(AMQP_BASIC_DELIVERY_MODE_FLAG) && properties.delivery_mode == AMQP_DELIVERY_PERSISTENT;
    if (has(AMQP_BASIC_EXPIRATION_FLAG)) {
        message.expiration = milliseconds_in(text_of(properties.expiration));
    }
    message.user_id = has(AMQP_BASIC_USER_ID_FLAG) ? text_of(properties.user_id) : "";
    const amqp_table_t headers = has(AMQP_BASIC_HEADERS_FLAG) ? properties.headers : amqp_table_t{};
    for (const auto& [name, field] :
         std::span(headers.entries, static_cast<std::size_t>(headers.num_entries))) {
        if (field.kind == AMQP_FIELD_KIND_UTF8) {
            message.headers[text_of(name)] = text_of(field.value.bytes);
        }
    }
}

struct Arrival {
    std::string consumer;
    std::uint64_t tag;
    Message message;
};

}  // namespace

// The library's connection behind a lock, since deliveries are acknowledged from other threads.
class Channel {
public:
    explicit Channel(const Broker& broker)
        : address_(format("{}:{}", broker.host, broker.port)), timeout_(broker.timeout) {
        if (!state_) {
            throw std::bad_alloc();
        }
        if (!news_) {
            throw_errno("eventfd");
        }
        connect(broker);
        log_in(broker);
        call(amqp_channel_open);
        call(amqp_confirm_select);
    }

    ~Channel() {
        if (failure_.empty()) {
            amqp_connection_close(state_.get(), AMQP_REPLY_SUCCESS);
        }
    }

    // Sends a request through one of the library's functions, and gives the broker's answer.
    template <class Answer, class... Parameters>
    Answer call(Answer* (*request)(amqp_connection_state_t, amqp_channel_t, Parameters...),
                std::type_identity_t<Parameters>... arguments) {
        const auto turn = take_turn();
        const Answer* answer = request(state_.get(), channel_id, arguments...);
        check(amqp_get_rpc_reply(state_.get()));
        return *answer;
    }

    void set_prefetch(std::uint16_t count) {
        prefetch_ = count;
        ping();
    }

    // The protocol has no request for this; restating the prefetch limit changes nothing.
    void ping() { call(amqp_basic_qos, 0, prefetch_, false); }

    void acknowledge(std::uint64_t tag) {
        const auto turn = take_turn();
        check(amqp_basic_ack(state_.get(), channel_id, tag, false));
    }

    void publish(const Message& message, const amqp_basic_properties_t& properties) {
        const auto turn = take_turn();
        check(amqp_basic_publish(state_.get(), channel_id, bytes_of(message.exchange),
                                 bytes_of(message.routing_key), false, false, &properties,
                                 bytes_of(message.body)));
        const auto end = steady_clock::now() + timeout_;
        while (handle(expect_frame(end - steady_clock::now())) != AMQP_BASIC_ACK_METHOD) {
        }
    }

    // Unacknowledged, if one waits in the queue.
    std::optional<Arrival> get(std::string_view queue) {
        const auto turn = take_turn();
        const amqp_rpc_reply_t reply =
            amqp_basic_get(state_.get(), channel_id, bytes_of(queue), /*no_ack=*/false);
        check(reply);
        if (reply.reply.id != AMQP_BASIC_GET_OK_METHOD) {
            return std::nullopt;
        }
        const auto& got = fields_of<amqp_basic_get_ok_t>(reply.reply);
        Message message{text_of(got.exchange), text_of(got.routing_key)};
        message.is_redelivered = got.redelivered != 0;
        read_content(message);
        return Arrival{{}, got.delivery_tag, std::move(message)};
    }

    // Does not wait. This is also what sends and watches the heartbeats.
    std::optional<Arrival> take_arrival() {
        const auto turn = take_turn();
        eventfd_t count = 0;
        eventfd_read(news_.get(), &count);
        while (arrivals_.empty() || amqp_frames_enqueued(state_.get())) {
            const auto frame = read_frame(glance);
            if (!frame) {
                return std::nullopt;
            }
            handle(*frame);
        }
        Arrival first = std::move(arrivals_.front());
        arrivals_.pop_front();
        return first;
    }

    // Without the lock. Another thread's turn may take what arrives off the socket, so it is news.
    void await_news(milliseconds timeout) const {
        std::array<pollfd, 3> sources{
            {{socket_, POLLIN}, {news_.get(), POLLIN}, {interrupt::descriptor(), POLLIN}}};
        poll(sources.data(), sources.size(), static_cast<int>(timeout.count()));
    }

private:
    void connect(const Broker& broker) {
        timeval limit = timeval_of(timeout_);
        check(amqp_set_handshake_timeout(state_.get(), &limit));
        check(amqp_set_rpc_timeout(state_.get(), &limit));
        amqp_socket_t* socket = amqp_tcp_socket_new(state_.get());
        if (socket == nullptr) {
            throw std::bad_alloc();
        }
        check(amqp_socket_open_noblock(socket, broker.host.c_str(), broker.port, &limit));
        socket_ = amqp_get_sockfd(state_.get());
        // The library has no time-out for sending, and a broker short of memory stops reading.
        const auto send_limit = static_cast<unsigned>(ceil<milliseconds>(timeout_).count());
        setsockopt(socket_, IPPROTO_TCP, TCP_USER_TIMEOUT, &send_limit, sizeof send_limit);
    }

    void log_in(const Broker& broker) {
        // Without it, the consumer of a deleted queue would wait for ever.
        amqp_table_entry_t capability{bytes_of("consumer_cancel_notify"),
                                      {AMQP_FIELD_KIND_BOOLEAN, {.boolean = true}}};
        amqp_table_entry_t property{bytes_of("capabilities"),
                                    {AMQP_FIELD_KIND_TABLE, {.table = {1, &capability}}}};
        const amqp_table_t properties{1, &property};
        check(amqp_login_with_properties(
            state_.get(), broker.vhost.c_str(), channel_id, AMQP_DEFAULT_FRAME_SIZE,
            static_cast<int>(broker.heartbeat.count()), &properties, AMQP_SASL_METHOD_PLAIN,
            broker.user.c_str(), broker.password.reveal().c_str()));
    }

    std::unique_lock<std::mutex> take_turn() {
        std::unique_lock turn(mutex_);
        if (!failure_.empty()) {
            throw Error(failure_);
        }
        eventfd_write(news_.get(), 1);
        amqp_maybe_release_buffers(state_.get());
        return turn;
    }

    std::optional<amqp_frame_t> read_frame(Seconds timeout) {
        amqp_frame_t frame{};
        timeval limit = timeval_of(std::max<Seconds>(timeout, glance));
        const int status = amqp_simple_wait_frame_noblock(state_.get(), &frame, &limit);
        if (status == AMQP_STATUS_TIMEOUT) {
            return std::nullopt;
        }
        check(status);
        return frame;
    }

    amqp_frame_t expect_frame(Seconds timeout, std::uint8_t type = AMQP_FRAME_METHOD) {
        const auto frame = read_frame(timeout);
        if (!frame || frame->frame_type != type) {
            fail(amqp_error_string2(frame ? AMQP_STATUS_BAD_AMQP_DATA : AMQP_STATUS_TIMEOUT));
        }
        return *frame;
    }

    // Whatever the broker sends unasked is a message, a confirmation or bad news.
    amqp_method_number_t handle(const amqp_frame_t& frame) {
        if (frame.frame_type != AMQP_FRAME_METHOD) {
            check(AMQP_STATUS_BAD_AMQP_DATA);
        }
        const amqp_method_t& method = frame.payload.method;
        if (method.id == AMQP_BASIC_DELIVER_METHOD) {
            arrivals_.push_back(read_arrival(fields_of<amqp_basic_deliver_t>(method)));
        } else if (method.id != AMQP_BASIC_ACK_METHOD) {
            fail(method);
        }
        return method.id;
    }

    Arrival read_arrival(const amqp_basic_deliver_t& delivery) {
        Message message{text_of(delivery.exchange), text_of(delivery.routing_key)};
        message.is_redelivered = delivery.redelivered != 0;
        read_content(message);
        return {text_of(delivery.consumer_tag), delivery.delivery_tag, std::move(message)};
    }

    // The properties and the body that follow the method of a message.
    void read_content(Message& message) {
        const auto header = expect_frame(timeout_, AMQP_FRAME_HEADER).payload.properties;
        read_properties(*static_cast<const amqp_basic_properties_t*>(header.decoded), message);
        while (message.body.size() < header.body_size) {
            message.body += text_of(expect_frame(timeout_, AMQP_FRAME_BODY).payload.body_fragment);
        }
    }

    void check(int status) {
        if (status != AMQP_STATUS_OK) {
            fail(amqp_error_string2(status));
        }
    }

    void check(const amqp_rpc_reply_t& reply) {
        if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) {
            fail(reply.reply);
        }
        if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
            fail(amqp_error_string2(reply.library_error));
        }
    }

    [[noreturn]] void fail(const amqp_method_t& method) {
        switch (method.id) {
        case AMQP_CONNECTION_CLOSE_METHOD:
            fail<Refusal>(text_of(fields_of<amqp_connection_close_t>(method).reply_text));
        case AMQP_CHANNEL_CLOSE_METHOD:
            fail<Refusal>(text_of(fields_of<amqp_channel_close_t>(method).reply_text));
        case AMQP_BASIC_CANCEL_METHOD:
            fail("a queue has been deleted");
        case AMQP_BASIC_NACK_METHOD:
            fail<Refusal>("the message was refused");
        default:
            fail(amqp_error_string2(AMQP_STATUS_WRONG_METHOD));
        }
    }

    template <class Failure = Error>
    [[noreturn]] void fail(std::string_view reason) {
        failure_ = format("Message broker {}: {}", address_, reason);
        throw Failure(failure_);
    }

    const std::string address_;
    const Seconds timeout_;
    const file::Descriptor news_{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    int socket_ = -1;
    std::atomic<std::uint16_t> prefetch_{0};

    std::mutex mutex_;
    std::unique_ptr<amqp_connection_state_t_, int (*)(amqp_connection_state_t)> state_{
        amqp_new_connection(), amqp_destroy_connection};
    std::deque<Arrival> arrivals_;
    std::string failure_;
};

Delivery::Delivery(Message message, std::weak_ptr<Channel> channel, std::uint64_t tag)
    : Message(std::move(message)), channel_(std::move(channel)), tag_(tag) {}

void Delivery::acknowledge() const {
    const auto channel = channel_.lock();
    if (!channel) {
        throw Error("The connection that delivered the message has ended");
    }
    channel->acknowledge(tag_);
    channel->ping();  // An acknowledgement has no answer of its own.
}

Connection::Connection(const Broker& broker) : channel_(std::make_shared<Channel>(broker)) {}

Connection::~Connection() = default;

void Connection::ping() {
    channel_->ping();
}

void Connection::declare(const Exchange& exchange) {
    channel_->call(amqp_exchange_declare, bytes_of(exchange.name), bytes_of(exchange.type),
                   /*passive=*/false, exchange.durable, exchange.auto_delete, /*internal=*/false,
                   amqp_empty_table);
}

std::size_t Connection::declare(const Queue& queue) {
    std::vector<amqp_table_entry_t> arguments;
    if (queue.expires) {
        arguments.push_back(
            {bytes_of("x-expires"), {AMQP_FIELD_KIND_I64, {.i64 = queue.expires->count()}}});
    }
    const auto declared =
        channel_->call(amqp_queue_declare, bytes_of(queue.name), /*passive=*/false, queue.durable,
                       /*exclusive=*/false, queue.auto_delete, table_of(arguments));
    for (const auto& [exchange, routing_key] : queue.bindings) {
        declare(exchange);
        channel_->call(amqp_queue_bind, bytes_of(queue.name), bytes_of(exchange.name),
                       bytes_of(routing_key), amqp_empty_table);
    }
    return declared.message_count;
}

void Connection::remove(const Exchange& exchange) {
    channel_->call(amqp_exchange_delete, bytes_of(exchange.name), /*if_unused=*/false);
}

void Connection::remove(const Queue& queue) {
    channel_->call(amqp_queue_delete, bytes_of(queue.name), /*if_unused=*/false,
                   /*if_empty=*/false);
}

void Connection::publish(const Message& message) {
    std::vector<amqp_table_entry_t> headers;
    headers.reserve(message.headers.size());
    for (const auto& [name, value] : message.headers) {
        headers.push_back({bytes_of(name), {AMQP_FIELD_KIND_UTF8, {.bytes = bytes_of(value)}}});
    }
    amqp_basic_properties_t properties{
        ._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_CONTENT_ENCODING_FLAG |
                  AMQP_BASIC_HEADERS_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG,
        .content_type = bytes_of(message.content_type),
        .content_encoding = bytes_of("utf-8"),
        .headers = table_of(headers),
        .delivery_mode = static_cast<std::uint8_t>(
            message.persistent ? AMQP_DELIVERY_PERSISTENT : AMQP_DELIVERY_NONPERSISTENT)};
    const std::string expiration =
        message.expiration ? std::to_string(message.expiration->count()) : "";
    if (message.expiration) {
        properties._flags |= AMQP_BASIC_EXPIRATION_FLAG;
        properties.expiration = bytes_of(expiration);
    }
    channel_->publish(message, properties);
}

std::optional<Delivery> Connection::get(const std::string& queue) {
    auto arrival = channel_->get(queue);
    if (!arrival) {
        return std::nullopt;
    }
    return Delivery(std::move(arrival->message), channel_, arrival->tag);
}

void Connection::set_prefetch(std::uint16_t count) {
    channel_->set_prefetch(count);
}

void Connection::consume(const Queue& queue, Handler handler) {
    declare(queue);
    channel_->call(amqp_basic_consume, bytes_of(queue.name), /*tag=*/bytes_of(queue.name),
                   /*no_local=*/false, /*no_ack=*/false, /*exclusive=*/false, amqp_empty_table);
    handlers_[queue.name] = std::move(handler);
}

bool Connection::dispatch(Seconds timeout) {
    const auto end = steady_clock::now() + timeout;
    while (true) {
        interrupt::check();
        if (auto arrival = channel_->take_arrival()) {
            handlers_.at(arrival->consumer)({std::move(arrival->message), channel_, arrival->tag});
            return true;
        }
        const Seconds left = end - steady_clock::now();
        if (left <= 0s) {
            return false;
        }
        channel_->await_news(ceil<milliseconds>(std::min<Seconds>(left, heartbeat_check_interval)));
    }
}

}  // namespace toolkit::amqp
