/*
 * Tests that a URL is opened only when it is https to site_host or its www name, and then passed
 * unchanged; that text is written as bytes to a regular file, which is replaced whole or left as
 * it was; that the browser starts without the credential variable; and that both commands dispatch
 * by name with no application state. RecordingLauncher records each URL it is handed and returns a
 * chosen answer, so a test sees whether a launch would have happened and what it reported.
 */
#include "app/system_commands.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "app/build_info.h"
#include "app/dispatch.h"
#include "support/temp_folder.h"
#include "support/test_host.h"

namespace vornex {
namespace {

constexpr const char* refused = "можно открыть только сайт Vornex";

struct RecordingLauncher {
    // 0 is a launch that went well; another int is a failing exit code; an unexpected string is a
    // launch that could not start.
    std::expected<int, std::string> answer = 0;
    std::vector<std::string> opened;
    BrowserLauncher launcher() {
        // The lambda captures this, so the RecordingLauncher must outlive the launcher it returns.
        return [this](const std::string& url) {
            opened.push_back(url);
            return answer;
        };
    }
};

// rest is appended straight after the host, so it is empty or starts with "/", ":", "?" or "#".
std::string site(std::string_view rest) { return fmt::format("https://{}{}", site_host, rest); }

TEST(OpenSiteUrl, PagesOfTheSiteAreOpenedUnchanged) {
    // Accepted forms: bare host, trailing slash, port, query, fragment, non-ASCII text in query
    // and fragment, and the www name.
    const std::string accepted[] = {
        site(""),     site("/"),    site(":8443/help/ru?topic=смета&x=1#раздел"),
        site("?q=1"), site("#top"), fmt::format("https://www.{}/p/abc", site_host),
    };
    for (const auto& url : accepted) {
        RecordingLauncher browser;
        EXPECT_TRUE(open_site_url(url, browser.launcher())) << url;
        EXPECT_EQ(browser.opened, std::vector<std::string>{url});
    }
}

TEST(OpenSiteUrl, OtherUrlsAreRefusedWithoutStartingTheBrowser) {
    // An uppercase copy of the host shows that the host comparison is case-sensitive.
    std::string upper(site_host);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Refused forms: another scheme or an uppercase one, empty or cut-short URLs, the host as a
    // prefix or inside another name, other or doubled subdomains, user info, the host only in the
    // path, and a leading space.
    const std::string urls[] = {
        fmt::format("http://{}/", site_host),
        "https://",
        "https:/",
        "",
        fmt::format("HTTPS://{}/", site_host),
        fmt::format("https://{}.evil.example/", site_host),
        fmt::format("https://{}evil/", site_host),
        fmt::format("https://shop.{}/", site_host),
        fmt::format("https://www.www.{}/", site_host),
        fmt::format("https://{}/", upper),
        fmt::format("https://user@{}/", site_host),
        fmt::format("https://evil.example/{}", site_host),
        // The browser would open evil.example: everything before "@" is a user name.
        fmt::format("https://{}:x@evil.example/", site_host),
        fmt::format(" https://{}/", site_host),
    };
    for (const auto& url : urls) {
        RecordingLauncher browser;
        auto result = open_site_url(url, browser.launcher());
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error(), refused) << url;
        EXPECT_TRUE(browser.opened.empty()) << url;
    }
}

TEST(OpenSiteUrl, BrowserFailures) {
    RecordingLauncher cannot_start;
    // When the launch cannot start, the system's message follows the fixed error text; a nonzero
    // exit code gives the fixed text alone.
    cannot_start.answer = std::unexpected("No such file or directory (os error 2)");
    auto result = open_site_url(site("/"), cannot_start.launcher());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "не открылся браузер: No such file or directory (os error 2)");

    RecordingLauncher failing;
    failing.answer = 4;
    result = open_site_url(site("/"), failing.launcher());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "не открылся браузер");
}

TEST(WriteUtf8, WritesExactlyTheTextsBytes) {
    TempFolder folder;
    auto path = (folder / "kp.html").string();

    ASSERT_TRUE(write_utf8(path, "Смета"));
    EXPECT_EQ(read_whole_file(path), "\xD0\xA1\xD0\xBC\xD0\xB5\xD1\x82\xD0\xB0");

    // Empty text still leaves a file, of zero bytes.
    ASSERT_TRUE(write_utf8(path, ""));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(WriteUtf8, FileErrorsAreReported) {
    TempFolder folder;
    const std::pair<std::string, std::string> cases[] = {
        {(folder / "missing/kp.html").string(), "No such file or directory (os error 2)"},
        {folder.path().string(), "Is a directory (os error 21)"},
    };
    for (const auto& [path, error] : cases) {
        auto result = write_utf8(path, "text");
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), error);
    }
}

// A path the system would cut at a NUL, and anything but a regular file, are refused without
// writing elsewhere and without waiting for a peer (a FIFO with no reader, or with one).
TEST(WriteUtf8, RefusesPathsWithNulAndFilesThatAreNotRegular) {
    TempFolder folder;
    const std::string cut = (folder / "kp.html").string();
    // The length 5 keeps the embedded NUL in the std::string; a plain C string would end at it.
    auto with_nul = write_utf8(cut + std::string("\0.txt", 5), "text");
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error(), "в пути к файлу есть нулевой символ");
    // Nothing is written at the part before the NUL either.
    EXPECT_FALSE(std::filesystem::exists(cut));

    const auto fifo = folder / "pipe";
    // The same error is expected with and without a reader, so the refusal depends on the file
    // type, not on whether a write would wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto no_reader = write_utf8(fifo.string(), "text");
    ASSERT_FALSE(no_reader);
    EXPECT_EQ(no_reader.error(), "это не обычный файл");

    // O_NONBLOCK lets the reader open without waiting for a writer.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto with_reader = write_utf8(fifo.string(), "text");
    char byte = 0;
    // A result of 0 or less means no byte arrived, so the FIFO was never written to.
    EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing reached the pipe
    ::close(reader);
    ASSERT_FALSE(with_reader);
    EXPECT_EQ(with_reader.error(), "это не обычный файл");

    auto device = write_utf8("/dev/null", "text");
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), "это не обычный файл");
}

// A write cut short (here by a file size limit) leaves the older page whole, not half of the new
// one over it, and no temporary file beside it.
TEST(WriteUtf8, FailedWriteLeavesTheOlderFileWhole) {
    TempFolder folder;
    const auto path = (folder / "kp.html").string();
    // The new text is 100 KiB against a 40 KiB limit, so the write is cut off part-way.
    const std::string older(84 * 1024, 'o');
    ASSERT_TRUE(write_utf8(path, older));
    // With SIGXFSZ ignored, going over the limit fails with EFBIG (error 27) instead of ending the
    // process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 40 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = write_utf8(path, std::string(100 * 1024, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File too large (os error 27)");
    EXPECT_EQ(read_whole_file(path), older);
    // Exactly one entry, kp.html, shows no temporary file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The browser is started without the publication credential in its environment.
TEST(OpenExternalUrl, BrowserGetsNoCredential) {
    TempFolder folder;
    const auto seen = folder / "environment";
    // A script named xdg-open is put first on PATH; it writes the environment it was started with
    // to seen.
    const auto opener = folder / "xdg-open";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nenv > '" << seen.string() << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms(0755));
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder.path().string() + ":" + old_path).c_str(), 1);
    // The credential variable must be dropped while another variable with the same prefix passes
    // through.
    setenv("KALVORA_PROPOSAL_TICKET", "secret-ticket", 1);
    setenv("KALVORA_OTHER", "kept", 1);
    auto opened = open_external_url(site("/help"));
    // The environment is put back before any assertion, so a failing ASSERT cannot leave it
    // changed for later tests.
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("KALVORA_PROPOSAL_TICKET");
    unsetenv("KALVORA_OTHER");
    ASSERT_TRUE(opened) << opened.error();
    const std::string environment = read_whole_file(seen);
    EXPECT_EQ(environment.find("secret-ticket"), std::string::npos);
    EXPECT_EQ(environment.find("KALVORA_PROPOSAL_TICKET"), std::string::npos);
    EXPECT_NE(environment.find("KALVORA_OTHER=kept"), std::string::npos);
}

// Both commands work before the application state exists.
TEST(SystemCommands, AreDispatchedByName) {
    TempFolder folder;
    // A default TestHost has no application state registered.
    TestHost host;
    auto path = (folder / "kp.html").string();
    auto written =
        dispatch_command("write_utf8", nlohmann::json{{"path", path}, {"text", "<p>КП</p>"}}, host);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->ok) << written->json;
    // A successful write replies with JSON null.
    EXPECT_EQ(written->json, "null");
    EXPECT_EQ(read_whole_file(path), "<p>КП</p>");

    auto refused_url = dispatch_command("open_external_url",
                                        nlohmann::json{{"url", "https://evil.example/"}}, host);
    ASSERT_TRUE(refused_url);
    EXPECT_FALSE(refused_url->ok);
    // A refused URL still gets a reply, with ok false and the refusal text as a JSON string.
    EXPECT_EQ(refused_url->json, nlohmann::json(refused).dump());
}

}  // namespace
}  // namespace vornex
