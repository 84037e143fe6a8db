#include "kestro_dravik/sds/script_manager.hpp"

#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::sds {
namespace {

namespace process = toolkit::process;
using toolkit::Pattern;

constexpr Logger logger{"kestro_dravik.sds.script_manager"};

constexpr std::string_view line_breaks = R"(\n\r\v\f\x1c-\x1e\x{85}\x{2028}\x{2029})";

// A command, the text that stands for it in the log, and the secrets that its output must not show.
class CommandLine {
public:
    explicit CommandLine(const std::string& script) : words_{script}, shown_(text::quote(script)) {}

    template <class Value>
    CommandLine& add(std::string_view option, const Value& value) {
        return add(option, format("{}", value), text::quote(format("{}", value)));
    }

    CommandLine& add(std::string_view option, const Secret& value) {
        hiding(value);
        return add(option, value.reveal(), Secret::mask);
    }

    // A secret that the script knows by other means, such as the key of the pool that it changes.
    CommandLine& hiding(const Secret& secret) {
        secrets_.push_back(secret);
        return *this;
    }

    const process::Command& words() const { return words_; }
    const std::vector<Secret>& secrets() const { return secrets_; }
    friend const std::string& to_string(const CommandLine& command) { return command.shown_; }

private:
    CommandLine& add(std::string_view option, std::string value, std::string_view shown) {
        words_.emplace_back(option);
        words_.push_back(std::move(value));
        shown_ += format(" {} {}", option, shown);
        return *this;
    }

    process::Command words_;
    std::string shown_;
    std::vector<Secret> secrets_;
};

CommandLine cluster_command(std::string_view name, const std::string& host, std::int64_t port) {
    return CommandLine(CONF().STORAGE_CHECK_SCRIPT)
        .add("--command", name)
        .add("--rest-addr", host)
        .add("--rest-port", port);
}

std::string failure_text(const CommandLine& command, int status) {
    return format("Command {} returned non-zero exit status {}.", command, status);
}

// A final line break opens no new line.
std::string last_line(std::string_view output) {
    static const Pattern line(format(R"(([^{0}]*)(?:\r\n|[{0}])?$)", line_breaks));
    return line.groups_in(output).value().front();
}

// The last line that is not blank, as it stands; empty if there is none.
std::string last_line_with_text(std::string_view output) {
    static const Pattern blank_lines(format(R"((?:^|\r\n|[{0}])[\s{0}]*$)", line_breaks));
    return last_line(blank_lines.replace_all(std::string(output), ""));
}

std::string masked(const std::string& output, std::string_view key) {
    key = text::trim(key);
    return key.empty() ? output : text::replace_all(output, key, Secret::mask);
}

// With nothing on the script's standard input.
process::Result run(const CommandLine& command) {
    try {
        return process::run(command.words(), {.merge_streams = true});
    } catch (const std::system_error& error) {
        logger.error("Storage script execution error: {}", error);
        throw StorageScriptError(error.what());
    }
}

// Gives the text that must not be logged of a script's output.
using KeyFinder = std::function<std::string(std::string_view output)>;

void log_output(const CommandLine& command, const process::Result& result,
                const KeyFinder& key_in = {}) {
    if (!text::is_utf8(result.output)) {
        throw StorageScriptError("The output of the storage script is not UTF-8.");
    }
    std::string shown = key_in ? masked(result.output, key_in(result.output)) : result.output;
    for (const Secret& secret : command.secrets()) {
        shown = masked(shown, secret.reveal());
    }
    logger.info("Storage script output: {}", shown);
}

std::string execute_cmd(const CommandLine& command, const KeyFinder& key_in = {}) {
    process::Result result = run(command);
    if (result.status != 0) {
        logger.error("Storage script execution error: {}", failure_text(command, result.status));
    }
    log_output(command, result, key_in);
    if (result.status != 0) {
        throw StorageScriptError("Error during execution of script.");
    }
    return std::move(result.output);
}

}  // namespace

Secret StorageScriptManager::create_pool(const Bucket& bucket, std::int64_t replica_size,
                                         std::int64_t disk_num, const std::string& block_name) {
    const CommandLine command = cluster_command("cp", bucket.storage_host, bucket.storage_port)
                                    .add("--replica-size", replica_size)
                                    .add("--disk-num", disk_num)
                                    .add("--username", block_name)
                                    .add("--base-bucket", bucket.bucket_name);
    const std::string key = last_line_with_text(execute_cmd(command, last_line_with_text));
    if (key.empty()) {
        throw StorageScriptError("The storage script printed no key.");
    }
    return key;
}

void StorageScriptManager::add_to_pool(const Bucket& bucket, std::int64_t disk_num,
                                       const std::string& block_name, const Secret& key) {
    execute_cmd(cluster_command("ap", bucket.storage_host, bucket.storage_port)
                    .add("--disk-num", disk_num)
                    .add("--username", block_name)
                    .add("--base-bucket", bucket.bucket_name)
                    .hiding(key));
}

void StorageScriptManager::check_storage_connection(const std::string& storage_host,
                                                    std::int64_t storage_port) {
    const CommandLine command = cluster_command("check", storage_host, storage_port);
    process::Result result;
    try {
        result = run(command);
    } catch (const StorageScriptError&) {
        throw StorageScriptError("Storage script execution error");
    }
    log_output(command, result);
    if (result.status != 0) {
        logger.error("Storage is not available: {}", failure_text(command, result.status));
        throw StorageConnectionError("Storage is not available");
    }
}

Json StorageScriptManager::get_osd(const Bucket& bucket) {
    auto osd = toolkit::parse_json(
        execute_cmd(cluster_command("getosd", bucket.storage_host, bucket.storage_port)
                        .add("--base-bucket", bucket.bucket_name)));
    if (!osd || !osd->is_array() || osd->size() != 3) {
        throw StorageError("Invalid command output.");
    }
    return std::move(*osd);
}

void StorageScriptManager::configure_node(const NodeConfiguration& node) {
    const CommandLine command = CommandLine(CONF().STORAGE_CEPH_CONF_SCRIPT)
                                    .add("-m", node.mode)
                                    .add("-c", node.cluster_name)
                                    .add("-k", node.auth_key)
                                    .add("-rsu", node.uuid)
                                    .add("-u", node.block_id)
                                    .add("-chm", node.monitor_hosts)
                                    .add("-chp", node.public_network)
                                    .add("-chf", node.ceph_cluster_id)
                                    .add("-a", node.host);
    logger.info("Executing: {}", command);
    execute_cmd(command);
}

}  // namespace kestro_dravik::sds
