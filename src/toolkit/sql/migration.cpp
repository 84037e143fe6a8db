#include "toolkit/sql/migration.hpp"

#include <algorithm>
#include <set>

#include "toolkit/file.hpp"
#include "toolkit/logging.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/sql/codec.hpp"
#include "toolkit/text.hpp"

namespace toolkit::sql::migration {
namespace {

constexpr logging::Logger logger{"toolkit.sql.migration"};
constexpr std::string_view up_suffix = ".up.sql";

constexpr std::string_view version_table_name = "migrate_version";
const Row version_table{std::string(version_table_name)};

std::vector<Row> tables(Session& session) {
    return session.execute({std::string(session.engine().backend().list_tables)}).rows;
}

std::vector<int> recorded_versions(Session& session) {
    std::vector<int> versions;
    if (std::ranges::count(tables(session), version_table) == 0) {
        return versions;
    }
    for (const Row& row : session.execute({"SELECT version FROM migrate_version"}).rows) {
        versions.push_back(static_cast<int>(decode<std::int64_t>(row.front())));
    }
    return versions;
}

// Two migrations at once used to put a database under version control twice. The schema then
// reached the higher version, and the lower row made every later step fail on the primary key.
void keep_one_version(Session& session, const NamedLock& lock) {
    const std::vector<int> versions = recorded_versions(session);
    if (versions.size() <= 1) {
        return;
    }
    const int reached = std::ranges::max(versions);
    lock.require_held();
    session.execute({"DELETE FROM migrate_version WHERE version <> ?", {reached}});
    logger.warning("The version of the schema was recorded {} times; kept the highest, {}.",
                   versions.size(), reached);
}

void run_script(Session& session, const std::string& script) {
    static const Pattern comment(R"((?m)^\s*--.*$)");
    for (const std::string& piece : text::split(comment.replace_all(script, ""), ';')) {
        if (const std::string definition{text::trim(piece)}; !definition.empty()) {
            session.execute({session.engine().backend().adapt_definition(definition)});
        }
    }
}

void run_step(Session& session, const std::string& script, int resulting_version,
              const NamedLock& lock) {
    lock.require_held();
    logger.info("Moving the schema to version {}.", resulting_version);
    Transaction transaction(session);
    run_script(session, script);
    session.execute({"UPDATE migrate_version SET version = ?", {resulting_version}});
    transaction.commit();
}

}  // namespace

Repository::Repository(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (const std::string name = entry.path().filename(); name.ends_with(up_suffix)) {
            names.insert(name.substr(0, name.size() - up_suffix.size()));
        }
    }
    for (const std::string& name : names) {
        if (!name.starts_with(format("{:03}_", latest() + 1))) {
            throw MigrationError(format("{} lacks migration {}", folder, latest() + 1));
        }
        steps_.push_back({.up = file::read(folder / format("{}{}", name, up_suffix)),
                          .down = file::read(folder / format("{}.down.sql", name))});
    }
}

void Repository::move_to(Session& session, int target, const NamedLock& lock) const {
    keep_one_version(session, lock);
    int version = recorded_version(session).value();
    for (const int each : {target, version}) {
        if (each < 0 || each > latest()) {
            throw MigrationError(
                format("Version {} is unknown; the versions are 0 to {}", each, latest()));
        }
    }
    for (; version < target; ++version) {
        run_step(session, steps_[static_cast<std::size_t>(version)].up, version + 1, lock);
    }
    for (; version > target; --version) {
        run_step(session, steps_[static_cast<std::size_t>(version - 1)].down, version - 1, lock);
    }
}

NamedLock lock_schema(const Engine& engine) {
    return {engine, std::string(version_table_name)};
}

std::optional<int> recorded_version(Session& session) {
    const std::vector<int> versions = recorded_versions(session);
    if (versions.empty()) {
        return std::nullopt;
    }
    return std::ranges::max(versions);
}

bool has_tables(Session& session) {
    return std::ranges::any_of(tables(session),
                               [](const Row& row) { return row != version_table; });
}

void put_under_version_control(Session& session, int version, const NamedLock& lock) {
    lock.require_held();
    run_script(session, "CREATE TABLE IF NOT EXISTS migrate_version (version INTEGER PRIMARY KEY)");
    session.execute({"INSERT INTO migrate_version (version) VALUES (?)", {version}});
}

}  // namespace toolkit::sql::migration
