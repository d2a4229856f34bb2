// The core: registry, configuration file, profile, selection rules, dispatch.
#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "support.hpp"
#include "tembric/core/config_file.hpp"
#include "tembric/core/dispatcher.hpp"

namespace tembric::testing {
namespace {

using namespace tembric::core;

// The index a name creates must equal its position in the table, since the code keeps algorithms
// as table indices. Moving an entry in the table or in the variant alone breaks the match.
TEST(Registry, RegistersEveryTableNameInOrderAndRefusesDuplicates) {
    EXPECT_EQ(sorting_registry().size(), std::variant_size_v<SortingAlgorithm>);
    EXPECT_EQ(searching_registry().size(), 3u);
    EXPECT_EQ(sorting_registry().create("insertionsort").index(), 0u);
    EXPECT_EQ(searching_registry().create("interpolationsearch").index(), 2u);
    // Every table entry is registered under its name, and its index is its place in the table.
    for (std::size_t i = 0; i < SortingTable::size; ++i) {
        EXPECT_EQ(sorting_registry().create(SortingTable::names[i]).index(), i);
        EXPECT_EQ(SortingTable::find(SortingTable::names[i]), i);
    }
    for (std::size_t i = 0; i < SearchingTable::size; ++i)
        EXPECT_EQ(searching_registry().create(SearchingTable::names[i]).index(), i);

    // A fresh registry keeps the deliberate duplicate out of the one sorting_registry() returns.
    AlgorithmRegistry<SortingAlgorithm> r;
    r.register_algorithm("insertionsort", [] { return SortingAlgorithm{}; });
    try {
        r.register_algorithm("insertionsort", [] { return SortingAlgorithm{}; });
        // FAIL() returns from the test, so the lookup below is reached only once the duplicate has
        // been refused.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Algorithm already registered: insertionsort");
    }
    try {
        // This differs from the registered name only in case, which is enough to miss. The message
        // echoes the name as requested.
        r.create("InsertionSort");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Algorithm not found in registry: InsertionSort");
    }
}

class ConfigFile : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side from sharing, and deleting, each
    // other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tembric-config-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Each call overwrites the same config.json, so a path returned earlier then leads to the
    // newer text. The unnamed stream is destroyed at the end of its statement, which flushes and
    // closes the file before the caller loads it.
    std::string write(const std::string& text) {
        auto path = dir / "config.json";
        std::ofstream(path) << text;
        return path.string();
    }
};

TEST_F(ConfigFile, ReadsEveryMemberOfTheRightType) {
    // The unknown member "other" does no harm, and the fallback "x" is stored although it names no
    // algorithm: loading does not check names, which are resolved later.
    AlgoConfig c = load_config(write(R"({"sorting": {"prefer": "quicksort", "fallback": "mergesort",
        "small_threshold": 16}, "searching": {"prefer": "binarysearch", "fallback": "x",
        "small_threshold": 3}, "other": 1})"));
    EXPECT_EQ(c.sorting.prefer, "quicksort");
    EXPECT_EQ(c.sorting.fallback, "mergesort");
    EXPECT_EQ(c.sorting.small_threshold, 16u);
    EXPECT_EQ(c.searching.prefer, "binarysearch");
    EXPECT_EQ(c.searching.fallback, "x");
}

TEST_F(ConfigFile, IgnoresMembersOfTheWrongType) {
    // 16.0 and 1.6e1 equal 16 but are floating-point numbers in JSON, so the threshold keeps its
    // default. A root that is valid JSON but no object also leaves the whole configuration at its
    // defaults instead of failing.
    for (const char* text : {R"({"sorting": {"small_threshold": 16.0}})",
                             R"({"sorting": {"small_threshold": 1.6e1}})",
                             R"({"sorting": {"small_threshold": "16", "prefer": 3}})",
                             R"({"sorting": "quicksort"})", R"([1, 2])", R"("text")", "null", "{}"}) {
        EXPECT_EQ(load_config(write(text)), AlgoConfig{}) << text;
    }
}

TEST_F(ConfigFile, NegativeThresholdWraps) {
    // A negative integer still counts as the right type. Converting it to std::size_t is modulo
    // 2^N, so -1 becomes the largest value.
    EXPECT_EQ(load_config(write(R"({"sorting": {"small_threshold": -1}})")).sorting.small_threshold,
              std::numeric_limits<std::size_t>::max());
}

TEST_F(ConfigFile, TextAfterTheFirstValueIsNotExamined) {
    // The second object would be a parse error if it were read, so this passes only when parsing
    // stops at the end of the first value.
    EXPECT_EQ(load_config(write(R"({"sorting": {"prefer": "heapsort"}} {"x": garbage)")).sorting.prefer,
              "heapsort");
}

TEST_F(ConfigFile, ReportsUnreadableAndMalformedFiles) {
    const std::string missing = (dir / "missing.json").string();
    // A path with an embedded NUL names no file, not the file named by its prefix.
    const std::string existing = write("{}");
    // The explicit length of 6 takes in the NUL and the five characters after it. Without it the
    // literal would end at its first character, and with_nul would equal the existing file's path
    // and load normally.
    const std::string with_nul = existing + std::string("\0.json", 6);
    // A directory must give the same message as a missing file, although on some platforms opening
    // one as a stream succeeds and only reading from it fails.
    for (const std::string& path : {missing, dir.string(), with_nul}) {
        try {
            load_config(path);
            FAIL() << path;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), ("Could not open config file: " + path).c_str());  // text up to a NUL
        }
    }
    // These are syntax errors and must throw, unlike well-formed JSON of the wrong type, which is
    // ignored. The empty file belongs here too: it holds no value at all.
    for (const char* text : {"", "{\"sorting\": ", "// comment\n{}", "{,}"}) {
        try {
            load_config(write(text));
            FAIL() << text;
        } catch (const std::runtime_error& e) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // rest of the message comes from the JSON library and is left open.
            EXPECT_EQ(std::string(e.what()).rfind("JSON parse error: [json.exception.parse_error", 0), 0u)
                << e.what();
        }
    }
}

TEST(Profile, CountsOrderedAdjacentPairs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto sortedness = [](std::vector<double> v) { return profile(std::span<const double>(v)).sortedness; };
    // With fewer than two elements there are no pairs to divide by, and the result is defined as
    // fully sorted.
    EXPECT_EQ(sortedness({}), 1.0);
    EXPECT_EQ(sortedness({5}), 1.0);
    EXPECT_EQ(sortedness({1, 2, 2, 3}), 1.0);
    EXPECT_EQ(sortedness({3, 2, 1}), 0.0);
    EXPECT_EQ(sortedness({1, nan, 2, 3}), 1.0 / 3.0);  // both pairs touching the NaN are out of order
    // "a" before "ab" is in order because a prefix sorts first. "ab" before "B" is not, since
    // upper-case letters have smaller codes than lower-case ones, which leaves 1 of 2 pairs.
    std::vector<std::string> s{"a", "ab", "B"};
    EXPECT_EQ(profile(std::span<const std::string>(s)).sortedness, 0.5);
}

TEST(AutomaticRule, FollowsSizeSortednessAndIntegrality) {
    // The arguments are the profile (size, sortedness), the small threshold and whether the type
    // is integral. The size test comes first: 31 elements are below 32 and get insertion sort,
    // while 32 are not and go on to the sortedness test.
    EXPECT_EQ(auto_sorting_name({0, 1.0}, 32, true), "insertionsort");
    EXPECT_EQ(auto_sorting_name({31, 0.5}, 32, true), "insertionsort");
    // No size is below a threshold of 0, so even empty input passes on to the sortedness test,
    // where 1.0 selects timsort.
    EXPECT_EQ(auto_sorting_name({0, 1.0}, 0, false), "timsort");
    EXPECT_EQ(auto_sorting_name({32, 0.9}, 32, false), "timsort");
    EXPECT_EQ(auto_sorting_name({32, 0.1}, 32, false), "timsort");
    EXPECT_EQ(auto_sorting_name({32, 0.5}, 32, false), "introsort");
    EXPECT_EQ(auto_sorting_name({10000, 0.5}, 32, true), "introsort");
    // Radix sort needs more than 10000 elements and an integral type; exactly 10000, or a type
    // that is not integral, stays with introsort.
    EXPECT_EQ(auto_sorting_name({10001, 0.5}, 32, true), "radixsortlsd");
    EXPECT_EQ(auto_sorting_name({10001, 0.5}, 32, false), "introsort");
    EXPECT_EQ(auto_sorting_name({999, 0.5}, 1000, true), "insertionsort");
    EXPECT_EQ(auto_searching_name({3, 1.0}), "binarysearch");
    EXPECT_EQ(auto_searching_name({3, 0.5}), "linearsearch");
}

TEST(AutomaticRule, ElevenElementsAtTheSortednessBounds) {
    // 9 of 10 pairs in order is exactly 0.9; 1 of 10 exactly 0.1.
    std::vector<int> nine{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    std::vector<int> one{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 2};
    std::vector<int> five{0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0};
    // The threshold of 0 keeps these 11 elements from being taken by insertion sort. Both bounds
    // are inclusive, and 9/10 and 1/10 round to the same doubles as the literals 0.9 and 0.1, so
    // exact comparison works.
    EXPECT_EQ(auto_sorting_name(profile(std::span<const int>(nine)), 0, true), "timsort");
    EXPECT_EQ(auto_sorting_name(profile(std::span<const int>(one)), 0, true), "timsort");
    EXPECT_EQ(auto_sorting_name(profile(std::span<const int>(five)), 0, true), "introsort");
}

AlgoConfig sorting_config(std::optional<std::string> prefer, std::optional<std::string> fallback = {}) {
    AlgoConfig c;
    c.sorting.prefer = std::move(prefer);
    c.sorting.fallback = std::move(fallback);
    return c;
}

TEST(Dispatcher, ResolvesPreferenceFallbackAndErrors) {
    const DataProfile small{3, 0.5};
    // A registered preference overrides the profile: the automatic rule would pick radixsortlsd
    // for 100000 integral elements at 0.5.
    EXPECT_EQ(Dispatcher(sorting_config("insertionsort")).resolve_sorting({100000, 0.5}, true), "insertionsort");
    // An empty preference means automatic, and 3 elements are below the default threshold of 32.
    EXPECT_EQ(Dispatcher(sorting_config("")).resolve_sorting(small, true), "insertionsort");
    EXPECT_EQ(Dispatcher(sorting_config("nosuch", "insertionsort")).resolve_sorting(small, true), "insertionsort");
    // "auto" has its special meaning only as a preference, not as a fallback, and names must match
    // in case, so none of these three resolves.
    for (auto config : {sorting_config("nosuch", "nosuch"), sorting_config("nosuch", "auto"),
                        sorting_config("AUTO", "InsertionSort")}) {
        try {
            Dispatcher(config).resolve_sorting(small, true);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Requested sorting algorithm not registered and fallback missing");
        }
    }
    AlgoConfig search;
    search.searching.prefer = "quicksort";  // a sorting name is no searching name
    // The automatic rule would choose binarysearch for sortedness 1.0, so linearsearch here shows
    // that the default fallback was used.
    EXPECT_EQ(Dispatcher(search).resolve_searching({3, 1.0}), "linearsearch");
    search.searching.fallback = "nosuch";
    try {
        Dispatcher(search).resolve_searching({3, 1.0});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Requested searching algorithm not registered and fallback missing");
    }
}

TEST(Dispatcher, SearchRunsTheChosenAlgorithm) {
    AlgoConfig c;
    c.searching.prefer = "";
    std::vector<double> unsorted{3, 1, 2};
    // One of the two pairs is in order, so sortedness is 0.5 and the linear search finds 3 at
    // index 0.
    EXPECT_EQ(Dispatcher(c).search(std::span<const double>(unsorted), 3.0), 0u);  // linear
    std::vector<double> equal{2, 2, 2, 2, 2};
    // The first midpoint of 0..4 is 2. A linear search would return 0, so the index tells which
    // algorithm ran.
    EXPECT_EQ(Dispatcher(c).search(std::span<const double>(equal), 2.0), 2u);  // binary: first midpoint
}

TEST(Profile, UniqueOrderOnlyWhereEqualValuesCannotBeToldApart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto unique = [](std::vector<double> v) { return profile(std::span<const double>(v)).unique_order; };
    EXPECT_TRUE(unique({}));
    EXPECT_TRUE(unique({2.0, 1.0, 2.0, 0.0, 0.0}));
    EXPECT_TRUE(unique({-0.0, -0.0, 1.0}));
    EXPECT_FALSE(unique({nan}));
    EXPECT_FALSE(unique({1.0, 2.0, nan}));
    // The two zeros compare equal but differ in their sign bit, so their final places depend on
    // the steps of the sort. Repeats of one kind of zero, as above, are bitwise identical and do
    // not matter.
    EXPECT_FALSE(unique({0.0, 1.0, -0.0}));
    EXPECT_FALSE(unique({-0.0, 0.0}));
    std::vector<float> f{1.0f, -0.0f, 0.0f};
    EXPECT_FALSE(profile(std::span<const float>(f)).unique_order);
    std::vector<std::int32_t> i{3, 3, -1};
    EXPECT_TRUE(profile(std::span<const std::int32_t>(i)).unique_order);
    std::vector<std::uint64_t> u{};
    EXPECT_TRUE(profile(std::span<const std::uint64_t>(u)).unique_order);
    // Equal strings report false where equal integers report true.
    std::vector<std::string> s{"a", "a"};
    EXPECT_FALSE(profile(std::span<const std::string>(s)).unique_order);
}

AlgoConfig searching_config(std::optional<std::string> prefer, std::optional<std::string> fallback = {}) {
    AlgoConfig c;
    c.searching.prefer = std::move(prefer);
    c.searching.fallback = std::move(fallback);
    return c;
}

TEST(Selection, ResolvesNamesToTableEntriesOnce) {
    const Selection unset = make_selection(AlgoConfig{});
    // kAutomatic and kUnregistered are markers that stand where a table index otherwise would. An
    // unset fallback still resolves to a real entry: heapsort for sorting, linearsearch for
    // searching.
    EXPECT_EQ(unset.sorting.prefer, kAutomatic);
    EXPECT_EQ(SortingTable::names[unset.sorting.fallback], "heapsort");
    EXPECT_EQ(unset.sorting.small_threshold, 32u);
    EXPECT_EQ(unset.searching.prefer, kAutomatic);
    EXPECT_EQ(SearchingTable::names[unset.searching.fallback], "linearsearch");

    EXPECT_EQ(make_selection(sorting_config("auto")).sorting.prefer, kAutomatic);
    EXPECT_EQ(make_selection(sorting_config("")).sorting.prefer, kAutomatic);
    EXPECT_EQ(make_selection(sorting_config("Auto")).sorting.prefer, kUnregistered);
    EXPECT_EQ(make_selection(sorting_config("timsort")).sorting.prefer, kTimSort);
    // An unusable fallback is recorded as kUnregistered rather than thrown here, even when the
    // preference is valid and the fallback would not be needed.
    EXPECT_EQ(make_selection(sorting_config("timsort", "auto")).sorting.fallback, kUnregistered);
    EXPECT_EQ(make_selection(sorting_config("x", "")).sorting.fallback, kUnregistered);
    EXPECT_EQ(make_selection(searching_config("quicksort")).searching.prefer, kUnregistered);
}

TEST(Selection, ListModeFollowsTheSearchingPreference) {
    using M = ListSearchMode;
    // An empty preference is automatic for Dispatcher::search, yet here it gives FullDispatch
    // while "auto" and unset give DirectBinary. Unknown names also take FullDispatch.
    const std::pair<std::optional<std::string>, M> cases[] = {
        {std::nullopt, M::DirectBinary},        {"auto", M::DirectBinary},
        {"binarysearch", M::DirectBinary},      {"linearsearch", M::DirectLinear},
        {"", M::FullDispatch},                  {"interpolationsearch", M::FullDispatch},
        {"BinarySearch", M::FullDispatch},      {"nosuch", M::FullDispatch},
    };
    for (const auto& [prefer, mode] : cases)
        EXPECT_EQ(make_selection(searching_config(prefer)).searching.list_mode, mode) << prefer.value_or("unset");
}

TEST(Dispatcher, SortRunsTheResolvedEntry) {
    std::vector<double> data{3.0, 1.0, 2.0};
    // The lambda sorts the same vector on each call, so a refusal that had already moved elements
    // would show in the check after it.
    auto sort_with = [&](AlgoConfig c) { Dispatcher(c).sort(std::span<double>(data)); };
    // The second case shows that a fallback which refuses the type reports its own error, with no
    // further algorithm tried. The third fails because 3 elements are not a power of 2.
    const std::pair<AlgoConfig, std::string> refusals[] = {
        {sorting_config("radixsortmsd"), "RadixSortMSD requires an integral type"},
        {sorting_config("nosuch", "countingsort"), "CountingSort requires an integral type"},
        {sorting_config("bitonicsort"), "Bitonic sort requires array size to be a power of 2"},
        {sorting_config("nosuch", "nosuch"), "Requested sorting algorithm not registered and fallback missing"},
    };
    for (const auto& [config, text] : refusals) {
        try {
            sort_with(config);
            FAIL() << text;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), text);
        }
        EXPECT_EQ(data, (std::vector<double>{3.0, 1.0, 2.0}));
    }
    sort_with(sorting_config("nosuch", "mergesort"));
    EXPECT_EQ(data, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(GlobalConfig, ReplacedAsAWhole) {
    set_global_config(sorting_config("quicksort", "mergesort"));
    EXPECT_EQ(global_config().sorting.prefer, "quicksort");
    EXPECT_EQ(global_selection().sorting.prefer, SortingTable::find("quicksort"));
    // Restoring the defaults matters because the configuration is global and would carry over into
    // tests that run later in this process.
    set_global_config(AlgoConfig{});
    EXPECT_EQ(global_config(), AlgoConfig{});
    EXPECT_EQ(global_selection().sorting.prefer, kAutomatic);
}

// A reader never sees the selection of one configuration mixed with another's.
TEST(GlobalConfig, SelectionIsReadWhole) {
    // The two configurations differ in preference, fallback and threshold (7 against the default
    // 32), so a selection mixed from both matches neither sa nor sb.
    AlgoConfig a = sorting_config("quicksort", "mergesort");
    a.sorting.small_threshold = 7;
    AlgoConfig b = sorting_config("timsort", "blocksort");
    const Selection sa = make_selection(a);
    const Selection sb = make_selection(b);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000 && !stop; ++i) set_global_config(i % 2 ? a : b);
    });
    for (int i = 0; i < 20000; ++i) {
        const Selection s = global_selection();
        const bool is_a = s.sorting.prefer == sa.sorting.prefer && s.sorting.fallback == sa.sorting.fallback &&
                          s.sorting.small_threshold == sa.sorting.small_threshold;
        const bool is_b = s.sorting.prefer == sb.sorting.prefer && s.sorting.fallback == sb.sorting.fallback &&
                          s.sorting.small_threshold == sb.sorting.small_threshold;
        // Reads may come before the writer's first store, when the default selection is still in
        // place.
        const bool is_unset = s.sorting.prefer == kAutomatic;
        if (!(is_a || is_b || is_unset)) {
            stop = true;
            // ADD_FAILURE() does not return, unlike FAIL(). Leaving the test here would destroy a
            // thread that is still joinable, which calls std::terminate.
            ADD_FAILURE() << "torn selection at read " << i;
            break;
        }
    }
    // Stopping the writer saves its remaining rounds. The join must come before the reset below,
    // or a late store could replace the defaults again.
    stop = true;
    writer.join();
    set_global_config(AlgoConfig{});
}

}  // namespace
}  // namespace tembric::testing
