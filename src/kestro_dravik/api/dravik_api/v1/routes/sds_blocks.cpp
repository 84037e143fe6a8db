#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/sds/manager.hpp"
#include "kestro_dravik/sds/tasks.hpp"

namespace kestro_dravik::api {
namespace {

using sds::BlockManager;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.sds_blocks"};

Filters<Block> get_filters(const Request& request) {
    return make_model_filters<Block>(request, {"id", "block_name", "description", "storage_id",
                                               "num_replicas", "useful_space", "uuid"});
}

Block get_block(const Request& request) {
    const std::string& id = request.argument("block_id");
    return or_not_found(find_by_id<BlockManager>(id), _("Couldn't find block with id '{}'.", id));
}

Json answer(const Block& block) {
    return make_object({{"block", block.to_dict()}});
}

// A space that needs more disks is not written here: its task does that once they have been added.
Block change_or_grow(const Block& block, Json fields) {
    Block wanted = block;
    change_from_json<Block>(fields)(wanted);
    const std::int64_t disks_to_add = BlockManager::disks_to_add(block, wanted.useful_space);
    if (disks_to_add > 0) {
        fields.erase("useful_space");
    }
    Block updated = BlockManager::update_one(block, {change_from_json<Block>(std::move(fields))});
    if (disks_to_add > 0) {
        sds::allocate_block_pool.delay({block.id, disks_to_add, wanted.useful_space});
    }
    return updated;
}

Json blocks_list(const Request& request) {
    const auto blocks = BlockManager::get_many(paged(request, get_filters(request)));
    return make_object({{"blocks", forms_of(blocks)}});
}

Json blocks_count(const Request& request) {
    return make_object({{"count", BlockManager::count(get_filters(request))}});
}

Json block_show(const Request& request) {
    return answer(get_block(request));
}

Json block_create(const Request& request) {
    Json fields = request.json().at("block");
    if (text_member(fields, "uuid").value_or("").empty()) {
        fields["uuid"] = Block::get_uuid();
    }
    const Refusals refusals{
        .invalid = [](const auto& error) { return _("Couldn't create block: {0}.", error); },
        .logged = "Couldn't create block",
        .failed = _("Couldn't create block.")};
    const Block block = attempt(logger, refusals, [&] {
        return BlockManager::create(record_from_json<Block>(std::move(fields)));
    });
    sds::create_pool_for_block.delay({block.id});
    return answer(block);
}

Json block_update(const Request& request) {
    const Block block = get_block(request);
    const Refusals refusals{
        .invalid = [](const auto& error) { return _("Couldn't update block: {0}.", error); },
        .logged = "Couldn't update block",
        .failed = _("Couldn't update block.")};
    return answer(attempt(logger, refusals,
                          [&] { return change_or_grow(block, request.json().at("block")); }));
}

void block_delete(const Request& request) {
    const Block block = get_block(request);
    const Refusals refusals{.logged = format("Couldn't delete block '{}'", block.block_name),
                            .failed = _("Couldn't delete block.")};
    attempt(logger, refusals, [&] { BlockManager::remove(block); });
}

void block_configure(const Request& request) {
    get_block(request);
    sds::configure_host.delay({.block_id = request.argument("block_id"),
                               .host = request.json().at("host"),
                               .mode = request.json().at("mode")});
}

}  // namespace

// clang-format off
void add_sds_block_routes(Router& api) {
    namespace schema = schemas::sds_blocks;
    const Feature ceph{"ENABLE_CEPH_INTEGRATION", CONF().ENABLE_CEPH_INTEGRATION};

    api.get("/sds-blocks/").feature(ceph).admin().to(blocks_list);
    api.get("/sds-blocks/count").feature(ceph).to(blocks_count);
    api.get("/sds-blocks/<block_id>").feature(ceph).admin().to(block_show);
    api.post("/sds-blocks/").feature(ceph).admin().body(schema::create()).status(201)
        .to(block_create);
    api.put("/sds-blocks/<block_id>").feature(ceph).admin().body(schema::update()).to(block_update);
    api.remove("/sds-blocks/<block_id>").feature(ceph).admin().status(204).to(block_delete);
    api.post("/sds-blocks/<block_id>/actions/configure").feature(ceph).admin()
        .body(schema::configure()).status(202).to(block_configure);
}
// clang-format on

}  // namespace kestro_dravik::api
