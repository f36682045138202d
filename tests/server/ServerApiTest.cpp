// The leaderboard server's requests: the three requests and their shapes, the
// merge rule and names as exact bytes on both engines (a private in-memory SQLite
// database, a fresh PostgreSQL database of the test's own cluster); every way an
// upload is refused without changing anything, and the routing errors.
#include "leaderboard/LeaderboardProtocol.h"
#include "server/Api.h"
#include "server/LeaderboardStore.h"
#include "support/PostgresCluster.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using nlohmann::json;

namespace {

using testsupport::Engine;

class ServerApiBase : public ::testing::Test {
protected:
    void open(Engine engine) {
        std::string location = ":memory:";
        if (engine == Engine::Postgres) {
            const std::string database = testsupport::postgresCluster().createDatabase();
            ASSERT_FALSE(database.empty());
            location = testsupport::postgresCluster().conninfo(database);
        }
        std::string error;
        store = openLeaderboardStore(location, 4, error);
        ASSERT_TRUE(store) << error;
    }

    ApiReply call(const std::string& method, const std::string& target, const std::string& body = "") {
        return handleApiRequest(*store, method, target, body);
    }
    ApiReply post(const json& document) { return call("POST", "/api/leaderboard", document.dump()); }
    // Every page, as one document.
    json leaderboard() {
        json whole = {{"levels", json::array()}};
        for (int64_t from = 0; from >= 0;) {
            const json page = json::parse(call("GET", "/api/leaderboard?from=" + std::to_string(from)).body);
            for (const json& level : page["levels"]) whole["levels"].push_back(level);
            from = page.value("nextFrom", int64_t{-1});
        }
        return whole;
    }

    std::unique_ptr<LeaderboardStore> store;
};

class ServerApi : public ServerApiBase, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Postgres) LUMOKA_REQUIRE_POSTGRES();
        open(GetParam());
    }
};

// What does not reach the storage is tested on the embedded engine alone.
class ServerApiSqlite : public ServerApiBase {
protected:
    void SetUp() override { open(Engine::Sqlite); }
};

json entry(const std::string& player, int score, int time = 1, const std::string& layer = "1/8", int combo = 2) {
    return {{"player", player}, {"score", score}, {"time", time}, {"highestLayer", layer}, {"highestCombo", combo}};
}

json level(const std::string& name, std::vector<json> scores) { return {{"name", name}, {"scores", scores}}; }

json upload(std::vector<json> levels) { return {{"levels", levels}}; }

void expectRefusal(const ApiReply& reply, int status, const std::string& error) {
    EXPECT_EQ(reply.status, status) << reply.body;
    const json body = json::parse(reply.body);
    EXPECT_EQ(body["success"], false);
    EXPECT_NE(body["error"].get<std::string>().find(error), std::string::npos) << body["error"];
}

TEST_P(ServerApi, TheThreeRequestsAnswerInTheirShapes) {
    EXPECT_EQ(call("GET", "/api/leaderboard").body, R"({"levels":[]})");
    const ApiReply stored = post(upload({level("Song A", {entry("Ann", 10, 61, "3/8", 12)})}));
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body, R"({"success":true})");
    EXPECT_EQ(
        call("GET", "/api/leaderboard").body,
        R"({"levels":[{"name":"Song A","scores":[{"highestCombo":12,"highestLayer":"3/8","player":"Ann","score":10,"time":61}]}]})");
    EXPECT_EQ(call("GET", "/api/player/Song%20A/Ann").body, R"({"score":10})");
    expectRefusal(call("GET", "/api/player/Song%20A/Bob"), 404, "no score");
    expectRefusal(call("GET", "/api/player/Song%20B/Ann"), 404, "no score");
    EXPECT_EQ(call("GET", "/api/leaderboard?fresh=1").status, 200) << "a query string is ignored";
}

TEST_P(ServerApi, UploadsMergeTheBestPerPlayerPerLevelInFirstSeenOrder) {
    post(upload({level("L1", {entry("Ann", 100, 10, "1/8", 1)}), level("Empty", {})}));
    post(upload({level("L2", {entry("Bob", 50), entry("Bob", 80, 8), entry("Bob", 60), entry("Bob", 80, 9)}),
                 level("L1", {entry("Cy", 5), entry("Ann", 100, 99, "8/8", 99)}), level("L0", {entry("Zed", 1)}),
                 level("L0", {entry("Abe", 2)})}));
    post(upload({level("L1", {entry("Ann", 90), entry("Cy", 6, 6, "6/8", 6)})}));
    const json expected = upload({level("L1", {entry("Ann", 100, 10, "1/8", 1), entry("Cy", 6, 6, "6/8", 6)}),
                                  level("L2", {entry("Bob", 80, 8)}), level("L0", {entry("Abe", 2), entry("Zed", 1)})});
    EXPECT_EQ(leaderboard(), expected) << "levels without entries are not kept; entries best first";
}

TEST_P(ServerApi, AnUploadOfTwentyThousandScoresIsStoredWhole) {
    std::vector<json> sent, stored;
    for (int l = 0; l < 40; ++l) {
        std::vector<json> brief, full;
        for (int p = 0; p < 500; ++p) {
            brief.push_back({{"player", "p" + std::to_string(p)}, {"score", l * 1000 + p}});
            full.insert(full.begin(), entry("p" + std::to_string(p), l * 1000 + p, 0, "0/0", 0));  // best first
        }
        sent.push_back(level("Level " + std::to_string(39 - l), brief));
        stored.push_back(level("Level " + std::to_string(39 - l), full));
    }
    const std::string body = upload(sent).dump();
    ASSERT_LT(body.size(), kMaxUploadBytes);
    const ApiReply reply = call("POST", "/api/leaderboard", body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(leaderboard() == upload(stored)) << "over several pages";
}

TEST_P(ServerApi, OptionalMembersDefaultAndUnknownOnesAreIgnored) {
    post({{"levels", {{{"name", "L"}, {"extra", 1}, {"scores", {{{"player", "Ann"}, {"score", 4}, {"note", "x"}}}}}}},
          {"owner", "me"}});
    EXPECT_EQ(leaderboard(), upload({level("L", {entry("Ann", 4, 0, "0/0", 0)})}));
}

struct BadUpload {
    std::string name;
    std::string body;
    std::string error;
};

class ServerApiRefusal : public ServerApiSqlite, public ::testing::WithParamInterface<BadUpload> {};

// The reason is the error of a body that is no document, else a refused entry's.
TEST_P(ServerApiRefusal, IsABadRequestAndChangesNothing) {
    post(upload({level("Kept", {entry("Ann", 7)})}));
    const json     before = leaderboard();
    const ApiReply reply  = call("POST", "/api/leaderboard", GetParam().body);
    EXPECT_EQ(reply.status, 400);
    const json body = json::parse(reply.body);
    EXPECT_EQ(body["success"], false);
    std::string reasons = body["error"];
    for (const json& refused : body.value("refused", json::array()))
        reasons += "|" + refused["reason"].get<std::string>();
    EXPECT_NE(reasons.find(GetParam().error), std::string::npos) << reasons;
    EXPECT_EQ(leaderboard(), before);
}

const std::string kLongName(kMaxNameBytes + 1, 'n');

std::string caseName(const ::testing::TestParamInfo<BadUpload>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Bodies, ServerApiRefusal,
    ::testing::Values(
        BadUpload{"Empty", "", "not JSON"}, BadUpload{"CutShort", "{\"levels\": [", "not JSON"},
        BadUpload{"TopLevelArray", "[1]", "\"levels\" is an array"},
        BadUpload{"LevelsObject", R"({"levels": {}})", "\"levels\" is an array"},
        BadUpload{"LevelNotObject", R"({"levels": [3]})", "levels[0] must be an object"},
        BadUpload{"NameNumber", R"({"levels": [{"name": 5, "scores": []}]})", "levels[0].name must be a string"},
        BadUpload{"NameTooLong", R"({"levels": [{"name": ")" + kLongName + R"(", "scores": []}]})", "at most 64 bytes"},
        BadUpload{"NoScores", R"({"levels": [{"name": "L"}]})", "levels[0].scores must be an array"},
        BadUpload{"EntryNotObject", R"({"levels": [{"name": "L", "scores": ["x"]}]})",
                  "levels[0].scores[0] must be an object"},
        BadUpload{"NoPlayer", R"({"levels": [{"name": "L", "scores": [{"score": 1}]}]})",
                  "scores[0].player must be a string"},
        BadUpload{"PlayerTooLong",
                  R"({"levels": [{"name": "L", "scores": [{"player": ")" + kLongName + R"(", "score": 1}]}]})",
                  "player must be a string of at most 64 bytes"},
        BadUpload{"NoScore", R"({"levels": [{"name": "L", "scores": [{"player": "A"}]}]})", "score must be an integer"},
        BadUpload{"NegativeScore", R"({"levels": [{"name": "L", "scores": [{"player": "A", "score": -1}]}]})",
                  "score must be an integer from 0"},
        BadUpload{"FractionalScore", R"({"levels": [{"name": "L", "scores": [{"player": "A", "score": 1.5}]}]})",
                  "score must be an integer"},
        BadUpload{"TextScore", R"({"levels": [{"name": "L", "scores": [{"player": "A", "score": "5"}]}]})",
                  "score must be an integer"},
        BadUpload{"ScoreOverInt32", R"({"levels": [{"name": "L", "scores": [{"player": "A", "score": 2147483648}]}]})",
                  "to 2147483647"},
        BadUpload{"NegativeTime", R"({"levels": [{"name": "L", "scores": [{"player": "A", "score": 1, "time": -3}]}]})",
                  "time must be"},
        BadUpload{"FloatCombo",
                  R"({"levels": [{"name": "L", "scores": [{"player": "A", "score": 1, "highestCombo": 2.0}]}]})",
                  "highestCombo must be"},
        BadUpload{"LayerNumber",
                  R"({"levels": [{"name": "L", "scores": [{"player": "A", "score": 1, "highestLayer": 3}]}]})",
                  "highestLayer must be a string"},
        BadUpload{"PlayerWithEscape",
                  R"({"levels": [{"name": "L", "scores": [{"player": "E\u001b[2J", "score": 1}]}]})",
                  "player must hold no control characters"},
        BadUpload{"LevelWithNewline", R"({"levels": [{"name": "a\nb", "scores": [{"player": "A", "score": 1}]}]})",
                  "name must hold no control characters"},
        BadUpload{"PlayerWithC1Control",
                  R"({"levels": [{"name": "L", "scores": [{"player": "x\u009b2J", "score": 1}]}]})",
                  "player must hold no control characters"},
        BadUpload{"OnlyBadLevels", R"({"levels": [3, {"name": "L", "scores": [{"player": "A", "score": -2}]}]})",
                  "levels[1].scores[0].score"}),
    caseName);

TEST_P(ServerApi, OneBadEntryIsRefusedAloneAndTheOthersAreStored) {
    const json     sent  = {{"levels",
                             {level("Song A", {entry("Ann", 10), entry(kLongName, 99), {{"player", "Cy"}, {"score", "12"}}}),
                              {{"name", kLongName}, {"scores", {entry("Ann", 5)}}},
                              7,
                              level("Song B", {entry("Bob", 3)})}}};
    const ApiReply reply = call("POST", "/api/leaderboard", sent.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json body = json::parse(reply.body);
    EXPECT_EQ(body["success"], true);
    const json refused = body["refused"];
    ASSERT_EQ(refused.size(), 4u) << refused;
    EXPECT_EQ(refused[0]["level"], "Song A");
    EXPECT_EQ(refused[0]["player"], kLongName);
    EXPECT_NE(refused[0]["reason"].get<std::string>().find("levels[0].scores[1].player must be a string of at most 64"),
              std::string::npos)
        << refused[0];
    EXPECT_EQ(refused[1]["player"], "Cy");
    EXPECT_NE(refused[1]["reason"].get<std::string>().find("score must be an integer"), std::string::npos);
    EXPECT_FALSE(refused[2].contains("level")) << "a name over the limit is not repeated as the level";
    EXPECT_NE(refused[2]["reason"].get<std::string>().find("levels[1].name"), std::string::npos);
    EXPECT_NE(refused[3]["reason"].get<std::string>().find("levels[2] must be an object"), std::string::npos);
    EXPECT_EQ(leaderboard(), upload({level("Song A", {entry("Ann", 10)}), level("Song B", {entry("Bob", 3)})}));
}

TEST_F(ServerApiSqlite, TheDefaultLimitsTakeAThousandLevelsOfOneUpload) {
    std::vector<json> levels;
    for (int l = 0; l < 1200; ++l) levels.push_back(level("L" + std::to_string(l), {entry("Ann", l)}));
    const json body = json::parse(post(upload(levels)).body);
    ASSERT_EQ(body["refused"].size(), 200u);
    EXPECT_EQ(body["refused"][0],
              (json{{"level", "L1000"}, {"player", "Ann"}, {"reason", "more than 1000 levels in one upload"}}));
    EXPECT_EQ(leaderboard()["levels"].size(), 1000u);
}

TEST_P(ServerApi, QuotasPerUploadAndInTotalRefuseWhatGoesBeyondThem) {
    const UploadLimits limits{.levelsPerUpload = 2, .entriesPerUpload = 3, .levels = 3, .entries = 4};
    const auto         send = [&](const json& document) {
        const ApiReply reply = handleApiRequest(*store, "POST", "/api/leaderboard", document.dump(), limits);
        return std::pair(reply.status, json::parse(reply.body).value("refused", json::array()));
    };
    const auto reasons = [](const json& refused) {
        std::vector<std::string> list;
        for (const json& item : refused)
            list.push_back(item["player"].get<std::string>() + ": " + item["reason"].get<std::string>());
        return list;
    };
    const auto first = send(upload({level("A", {entry("a1", 1), entry("a2", 1)}),
                                    level("B", {entry("b1", 1), entry("b2", 1)}), level("C", {entry("c1", 1)})}));
    EXPECT_EQ(first.first, 200);
    EXPECT_EQ(reasons(first.second), (std::vector<std::string>{"b2: more than 3 entries in one upload",
                                                               "c1: more than 2 levels in one upload"}));
    const auto second = send(upload({level("D", {entry("d1", 1), entry("d2", 1)}), level("E", {entry("e1", 1)})}));
    EXPECT_EQ(second.first, 200);
    EXPECT_EQ(reasons(second.second), (std::vector<std::string>{"d2: the leaderboard holds its limit of 4 entries",
                                                                "e1: the leaderboard holds its limit of 3 levels"}));
    const auto full = send(upload({level("A", {entry("a1", 5)})}));
    EXPECT_EQ(full.first, 400) << "nothing of it could be stored";
    EXPECT_EQ(reasons(full.second), (std::vector<std::string>{"a1: the leaderboard holds its limit of 3 levels"}));
    EXPECT_EQ(leaderboard(), upload({level("A", {entry("a1", 1), entry("a2", 1)}), level("B", {entry("b1", 1)}),
                                     level("D", {entry("d1", 1)})}));
}

TEST_F(ServerApiSqlite, AGaugeOfTheStoredTotalsStillHoldsTheQuota) {
    const UploadLimits limits{.entries = 4};
    QuotaGauge         gauge;
    const auto         refusedOf = [&](const json& document) {
        const ApiReply reply = handleApiRequest(*store, "POST", "/api/leaderboard", document.dump(), limits, &gauge);
        return json::parse(reply.body).value("refused", json::array()).size();
    };
    EXPECT_EQ(refusedOf(upload({level("A", {entry("a", 1), entry("b", 1), entry("c", 1)})})), 0u);
    EXPECT_EQ(refusedOf(upload({level("B", {entry("d", 1)})})), 0u);
    EXPECT_EQ(refusedOf(upload({level("C", {entry("e", 1)})})), 1u) << "the fifth entry is over the quota";
    EXPECT_EQ(leaderboard()["levels"].size(), 2u);
}

TEST_F(ServerApiSqlite, ABodyOverTheLimitIsRefusedUnread) {
    const std::string body =
        upload({level("L", {entry(std::string(60, 'p'), 1)})}).dump() + std::string(kMaxUploadBytes, ' ');
    expectRefusal(call("POST", "/api/leaderboard", body), 413, "larger than 1048576 bytes");
    EXPECT_EQ(leaderboard(), upload({}));
}

TEST_F(ServerApiSqlite, RoutingErrors) {
    expectRefusal(call("GET", "/api/unknown"), 404, "no such request");
    expectRefusal(call("GET", "/leaderboard"), 404, "no such request");
    expectRefusal(call("PUT", "/api/leaderboard"), 405, "method not allowed");
    expectRefusal(call("POST", "/api/player/a/b"), 405, "method not allowed");
    expectRefusal(call("GET", "/api/player/onlyone"), 400, "expected /api/player/<level>/<player>");
    expectRefusal(call("GET", "/api/player/a/b/c"), 400, "expected /api/player/<level>/<player>");
    expectRefusal(call("GET", "/api/player/%zz/b"), 400, "malformed percent-encoding");
    expectRefusal(call("GET", "/api/player/a/b%2"), 400, "malformed percent-encoding");
    expectRefusal(call("GET", "/api/player/" + std::string(65, 'l') + "/b"), 400, "at most 64 bytes");
}

TEST_P(ServerApi, NamesAreMatchedAsExactBytesAfterDecoding) {
    const std::vector<std::string> names = {"a/b", "100%", "two words", "Zoë", "back\\slash", "+plus", ""};
    for (const std::string& text : names) {
        ASSERT_EQ(post(upload({level(text, {entry(text, 3)})})).status, 200) << text;
        EXPECT_EQ(call("GET", "/api/player/" + percentEncodeSegment(text) + "/" + percentEncodeSegment(text)).body,
                  R"({"score":3})")
            << text;
    }
    expectRefusal(call("GET", "/api/player/a%2Fb/a"), 404, "no score");
    expectRefusal(call("GET", "/api/player/Zo%C3%AB/zo%C3%AB"), 404, "no score");
    expectRefusal(call("GET", "/api/player/%FF%00/%C3"), 404, "no score");  // not UTF-8: still only bytes
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerApi, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         ::testing::PrintToStringParamName());

TEST(ServerStore, ANewerSchemaIsRefusedAndAnUnreadableFileNamed) {
    testsupport::TempDir dir;
    const std::string    path = (dir.path() / "newer.sqlite").string();
    sqlite3*             db   = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string error;
    EXPECT_FALSE(openLeaderboardStore(path, 2, error));
    EXPECT_EQ(error, "database schema version 9 is newer than this server's 1");

    testsupport::writeFile(dir.path() / "text.sqlite", std::string(4096, 'x'));
    EXPECT_FALSE(openLeaderboardStore((dir.path() / "text.sqlite").string(), 2, error));
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;
}

TEST(ServerStore, TheLocationPicksTheEngineAndLogLinesHideThePassword) {
    for (const std::string where :
         {"postgresql://db/lumoka", "postgres://u@db:5433/lumoka", "host=db dbname=lumoka", " dbname = lumoka"}) {
        EXPECT_TRUE(isPostgresLocation(where)) << where;
        EXPECT_EQ(printableLocation(where), where);
    }
    for (const std::string where :
         {"leaderboard.sqlite", "/srv/a=b/scores.sqlite", ":memory:", "postgresql.sqlite", "./host=x.sqlite"}) {
        EXPECT_FALSE(isPostgresLocation(where)) << where;
        EXPECT_EQ(printableLocation(where), where);
    }
    EXPECT_EQ(printableLocation("postgresql://lumoka:s3cret@db.example.org:5432/lumoka"),
              "postgresql://lumoka:***@db.example.org:5432/lumoka");
    EXPECT_EQ(printableLocation("postgresql://db/lumoka?user=u&password=s3cret&sslmode=require"),
              "postgresql://db/lumoka?user=u&password=***&sslmode=require");
    EXPECT_EQ(printableLocation("host=db password = 's3 cr\\'et' dbname=lumoka"),
              "host=db password = *** dbname=lumoka");
    EXPECT_EQ(printableLocation("host=db password=s3cret"), "host=db password=***");
}

}  // namespace
