#include "kestro_dravik/sds/script_manager.hpp"

#include "kestro_dravik/sds/helpers.hpp"
#include "support/fake_cluster.hpp"
#include "support/log_capture.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::sds {
namespace {

using namespace testing;
using support::Raises;
using Scripts = StorageScriptManager;

struct StorageScripts : Test {
    Secret create_pool() const { return Scripts::create_pool(bucket, 3, 8, odd); }

    void configure_node() const {
        Scripts::configure_node(
            {"compute", odd, "it's-the-key", "u-1", 7, "m1,m2", "10.0.0.0/24", "c-1", "node-1"});
    }

    const std::string odd = R"(a b 'c' "d"; $(exit 1) \ e/f)";
    const Bucket bucket{"ceph", 5000, odd};
    support::TestSettings settings;
    support::FakeCluster cluster{settings};
    support::LogCapture log;
};

TEST_F(StorageScripts, EachValueIsOneArgument) {
    cluster.behave("echo '[[1], [2], {}]' >&2");

    create_pool();
    Scripts::add_to_pool(bucket, 2, odd, "the-key");
    Scripts::check_storage_connection(odd, 1);
    EXPECT_EQ(Scripts::get_osd(bucket).dump(), "[[1],[2],{}]");
    configure_node();

    // clang-format off
    EXPECT_EQ(cluster.runs(), (std::vector<support::FakeCluster::Arguments>{
        {"cluster", "--command", "cp", "--rest-addr", "ceph", "--rest-port", "5000",
         "--replica-size", "3", "--disk-num", "8", "--username", odd, "--base-bucket", odd},
        {"cluster", "--command", "ap", "--rest-addr", "ceph", "--rest-port", "5000",
         "--disk-num", "2", "--username", odd, "--base-bucket", odd},
        {"cluster", "--command", "check", "--rest-addr", odd, "--rest-port", "1"},
        {"cluster", "--command", "getosd", "--rest-addr", "ceph", "--rest-port", "5000",
         "--base-bucket", odd},
        {"node", "-m", "compute", "-c", odd, "-k", "it's-the-key", "-rsu", "u-1", "-u", "7",
         "-chm", "m1,m2", "-chp", "10.0.0.0/24", "-chf", "c-1", "-a", "node-1"}}));
    // clang-format on
}

TEST_F(StorageScripts, TheKeyIsTheLastLineWithTextAndIsNeverLogged) {
    for (const char* script :
         {R"(printf 'made\nthe-key')", R"(printf 'made\r\nthe-key\r\n')",
          R"(printf 'user has the-key\342\200\250the-key\n')", R"(printf 'the-key\n\n')",
          R"(printf 'made\nthe-key\r\n \t\n\342\200\250\n')"}) {
        cluster.behave(script);
        EXPECT_EQ(create_pool().reveal(), "the-key") << script;
    }
    cluster.behave(R"(printf ' the key \n \n')");
    EXPECT_EQ(create_pool().reveal(), " the key ");
    for (const char* script :
         {"", R"(printf '\n \n\t')", "echo the-key; exit 3", "echo the-key; kill -9 $$"}) {
        cluster.behave(script);
        EXPECT_THROW(create_pool(), StorageScriptError) << script;
    }
    cluster.behave(R"(echo "refused $6"; exit 3)");
    EXPECT_THAT([&] { configure_node(); },
                Raises<StorageScriptError>("Error during execution of script."));

    EXPECT_THAT(log.text(), Not(HasSubstr("the-key")));
    EXPECT_THAT(log.infos(), IsSupersetOf({"Storage script output: made\n***",
                                           "Storage script output: refused ***\n"}));
    EXPECT_THAT(log.errors().back(), ContainsRegex(R"(-k \*\*\* .* exit status 3)"));
}

TEST_F(StorageScripts, NoCommandLogsTheKeyThatItsScriptPrints) {
    cluster.behave("echo \"log it's-the-key\"; echo it\\'s-the-key");

    create_pool();
    Scripts::add_to_pool(bucket, 2, odd, "it's-the-key");
    configure_node();
    cluster.behave("echo \"log it's-the-key\"; exit 3");
    EXPECT_THROW(Scripts::add_to_pool(bucket, 2, odd, "it's-the-key"), StorageScriptError);

    EXPECT_THAT(log.text(), Not(HasSubstr("the-key")));
    EXPECT_THAT(log.infos(), Contains("Storage script output: log ***\n***\n").Times(3));
}

TEST_F(StorageScripts, FailuresAreToldApart) {
    const auto check = [] { Scripts::check_storage_connection("ceph", 1); };
    const auto get_osd = [&] { Scripts::get_osd(bucket); };

    for (const char* output : {"[1, 2]", R"({"a": 1, "b": 2, "c": 3})", "abc"}) {
        cluster.behave(format("echo '{}'", output));
        EXPECT_THAT(get_osd, Raises<StorageError>("Invalid command output.")) << output;
    }
    cluster.behave("cat; echo checked");
    check();
    cluster.behave("echo refused >&2; exit 1");
    EXPECT_THAT(check, Raises<StorageConnectionError>("Storage is not available"));
    EXPECT_THAT(log.infos(), ElementsAre(StartsWith("Storage script output: [1, 2]"), _, _,
                                         "Storage script output: checked\n",
                                         "Storage script output: refused\n"));
    EXPECT_THAT(log.errors().back(), StartsWith("Storage is not available: "));
    settings.STORAGE_CHECK_SCRIPT = "/no/such/script";
    EXPECT_THAT(check, Raises<StorageScriptError>("Storage script execution error"));
    EXPECT_THAT(get_osd, Raises<StorageScriptError>(HasSubstr("No such file")));
}

TEST(CalcDisksAmount, RoundsUp) {
    EXPECT_EQ(calc_disks_amount(100, 3, 100), 3);
    EXPECT_EQ(calc_disks_amount(10, 3, 4), 8);
    EXPECT_EQ(calc_disks_amount(-10, 1, 3), -3);
    EXPECT_THROW(calc_disks_amount(INT32_MAX + 1L, 2, 1), ValueError);
}

}  // namespace
}  // namespace kestro_dravik::sds
