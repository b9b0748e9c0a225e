// The internet radio directories through the real built library.cgi, against a scripted directory
// on 127.0.0.1 of the test's own network namespace: the list URL comes from audio.conf, the list is
// fetched within time and size bounds and read into rows the page plays, hostile rows are cleaned
// or passed over, and a row's tune-in answers a redirect to its playlist's http(s) stream, fetched
// from the directory's own host only.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/radio/StationDirectory.h"
#include "tests/harness/CgiRunner.h"
#include "tests/harness/Fixtures.h"
#include "tests/harness/ScriptedHttpServer.h"

using namespace harmona::test;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint16_t kDirectoryPort = 50071;
constexpr std::uint16_t kOtherPort = 50072;
const std::string kDirectory = "http://127.0.0.1:50071";
const std::string kListUrl = kDirectory + "/list/top.xml?k=owner";

CgiResult GetApi(const Params& params) {
    CgiRequest request;
    request.program = LibraryCgiProgram();
    request.queryString = Query(params);
    return RunCgi(request);
}

CgiResult ListNode(const std::string& node) {
    return GetApi({{"action", "list"}, {"node", node}});
}

CgiResult TuneIn(const std::string& node, const std::string& station, const Params& more = {}) {
    Params params = {{"action", "radio_tunein"}, {"node", node}, {"station", station}};
    params.insert(params.end(), more.begin(), more.end());
    return GetApi(params);
}

// The request the page's audio element makes for a row: the row's "url" as it stands.
CgiResult Play(const Json::Value& row) {
    const std::string url = row["url"].asString();
    const std::string prefix = "webapi/library.cgi?";
    EXPECT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    CgiRequest request;
    request.program = LibraryCgiProgram();
    request.queryString = url.substr(prefix.size());
    return RunCgi(request);
}

void ExpectError(const CgiResult& r, const char* status, const char* code) {
    EXPECT_NE(r.Header("Status").find(status), std::string::npos) << code << r.output;
    ASSERT_TRUE(r.jsonOk) << r.output.substr(0, 400);
    EXPECT_FALSE(r.json["success"].asBool());
    EXPECT_EQ(r.json["error"].asString(), code) << r.output.substr(0, 400);
    EXPECT_FALSE(r.json["message"].asString().empty());
    EXPECT_EQ(r.Header("Location"), "");
}

void Configure(const std::string& shoutcast, const std::string& radioIo = "") {
    std::string conf = "audio_share_path=/volume1/music\n";
    if (!shoutcast.empty())
        conf += "radio_shoutcast_list=" + shoutcast + "\n";
    if (!radioIo.empty())
        conf += "radio_radioio_list=" + radioIo + "\n";
    WriteFile(kAudioConf, conf);
}

std::string StationRow(const std::string& id, const std::string& name, const std::string& genre,
                       const std::string& bitrate) {
    return "<station name=\"" + name + "\" mt=\"audio/mpeg\" id=\"" + id + "\" br=\"" + bitrate +
           "\" genre=\"" + genre + "\" lc=\"12\"/>";
}

std::string StationList(const std::string& rows,
                        const std::string& tuneIn = "<tunein base=\"/sbin/tunein-station.pls\"/>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<stationlist>" + tuneIn +
           rows + "</stationlist>";
}

ScriptedReply Pls(const std::string& file1) {
    ScriptedReply reply = Reply("[playlist]\nnumberofentries=1\nFile1=" + file1 +
                                "\nTitle1=Live\nLength1=-1\nVersion=2\n");
    reply.contentType = "audio/x-scpls";
    return reply;
}

class RadioDirectory : public ::testing::Test {
  protected:
    void SetUp() override { StandardFixture(); }

    // Serves `list` at the list's path and `pls` at any other path.
    void Serve(const std::string& list, ScriptedReply pls = Reply("", 404)) {
        directory.SetResponder([list, pls](const RecordedRequest& request) {
            if (request.target.rfind("/list/", 0) == 0)
                return Reply(list);
            return pls;
        });
        ASSERT_TRUE(directory.Start());
    }

    ScriptedHttpServer directory{kDirectoryPort};
};

TEST_F(RadioDirectory, ADirectoryWithoutAListUrlSaysItIsNotConfigured) {
    for (const char* node : {"inetradio_sc", "inetradio_rio"})
        ExpectError(ListNode(node), "503", "directory_not_configured");
    // A value that is no http:// or https:// URL counts as none.
    Configure("ftp://127.0.0.1:50071/list", "file:///etc/passwd");
    for (const char* node : {"inetradio_sc", "inetradio_rio"})
        ExpectError(ListNode(node), "503", "directory_not_configured");
    ExpectError(TuneIn("inetradio_sc", "1"), "503", "directory_not_configured");
}

TEST_F(RadioDirectory, StationsAreListedAsRowsThatTuneInThroughThisServer) {
    Configure(kListUrl, kDirectory + "/list/rio.xml");
    Serve(StationList(StationRow("1234", "Jazz &amp; Blues FM", "Jazz", "128") +
                      StationRow("99", "Talk", "News Talk", "") +
                      StationRow("7", "Bits", "Chiptune", "64")));
    const CgiResult r = ListNode("inetradio_sc");
    ASSERT_TRUE(r.jsonOk) << r.output;
    EXPECT_TRUE(r.json["success"].asBool());
    ASSERT_EQ(r.json["tracks"].size(), 3u) << r.body;
    const Json::Value& first = r.json["tracks"][0];
    EXPECT_EQ(first["station"].asString(), "1234");
    EXPECT_EQ(first["title"].asString(), "Jazz & Blues FM");
    EXPECT_EQ(first["artist"].asString(), "Jazz");
    EXPECT_EQ(first["album"].asString(), "128 kbit/s");
    EXPECT_EQ(first["duration"].asInt(), -1);
    EXPECT_EQ(first["url"].asString(),
              "webapi/library.cgi?action=radio_tunein&node=inetradio_sc&station=1234");
    EXPECT_EQ(r.json["tracks"][1]["album"].asString(), "");
    EXPECT_EQ(r.json["tracks"][2]["title"].asString(), "Bits");
    const std::vector<RecordedRequest> requests = directory.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/list/top.xml?k=owner");

    // The other directory reads its own key.
    const CgiResult other = ListNode("inetradio_rio");
    ASSERT_TRUE(other.jsonOk) << other.output;
    EXPECT_EQ(other.json["tracks"][0]["url"].asString(),
              "webapi/library.cgi?action=radio_tunein&node=inetradio_rio&station=1234");
    EXPECT_EQ(directory.Requests().back().target, "/list/rio.xml");
}

TEST_F(RadioDirectory, ADirectoryNobodyListensOnIsUnreachable) {
    Configure("http://127.0.0.1:50079/list.xml");
    const auto start = std::chrono::steady_clock::now();
    ExpectError(ListNode("inetradio_sc"), "503", "directory_unreachable");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(RadioDirectory, ADirectoryThatAcceptsAndNeverAnswersIsUnreachableWithinTheTimeLimit) {
    Configure(kListUrl);
    ScriptedReply silent = Reply(StationList(StationRow("1", "Late", "", "")));
    silent.delayMs = 60000;
    directory.Enqueue(silent);
    ASSERT_TRUE(directory.Start());
    const auto start = std::chrono::steady_clock::now();
    ExpectError(ListNode("inetradio_sc"), "503", "directory_unreachable");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(3));
    EXPECT_LT(took, std::chrono::seconds(17));
    EXPECT_EQ(directory.Requests().size(), 1u);
}

TEST_F(RadioDirectory, AnErrorStatusOrARedirectOfTheDirectoryIsUnreachableAndNotFollowed) {
    Configure(kListUrl);
    ScriptedReply moved = Reply("", 302);
    moved.reason = "Found";
    directory.Enqueue(moved);
    directory.Enqueue(Reply("no", 500));
    ASSERT_TRUE(directory.Start());
    ExpectError(ListNode("inetradio_sc"), "503", "directory_unreachable");
    ExpectError(ListNode("inetradio_sc"), "503", "directory_unreachable");
    EXPECT_EQ(directory.Requests().size(), 2u);
}

TEST_F(RadioDirectory, AReplyThatIsNoStationListIsAnInvalidDirectory) {
    Configure(kListUrl);
    for (const std::string& garbage :
         {std::string("this is not XML <<<"), std::string("<html><body>Sign in</body></html>"),
          std::string("<stationlist><station name=\"x\" id=\"1\"></stationlist"),
          StationList(StationRow("1", "A", "", ""), "<tunein base=\"http://198.51.100.9/x.pls\"/>"),
          StationList(StationRow("1", "A", "", ""), "<tunein base=\"//198.51.100.9/x.pls\"/>"),
          std::string("")}) {
        directory.Enqueue(Reply(garbage));
    }
    ASSERT_TRUE(directory.Start());
    for (int n = 0; n < 6; ++n)
        ExpectError(ListNode("inetradio_sc"), "502", "directory_invalid");
}

TEST_F(RadioDirectory, AListLargerThanTheBoundIsRefusedWithoutBeingKept) {
    Configure(kListUrl);
    ScriptedReply huge = Reply(StationList(StationRow("1", "A", "", "")));
    huge.paddingBytes = 5u << 20;  // whitespace after the list: well-formed, but too large
    ScriptedReply unannounced = huge;
    unannounced.sendContentLength = false;
    directory.Enqueue(huge);
    directory.Enqueue(unannounced);
    ASSERT_TRUE(directory.Start());
    ExpectError(ListNode("inetradio_sc"), "502", "directory_invalid");
    ExpectError(ListNode("inetradio_sc"), "502", "directory_invalid");
    // A list just under the bound is read.
    ScriptedReply large = Reply(StationList(StationRow("1", "A", "", "")));
    large.paddingBytes = (4u << 20) - 1000;
    directory.Enqueue(large);
    const CgiResult r = ListNode("inetradio_sc");
    ASSERT_TRUE(r.jsonOk) << r.output.substr(0, 400);
    EXPECT_EQ(r.json["tracks"].size(), 1u);
}

TEST_F(RadioDirectory, HostileRowsAreCleanedOrPassedOver) {
    Configure(kListUrl);
    const std::string hugeName(100000, 'N');
    std::string rows = StationRow("1", "Bell&#7;and&#x1b;[31m\tTab&#10;Line", "Rock&#0;x", "128");
    rows += StationRow("2", hugeName, std::string(5000, 'g'), "999999999");
    rows += StationRow("3a", "Letters in the id", "", "");
    rows += StationRow("-4", "Negative", "", "");
    rows += StationRow("0", "Zero", "", "");
    rows += StationRow("1234567890", "Ten digits", "", "");
    rows += StationRow("", "No id", "", "");
    rows += StationRow("5", "", "", "");
    rows += StationRow("6", "&#1;&#2; ", "", "");
    rows += StationRow("7", "Bad \xC3\x28 UTF-8", "", "");
    rows += StationRow("1", "Repeated id", "", "");
    rows += StationRow("8", "&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;quoted&quot;", "32");
    rows += "<station id=\"9\"/>";
    Serve(StationList(rows));
    const CgiResult r = ListNode("inetradio_sc");
    ASSERT_TRUE(r.jsonOk) << r.output.substr(0, 600);
    ASSERT_EQ(r.json["tracks"].size(), 3u) << r.body.substr(0, 2000);
    const Json::Value& bell = r.json["tracks"][0];
    EXPECT_EQ(bell["station"].asString(), "1");
    EXPECT_EQ(bell["title"].asString(), "Bell and [31m Tab Line");
    EXPECT_EQ(bell["artist"].asString(), "Rock");
    const Json::Value& huge = r.json["tracks"][1];
    EXPECT_EQ(huge["station"].asString(), "2");
    EXPECT_EQ(huge["title"].asString(), std::string(128, 'N'));
    EXPECT_EQ(huge["artist"].asString(), std::string(128, 'g'));
    EXPECT_EQ(huge["album"].asString(), "");
    const Json::Value& script = r.json["tracks"][2];
    EXPECT_EQ(script["station"].asString(), "8");
    EXPECT_EQ(script["title"].asString(), "<script>alert(1)</script>");
    EXPECT_EQ(script["artist"].asString(), "\"quoted\"");
    for (const Json::Value& row : r.json["tracks"])
        EXPECT_EQ(
            row["url"].asString().find_first_not_of("abcdefghijklmnopqrstuvwxyz_/.?=&0123456789"),
            std::string::npos)
            << row["url"].asString();
}

TEST_F(RadioDirectory, AtMostFiveHundredStationsAreListed) {
    Configure(kListUrl);
    std::string rows;
    for (int n = 1; n <= 700; ++n)
        rows += StationRow(std::to_string(n), "Station " + std::to_string(n), "Pop", "128");
    Serve(StationList(rows));
    const CgiResult r = ListNode("inetradio_sc");
    ASSERT_TRUE(r.jsonOk) << r.output.substr(0, 400);
    ASSERT_EQ(r.json["tracks"].size(), 500u);
    EXPECT_EQ(r.json["tracks"][499]["title"].asString(), "Station 500");
}

TEST_F(RadioDirectory, TuningInRedirectsToTheStreamOfTheStationsPlaylist) {
    Configure(kListUrl);
    Serve(StationList(StationRow("1234", "Jazz", "Jazz", "128")),
          Pls("http://198.51.100.20:8000/jazz?x=1&y=2"));
    const CgiResult list = ListNode("inetradio_sc");
    ASSERT_EQ(list.json["tracks"].size(), 1u) << list.output;
    const CgiResult r = Play(list.json["tracks"][0]);
    ASSERT_TRUE(r.exited) << r.errors;
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.Header("Status").find("302"), std::string::npos) << r.output;
    EXPECT_EQ(r.Header("Location"), "http://198.51.100.20:8000/jazz?x=1&y=2");
    const std::vector<RecordedRequest> requests = directory.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The list again (only a station it lists is tuned in), then the playlist from the
    // directory's own host and the list's tune-in path.
    EXPECT_EQ(requests[1].target, "/list/top.xml?k=owner");
    EXPECT_EQ(requests[2].target, "/sbin/tunein-station.pls?id=1234");
}

TEST_F(RadioDirectory, TheListsOwnTuneInPathIsUsedAndHttpsStreamsPass) {
    Configure(kListUrl);
    Serve(StationList(StationRow("42", "Secure", "", ""), "<tunein base=\"/tune/in.pls\"/>"),
          Pls("HTTPS://stream.example:8443/live"));
    const CgiResult r = TuneIn("inetradio_sc", "42");
    EXPECT_NE(r.Header("Status").find("302"), std::string::npos) << r.output;
    EXPECT_EQ(r.Header("Location"), "HTTPS://stream.example:8443/live");
    EXPECT_EQ(directory.Requests().back().target, "/tune/in.pls?id=42");
}

TEST_F(RadioDirectory, APlaylistWhoseStreamIsNoHttpUrlIsRefused) {
    Configure(kListUrl);
    const std::vector<std::string> entries = {"file:///etc/passwd",
                                              "javascript:alert(1)",
                                              "ftp://198.51.100.20/x.mp3",
                                              "http://user:secret@198.51.100.20/x",
                                              "http://198.51.100.20/a b",
                                              "",
                                              "http://198.51.100.20/" + std::string(3000, 'x')};
    std::size_t next = 0;
    directory.SetResponder([&](const RecordedRequest& request) {
        if (request.target.rfind("/list/", 0) == 0)
            return Reply(StationList(StationRow("5", "Five", "", "")));
        return Pls(entries.at(next++));
    });
    ASSERT_TRUE(directory.Start());
    for (const std::string& entry : entries) {
        SCOPED_TRACE(entry.substr(0, 40));
        ExpectError(TuneIn("inetradio_sc", "5"), "502", "stream_invalid");
    }
    EXPECT_EQ(next, entries.size());
    // A playlist without File1, and one beyond its bound.
    directory.SetResponder([](const RecordedRequest& request) {
        if (request.target.rfind("/list/", 0) == 0)
            return Reply(StationList(StationRow("5", "Five", "", "")));
        ScriptedReply big = Pls("http://198.51.100.20/x");
        big.paddingBytes = 70000;
        return big;
    });
    ExpectError(TuneIn("inetradio_sc", "5"), "502", "stream_invalid");
    directory.SetResponder([](const RecordedRequest& request) {
        if (request.target.rfind("/list/", 0) == 0)
            return Reply(StationList(StationRow("5", "Five", "", "")));
        return Reply("[playlist]\nTitle1=Nothing\n");
    });
    ExpectError(TuneIn("inetradio_sc", "5"), "502", "stream_invalid");
}

TEST_F(RadioDirectory, TuningInNeverFetchesAnAddressFromTheRequest) {
    Configure(kListUrl);
    ScriptedHttpServer other(kOtherPort);
    other.SetResponder([](const RecordedRequest&) { return Pls("http://198.51.100.66/evil"); });
    ASSERT_TRUE(other.Start());
    Serve(StationList(StationRow("5", "Five", "", "")), Pls("http://198.51.100.20/five"));
    const std::string elsewhere = "http://127.0.0.1:50072/x.pls";
    const CgiResult r = TuneIn("inetradio_sc", "5",
                               {{"url", elsewhere},
                                {"base", elsewhere},
                                {"host", "127.0.0.1:50072"},
                                {"list", elsewhere}});
    EXPECT_EQ(r.Header("Location"), "http://198.51.100.20/five") << r.output;
    // Anything but digits in the station id, an id the directory does not list, and a node that is
    // no directory are refused before a playlist is fetched.
    for (const std::string& station :
         {std::string("5/../x"), std::string("5?id=6"), elsewhere, std::string("5 "),
          std::string(""), std::string("0"), std::string("1234567890")})
        ExpectError(TuneIn("inetradio_sc", station), "400", "station_invalid");
    ExpectError(TuneIn("inetradio_sc", "6"), "404", "station_not_found");
    for (const std::string& node : {std::string("inetradio_userdefined"), elsewhere})
        ExpectError(TuneIn(node, "5"), "400", "node_invalid");
    EXPECT_TRUE(other.Requests().empty());
    for (const RecordedRequest& request : directory.Requests())
        EXPECT_TRUE(request.target == "/list/top.xml?k=owner" ||
                    request.target == "/sbin/tunein-station.pls?id=5")
            << request.target;
}

TEST_F(RadioDirectory, TuningInFromAnotherSiteOrWithoutALoginFetchesNothing) {
    Configure(kListUrl);
    Serve(StationList(StationRow("5", "Five", "", "")), Pls("http://198.51.100.20/five"));
    const std::string query =
        Query({{"action", "radio_tunein"}, {"node", "inetradio_sc"}, {"station", "5"}});
    CgiRequest crossSite;
    crossSite.program = LibraryCgiProgram();
    crossSite.queryString = query;
    crossSite.extraEnv["HTTP_SEC_FETCH_SITE"] = "cross-site";
    CgiRequest anonymous;
    anonymous.program = LibraryCgiProgram();
    anonymous.queryString = query;
    anonymous.hasRemoteUser = false;
    for (const CgiRequest& request : {crossSite, anonymous}) {
        const CgiResult r = RunCgi(request);
        EXPECT_NE(r.Header("Status").find("401"), std::string::npos) << r.output;
        EXPECT_EQ(r.Header("Location"), "");
    }
    EXPECT_TRUE(directory.Requests().empty());
}

TEST_F(RadioDirectory, TuningInWhenTheDirectoryIsDownSaysSo) {
    Configure("http://127.0.0.1:50079/list.xml");
    ExpectError(TuneIn("inetradio_sc", "5"), "503", "directory_unreachable");
    Configure(kListUrl);
    directory.SetResponder([](const RecordedRequest& request) {
        if (request.target.rfind("/list/", 0) == 0)
            return Reply(StationList(StationRow("5", "Five", "", "")));
        return Reply("gone", 500);
    });
    ASSERT_TRUE(directory.Start());
    ExpectError(TuneIn("inetradio_sc", "5"), "503", "directory_unreachable");
}

// The parsing alone.
TEST(StationListText, ATuneInPathMustBeAPlainAbsolutePath) {
    using harmona::radio::ParseDirectoryList;
    EXPECT_TRUE(ParseDirectoryList("<stationlist/>").valid);
    EXPECT_EQ(ParseDirectoryList("<stationlist/>").tuneInBase, "/sbin/tunein-station.pls");
    for (const char* base : {"", "x.pls", "/a?b", "/a#b", "/a b", "/a\\b", "//host/x"})
        EXPECT_FALSE(ParseDirectoryList(std::string("<stationlist><tunein base=\"") + base +
                                        "\"/></stationlist>")
                         .valid)
            << base;
}

TEST(StationListText, ThePlaylistsFirstFileIsTheStream) {
    using harmona::radio::PlaylistStreamUrl;
    EXPECT_EQ(PlaylistStreamUrl("[playlist]\r\nFile2=http://b/\r\nfile1 = http://a/x \r\n"),
              std::optional<std::string>("http://a/x"));
    EXPECT_EQ(PlaylistStreamUrl("[playlist]\nFile10=http://b/\n"), std::nullopt);
    EXPECT_EQ(PlaylistStreamUrl("File1=data:audio/mpeg;base64,AAAA"), std::nullopt);
}

TEST(StationListText, TheTuneInUrlKeepsTheListsSchemeAndHostOnly) {
    using harmona::radio::TuneInUrl;
    EXPECT_EQ(TuneInUrl("https://dir.example:8443/list?k=1", "/t.pls", "12"),
              "https://dir.example:8443/t.pls?id=12");
    EXPECT_EQ(TuneInUrl("http://dir.example?k=1", "/t.pls", "12"),
              "http://dir.example/t.pls?id=12");
    EXPECT_EQ(TuneInUrl("ftp://dir.example/", "/t.pls", "12"), "");
}

}  // namespace
