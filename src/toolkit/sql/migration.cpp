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

// A form that a statement of a step may take. Its groups are the table and the column or index,
// in that order unless `names_first`. The guard is taken out of the text, since SQLite knows none
// for columns: what is there is looked at instead.
struct Form {
    Pattern pattern;
    std::optional<Change::Kind> kind;  // None for a statement that changes rows.
    bool makes = false;
    bool names_first = false;
    std::string_view guard;
};

const std::vector<Form>& forms() {
    using enum Change::Kind;
    static const std::vector<Form> all{
        {Pattern(R"(^CREATE TABLE IF NOT EXISTS `(\w+)`())"), table, true},
        {Pattern(R"(^DROP TABLE IF EXISTS `(\w+)`()$)"), table, false},
        {Pattern(R"(^CREATE (?:UNIQUE )?INDEX IF NOT EXISTS `(\w+)`\s+ON\s+`(\w+)`)"), index, true,
         true},
        {Pattern(R"(^DROP INDEX IF EXISTS `(\w+)`\s+ON\s+`(\w+)`$)"), index, false, true},
        {Pattern(R"(^ALTER TABLE `(\w+)` ADD COLUMN IF NOT EXISTS `(\w+)`)"), column, true, false,
         " IF NOT EXISTS"},
        {Pattern(R"(^ALTER TABLE `(\w+)` DROP COLUMN IF EXISTS `(\w+)`$)"), column, false, false,
         " IF EXISTS"},
        {Pattern(R"(^(?:INSERT|REPLACE|UPDATE|DELETE) )"), std::nullopt},
    };
    return all;
}

StepStatement parse_statement(std::string text, const std::filesystem::path& file) {
    for (const Form& form : forms()) {
        const auto groups = form.pattern.groups_in(text);
        if (!groups) {
            continue;
        }
        if (!form.kind) {
            return {std::move(text), std::nullopt};
        }
        if (!form.guard.empty()) {
            text.erase(text.find(form.guard), form.guard.size());
        }
        const auto& [table, name] = form.names_first ? std::pair{groups->at(1), groups->at(0)}
                                                     : std::pair{groups->at(0), groups->at(1)};
        return {std::move(text), Change{*form.kind, table, name, form.makes}};
    }
    throw MigrationError(format("{}: a statement may change the schema only where it says IF [NOT] "
                                "EXISTS, or else change rows: {}",
                                file, text::split(text, '\n').front()));
}

std::vector<StepStatement> parse_script(const std::filesystem::path& file) {
    static const Pattern comment(R"((?m)^\s*--.*$)");
    std::vector<StepStatement> statements;
    for (const std::string& piece : text::split(comment.replace_all(file::read(file), ""), ';')) {
        if (std::string text{text::trim(piece)}; !text.empty()) {
            statements.push_back(parse_statement(std::move(text), file));
        }
    }
    return statements;
}

bool lists(Session& session, std::string_view query, const std::string& table,
           const std::string& name) {
    return std::ranges::count(session.execute({std::string(query), {table}}).rows, Row{name}) != 0;
}

bool is_there(Session& session, const Change& change) {
    const Backend& backend = session.engine().backend();
    if (std::ranges::count(tables(session), Row{change.table}) == 0) {
        return false;
    }
    switch (change.kind) {
    case Change::Kind::table:
        return true;
    case Change::Kind::column:
        return lists(session, backend.list_columns, change.table, change.name);
    case Change::Kind::index:
        return lists(session, backend.list_indexes, change.table, change.name);
    }
    return false;
}

bool is_made(Session& session, const Change& change) {
    return is_there(session, change) == change.makes;
}

void run_statement(Session& session, const StepStatement& statement) {
    if (!statement.change || !is_made(session, *statement.change)) {
        session.execute({session.engine().backend().adapt_definition(statement.text)});
    }
}

struct Progress {
    std::size_t made = 0;
    std::size_t all = 0;
};

// Of the changes to the schema that a step makes on its way up, how many stand.
Progress progress_of(Session& session, const Repository::Step& step) {
    Progress progress;
    for (const StepStatement& statement : step.up) {
        if (statement.change) {
            ++progress.all;
            progress.made += is_made(session, *statement.change) ? 1 : 0;
        }
    }
    return progress;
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
        steps_.push_back({.up = parse_script(folder / format("{}{}", name, up_suffix)),
                          .down = parse_script(folder / format("{}.down.sql", name))});
    }
}

void Repository::move_to(Session& session, int target, const NamedLock& lock) const {
    keep_one_version(session, lock);
    for (const int each : {target, recorded_version(session).value()}) {
        if (each < 0 || each > latest()) {
            throw MigrationError(
                format("Version {} is unknown; the versions are 0 to {}", each, latest()));
        }
    }
    if (const auto cut = find_cut(session)) {
        logger.warning("A move of the schema from version {} to {} was cut short; completing it.",
                       cut->from, cut->to);
        run(session, *cut, lock);
    }
    int version = recorded_version(session).value();
    for (; version < target; ++version) {
        run(session, {version, version + 1}, lock);
    }
    for (; version > target; --version) {
        run(session, {version, version - 1}, lock);
    }
}

std::optional<Cut> Repository::find_cut(Session& session) const {
    const std::optional<int> version = recorded_version(session);
    if (!version || *version < 0 || *version > latest()) {
        return std::nullopt;
    }
    if (*version < latest() && progress_of(session, step(*version + 1)).made != 0) {
        return Cut{*version, *version + 1};
    }
    if (*version > 0) {
        if (const Progress recorded = progress_of(session, step(*version));
            recorded.made != recorded.all) {
            return Cut{*version, *version - 1};
        }
    }
    return std::nullopt;
}

void Repository::run(Session& session, const Cut& move, const NamedLock& lock) const {
    lock.require_held();
    logger.info("Moving the schema to version {}.", move.to);
    const Step& taken = step(std::max(move.from, move.to));
    Transaction transaction(session);
    for (const StepStatement& statement : move.to > move.from ? taken.up : taken.down) {
        run_statement(session, statement);
    }
    session.execute({"UPDATE migrate_version SET version = ?", {move.to}});
    transaction.commit();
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
    session.execute({"CREATE TABLE IF NOT EXISTS migrate_version (version INTEGER PRIMARY KEY)"});
    session.execute({"INSERT INTO migrate_version (version) VALUES (?)", {version}});
}

}  // namespace toolkit::sql::migration
