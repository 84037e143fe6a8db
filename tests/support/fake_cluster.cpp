#include "support/fake_cluster.hpp"

#include "toolkit/file.hpp"
#include "toolkit/json.hpp"

namespace support {
namespace {

// A run is one line, written at once, with a tab after each word.
constexpr std::string_view script = R"sh(#!/bin/sh
folder=${0%/*}
printf '%s\n' "$(printf '%s\t' "${0##*/}" "$@")" >> "$folder/runs"
. "$folder/behaviour"
)sh";

}  // namespace

FakeCluster::FakeCluster(kestro_dravik::Settings& settings) {
    settings.ENABLE_CEPH_INTEGRATION = true;
    settings.STORAGE_CHECK_SCRIPT = folder_.write("cluster", script, 0755);
    settings.STORAGE_CEPH_CONF_SCRIPT = folder_.write("node", script, 0755);
    folder_.write("runs", "");
    behave("");
}

toolkit::Json FakeCluster::storage() {
    return toolkit::Json::parse(R"({
        "storage_name": "main", "storage_host": "ceph", "storage_host_port": 5000,
        "bucket_name": "root", "disk_size": 300, "cluster_name": "east",
        "monitor_hosts": ["m1", "m2"], "public_network": "10.0.0.0/24",
        "ceph_cluster_id": "7c0e3b52-91d4-4f6a-8b1e-2a5c9d7f0e13"})");
}

void FakeCluster::behave(std::string_view commands) const {
    toolkit::file::replace(folder_ / "behaviour", commands);
}

std::vector<FakeCluster::Arguments> FakeCluster::runs() const {
    auto lines = toolkit::text::split(toolkit::file::read(folder_ / "runs"), '\n');
    lines.pop_back();
    std::vector<Arguments> runs;
    for (const std::string& line : lines) {
        runs.push_back(toolkit::text::split(line, '\t'));
        runs.back().pop_back();
    }
    return runs;
}

}  // namespace support
