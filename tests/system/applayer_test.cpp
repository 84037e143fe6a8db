// The application layer through the real API and worker, with the lab's Keystone and Glance.
#include <map>

#include "kestro_client/os_clients/glance_client.hpp"
#include "kestro_dravik/applayer/actions.hpp"
#include "kestro_dravik/applayer/attributes.hpp"
#include "kestro_dravik/applayer/tasks.hpp"
#include "kestro_dravik/core/db.hpp"
#include "support/api.hpp"
#include "support/lab_cloud.hpp"
#include "support/queued_tasks.hpp"
#include "toolkit/encoding.hpp"
#include "toolkit/random.hpp"
#include "toolkit/sql/named_lock.hpp"

namespace {

using namespace testing;
using support::Answers;
using support::Refuses;
using toolkit::format;
using toolkit::Json;
using toolkit::http::Response;

constexpr kestro_client::ServiceKind image_service{
    "image", "/v2", "", kestro_client::make_error<kestro_client::ClientException>};

struct Applayer : support::DatabaseTest {
    explicit Applayer(support::Backend backend = support::Backend::sqlite) : DatabaseTest(backend) {
        settings.use_lab_keystone();
    }

    ~Applayer() override {
        const auto session = cloud.session("admin");
        for (const Json& image : images()) {
            session.send(image_service, "DELETE", format("/images/{}", image.at("id")));
        }
        session.send(kestro_client::IDENTITY, "DELETE", "/projects/" + project);
    }

    Json images() const {
        return cloud.get("image", "/images?limit=100&owner=" + project).at("images");
    }
    Json attributes() const { return cloud.get("identity", "/projects/" + project).at("project"); }

    support::ApiAnswer configure(const support::ApiClient& caller, Json body) const {
        body["project_id"] = project;
        return caller.post("/applayer/actions/configure", body);
    }

    support::ApiAnswer load(const support::ApiClient& caller) const {
        return caller.post("/applayer/actions/load", Json{{"project_id", project}});
    }

    support::QueuedTasks tasks{settings};
    support::LabCloud cloud;
    const std::string project = cloud
                                    .call("identity", "POST", "/projects",
                                          {{"project", {{"name", support::unique_name()}}}})
                                    .at("project")
                                    .at("id");
};

TEST_F(Applayer, WhatIsRefusedIsNeitherStoredNorQueued) {
    const support::InProcessApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);
    const auto user = api.client(cloud.token("demo").auth_token);
    const Json account{{"url", "store"}, {"username", "u"}, {"password", "p"}};

    EXPECT_THAT(load(admin), Refuses(400, "Applayer URL is not set for project."));
    EXPECT_THAT(configure(admin, account),
                Answers(200, R"({"applayer_url": "http://store:80", "credentials": "given"})"));
    const Json stored = attributes();
    const auto auth = kestro_dravik::applayer::load_auth(
        stored.at("applayer_auth").get<std::string>(), settings.APPLAYER_AUTH_KEY);
    EXPECT_EQ(stored.at("applayer_url"), "http://store:80");
    EXPECT_EQ(auth.username, "u");
    EXPECT_EQ(auth.password.reveal(), "p");

    EXPECT_THAT(configure(admin, {{"url", "other"}, {"username", "a:b"}, {"password", "p"}}),
                Refuses(400));
    EXPECT_THAT(configure(admin, {{"url", "[::1"}}), Refuses(400));
    EXPECT_THAT(configure(user, account), Refuses(403));
    EXPECT_THAT(load(user), Refuses(403));
    EXPECT_THAT(admin.post("/applayer/actions/load", Json{{"project_id", std::string(32, '0')}}),
                Refuses(404));
    settings.APPLAYER_AUTH_KEY = settings.CONTROLLER_PASSWORD_KEY;
    EXPECT_THAT(load(admin), Refuses(400, "Project applayer_auth is invalid"));
    settings.APPLAYER_AUTH_KEY = "";
    EXPECT_THAT(configure(admin, account), Refuses(500));
    EXPECT_EQ(attributes(), stored);
    EXPECT_EQ(tasks.size(), 0);

    EXPECT_THAT(configure(admin, {{"url", "HTTP://store/path"}, {"username", "v"}}),
                Answers(200, R"({"applayer_url": "http://store:80", "credentials": "kept"})"));
    EXPECT_EQ(attributes().at("applayer_auth"), stored.at("applayer_auth"));
}

TEST_F(Applayer, ANewAddressWithoutCredentialsIsSentNoneOfTheOldOnes) {
    const support::FakeHttpServer service([](auto&) { return Response{.body = "[]"}; });
    const support::RunningApi api;
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const auto admin = api.client(cloud.token("admin").auth_token);
    const auto answer = [](std::string_view url, std::string_view credentials) {
        return Answers(
            200, format(R"({{"applayer_url": "{}", "credentials": "{}"}})", url, credentials));
    };
    const std::string local = kestro_dravik::applayer::format_url(service.url());

    EXPECT_THAT(configure(admin, {{"url", "https://apps-a.example:8443"},
                                  {"username", "u"},
                                  {"password", "the-password"}}),
                answer("https://apps-a.example:8443", "given"));
    EXPECT_THAT(configure(admin, {{"url", "http://apps-a.example:8443"}}),
                answer("http://apps-a.example:8443", "dropped"));
    EXPECT_EQ(attributes().at("applayer_auth"), "");
    configure(
        admin,
        {{"url", "https://apps-a.example:8443"}, {"username", "u"}, {"password", "the-password"}});
    EXPECT_THAT(configure(admin, {{"url", service.url()}}), answer(local, "dropped"));
    EXPECT_THAT(configure(admin, {{"url", service.url()}}), answer(local, "none"));

    EXPECT_THAT(load(admin), Answers(202));
    ASSERT_TRUE(
        support::eventually([&] { return !service.requests().empty(); }, std::chrono::seconds(90)));
    EXPECT_EQ(service.requests().front().headers.get("Authorization"), std::nullopt);
}

// The load was queued while the worker was away, and the project has been configured anew since.
TEST_F(Applayer, AQueuedLoadSendsNoCredentialsThatWereGivenForAnotherAddress) {
    const support::FakeHttpServer service([](auto&) { return Response{.body = "[]"}; });
    const support::RunningApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);
    configure(admin, {{"url", service.url()}, {"username", "userA"}, {"password", "A"}});
    EXPECT_THAT(load(admin), Answers(202));
    configure(admin, {{"url", "https://apps-b.example"},
                      {"username", "userB"},
                      {"password", "B-only-over-TLS"}});

    const support::RunningProgram worker({"kestro-dravik-worker"});
    ASSERT_TRUE(
        support::eventually([&] { return !service.requests().empty(); }, std::chrono::seconds(90)));
    EXPECT_EQ(service.requests().front().headers.get("Authorization"), std::nullopt);
    EXPECT_TRUE(worker.logs(format("The credentials of project {} are for another address than {}: "
                                   "loading without them",
                                   project, kestro_dravik::applayer::format_url(service.url()))));
}

TEST_F(Applayer, TheQueuedLoadNamesTheProjectAndHoldsNoCredentials) {
    const support::RunningApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);
    configure(admin, {{"url", "store"}, {"username", "u"}, {"password", "the-password"}});

    EXPECT_THAT(load(admin), Answers(202));
    const Json queued = tasks.take();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0][1], Json::array({project, "http://store:80"}));
    EXPECT_EQ(queued[0][2].at("username"), nullptr);
    EXPECT_EQ(queued[0][2].at("password"), nullptr);
    EXPECT_THAT(queued.dump(), AllOf(Not(HasSubstr("the-password")),
                                     Not(HasSubstr(attributes().at("applayer_auth")))));
}

TEST_F(Applayer, TheProjectsImagesAreReadBeyondTheFirstPage) {
    const kestro_client::GlanceClient glance(cloud.session("admin"));
    const int page_size = 25;
    for (int count = 0; count <= page_size; ++count) {
        glance.images.create({.name = "empty", .owner = project, .disk_format = "raw"});
    }

    EXPECT_THAT(glance.images.list(project),
                AllOf(SizeIs(page_size + 1), Each(Field(&kestro_client::Image::has_data, false))));
}

TEST_F(Applayer, LoadsEachWholeImageOnce) {
    const std::string content = toolkit::random_bytes(3'000'000);
    const support::FakeHttpServer elsewhere([&](auto&) { return Response{.body = content}; });
    Json offer = Json::array();
    for (const char* name : {"cut", "moved", "a b/c", "a b/c", "last"}) {
        offer.push_back({{"name", name}, {"disk_format", "raw"}, {"size", content.size()}});
    }
    const std::map<std::string, Response> answers{
        {"/images", {.body = offer.dump()}},
        {"/images/cut", {.body = content.substr(1)}},
        {"/images/moved", {302, {{"Location", elsewhere.url()}}}},
        {"/images/a%20b%2Fc", {.body = content}},
        {"/images/last", {.body = content}}};
    const support::FakeHttpServer service([&](const support::HttpRequest& request) {
        const std::string account = "Basic " + toolkit::encoding::to_base64("u:the-password");
        return request.headers.get("Authorization") == account ? answers.at(request.target)
                                                               : Response{401};
    });
    const support::RunningApi api({"--debug"});
    const support::RunningProgram worker({"kestro-dravik-worker", "--debug"});
    const auto admin = api.client(cloud.token("admin").auth_token);

    configure(admin,
              {{"url", service.url() + "/x"}, {"username", "u"}, {"password", "the-password"}});
    EXPECT_THAT(load(admin), Answers(202));
    // As older versions queued it, with the credentials.
    kestro_dravik::applayer::load_images.delay(
        {.project_id = project,
         .url = kestro_dravik::applayer::format_url(service.url()),
         .username = "u",
         .password = toolkit::Secret("the-password"),
         .caller = {.token = admin.token}});
    ASSERT_TRUE(support::eventually(
        [&] {
            const std::string log = worker.log();
            return log.find("2 of the images") != log.rfind("2 of the images");
        },
        std::chrono::seconds(90)));

    std::vector<std::string> names;
    for (const Json& image : images()) {
        names.push_back(image.at("name"));
        const std::string file = format("/images/{}/file", image.at("id"));
        EXPECT_TRUE(cloud.session("admin").send(image_service, "GET", file).body == content);
    }
    EXPECT_THAT(names, UnorderedElementsAre("a b/c", "last"));
    EXPECT_THAT(elsewhere.requests(), IsEmpty());
    EXPECT_THAT(attributes().dump() + api.log() + worker.log(), Not(HasSubstr("the-password")));
}

struct ApplayerOnMariadb : Applayer {
    ApplayerOnMariadb() : Applayer(support::Backend::mariadb) {}

    // As a restart of the server, or its time-out for idle connections, would.
    void kill_the_load_lock() const {
        const auto other = kestro_dravik::get_db_engine()->backend().connect();
        const auto holder = other->execute(
            {"SELECT IS_USED_LOCK(MD5(?))", {format("{} applayer {}", settings.DB.NAME, project)}});
        other->execute({format("KILL {}", std::get<std::int64_t>(holder.rows.at(0).at(0)))});
    }
};

TEST_F(ApplayerOnMariadb, ALoadThatHasLostItsLockStopsBeforeTheNextImage) {
    const Json offer = Json::array({{{"name", "first"}, {"disk_format", "raw"}, {"size", 5}},
                                    {{"name", "second"}, {"disk_format", "raw"}, {"size", 5}}});
    const support::FakeHttpServer service([&](const support::HttpRequest& request) {
        if (request.target == "/images") {
            return Response{.body = offer.dump()};
        }
        if (request.target == "/images/first") {
            kill_the_load_lock();
        }
        return Response{.body = "image"};
    });

    EXPECT_THAT(
        [&] {
            kestro_dravik::applayer::load_missing_images(
                {.project_id = project, .url = service.url()}, cloud.session("admin"));
        },
        support::Raises<toolkit::sql::LockLostError>(HasSubstr("was lost with its connection")));
    ASSERT_THAT(images(), SizeIs(1));
    EXPECT_EQ(images().at(0).at("name"), "first");
}

}  // namespace
